// SPDX-License-Identifier: GPL-3.0-or-later
#include "record_writer.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace recording {

namespace {

constexpr std::size_t kWakeBatch = 1024;  // about a second at 1000 reports a second
// Room the two buffers start with, so that at 1000 reports a second neither grows in use.
constexpr std::size_t kReserved = 4096;

std::string Reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// A write to a pipe whose reader has gone raises SIGPIPE, one past the file size limit
// SIGXFSZ; both would end the program. Both are sent to the writing thread, so blocking them
// here alone turns them into EPIPE and EFBIG and leaves the rest of the program as it was.
void BlockWriteSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigaddset(&set, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// A blocked signal stays pending on the thread; take it, so it cannot surface later.
void DiscardPendingWriteSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigaddset(&set, SIGXFSZ);
    const timespec zero{};
    while (sigtimedwait(&set, nullptr, &zero) > 0) {
    }
}

}  // namespace

void AppendEntry(std::string& out, const Entry& entry) {
    switch (entry.kind) {
        case Entry::Kind::Report:
            AppendRow(out, entry.micros, entry.levels);
            break;
        case Entry::Kind::Dropped:
            AppendComment(out, entry.micros,
                          std::to_string(entry.count) +
                              (entry.count == 1 ? " report" : " reports") +
                              " missing here: the HID library's queue was full");
            break;
        case Entry::Kind::Unplugged:
            AppendComment(out, entry.micros, "board unplugged");
            break;
        case Entry::Kind::Plugged:
            AppendComment(out, entry.micros, "board plugged in");
            break;
    }
}

RecordWriter::RecordWriter(int fd, std::string header, FinishedFn finished, Options options)
    : fd_(fd), header_(std::move(header)), finished_(std::move(finished)), options_(options) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    pending_.reserve(kReserved);
    thread_ = std::thread([this] { Run(); });
}

RecordWriter::RecordWriter(int fd, std::string header, FinishedFn finished)
    : RecordWriter(fd, std::move(header), std::move(finished), Options{}) {}

RecordWriter::~RecordWriter() {
    Finish();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool RecordWriter::Add(const Entry& entry) {
    bool wake = false;
    bool added = false;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return false;
        if (unwritten_ >= options_.capacity) {
            stopped_ = true;
            overflowReason_ = "the file took too little for too long (" +
                              std::to_string(unwritten_) + " rows were waiting)";
            wake = true;
        } else {
            pending_.push_back(entry);
            ++unwritten_;
            added = true;
            // One wake-up per batch, not per report; the flush interval covers the rest.
            wake = pending_.size() == kWakeBatch;
        }
    }
    if (wake) changed_.notify_one();
    return added;
}

void RecordWriter::RequestStop(std::chrono::milliseconds drainLimit) {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        stopped_ = true;
        drainDeadline_ = std::min(drainDeadline_, std::chrono::steady_clock::now() + drainLimit);
    }
    changed_.notify_one();
    Wake();
}

void RecordWriter::Finish(std::chrono::milliseconds drainLimit) {
    if (!thread_.joinable()) return;
    RequestStop(drainLimit);
    thread_.join();
}

void RecordWriter::Wake() {
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

std::string RecordWriter::WriteAll(const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n > 0) {
            // Only whole lines count as kept; a failure after this point cuts back to them.
            const auto newline = data.rfind('\n', done + static_cast<std::size_t>(n) - 1);
            if (newline != std::string::npos && newline >= done) {
                lineEnd_ = offset_ + (newline - done) + 1;
            }
            offset_ += static_cast<std::uint64_t>(n);
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A pipe whose reader is slow: wait for room, or for Finish.
            std::chrono::steady_clock::time_point deadline;
            {
                std::lock_guard lock(mutex_);
                deadline = drainDeadline_;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return "the reader took nothing more before the end";
            int timeout = -1;
            if (deadline != std::chrono::steady_clock::time_point::max()) {
                timeout = static_cast<int>(
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
            }
            pollfd fds[2] = {{fd_, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
            if (::poll(fds, wakeFd_ >= 0 ? 2 : 1, timeout) < 0 && errno != EINTR) {
                return Reason(errno);
            }
            if (fds[1].revents & POLLIN) {
                std::uint64_t count;
                [[maybe_unused]] auto r = ::read(wakeFd_, &count, sizeof count);
            }
            // POLLERR on a pipe means the reader has gone; the next write says EPIPE.
            continue;
        }
        return n < 0 ? Reason(errno) : "the file took no more bytes";
    }
    return {};
}

void RecordWriter::Run() {
    // Named, so that its CPU time can be told apart (top -H, the benchmarks).
    pthread_setname_np(pthread_self(), "pelidron-record");
    BlockWriteSignals();
    std::string reason = WriteAll(header_);
    std::vector<Entry> batch;
    batch.reserve(kReserved);
    std::string text;
    while (reason.empty()) {
        bool last = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, options_.flushInterval, [this] {
                return stopRequested_ || !overflowReason_.empty() || pending_.size() >= kWakeBatch;
            });
            batch.swap(pending_);
            last = stopRequested_ || !overflowReason_.empty();
        }
        text.clear();
        for (const Entry& entry : batch) AppendEntry(text, entry);
        if (!text.empty()) reason = WriteAll(text);
        {
            std::lock_guard lock(mutex_);
            unwritten_ -= batch.size();
            if (reason.empty() && last) reason = overflowReason_;
        }
        batch.clear();
        struct stat st {};
        if (reason.empty() && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0) {
            reason = "the file was deleted";
        }
        if (last) break;
    }
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    struct stat st {};
    if (lineEnd_ != offset_ && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        // A row cut by the failure goes; the file ends with the last whole line.
        [[maybe_unused]] int ignored = ::ftruncate(fd_, static_cast<off_t>(lineEnd_));
    }
    if (::close(fd_) != 0 && reason.empty()) reason = Reason(errno);
    DiscardPendingWriteSignals();
    finalReason_ = reason;
    if (finished_) finished_(reason);
}

}  // namespace recording
