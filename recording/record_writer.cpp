// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/record_writer.h"

#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <vector>

#include "process/text.h"
#include "process/thread_name.h"
#include "recording/record_file.h"

namespace recording {

namespace {

constexpr std::size_t kWakeBatch = 1024;  // about a second at 1000 reports a second
// Room the two buffers start with, so that at 1000 reports a second neither grows in use.
constexpr std::size_t kReserved = 4096;
// The page the kernel copies a write to a file in; a fatal signal can end a write between two.
constexpr std::int64_t kPage = 4096;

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

std::size_t NextWriteLength(std::string_view text, std::size_t done, std::int64_t offset) {
    if (done >= text.size()) return 0;
    std::size_t limit = std::min<std::size_t>(text.size() - done, PIPE_BUF);
    if (offset >= 0) {
        limit = std::min<std::size_t>(limit, static_cast<std::size_t>(kPage - offset % kPage));
    }
    // The last line end within the limit; without one, the whole first line.
    const std::size_t newline = text.rfind('\n', done + limit - 1);
    if (newline != std::string_view::npos && newline >= done) return newline - done + 1;
    const std::size_t end = text.find('\n', done);
    return (end == std::string_view::npos ? text.size() : end + 1) - done;
}

struct RecordWriter::Core {
    int fd = -1;
    int wakeFd = -1;  // eventfd: wakes the thread from waiting for a pipe's reader
    std::string header;
    FinishedFn finished;
    Options options;

    std::mutex mutex;
    std::condition_variable changed;
    std::condition_variable doneChanged;
    std::vector<Entry> pending;  // filled by Add, taken by the thread
    std::size_t unwritten = 0;   // entries added but not yet written
    bool stopRequested = false;
    bool stopped = false;  // Add refuses
    std::string overflowReason;
    std::chrono::steady_clock::time_point drainDeadline =
        std::chrono::steady_clock::time_point::max();
    bool done = false;       // the thread has closed the file
    bool abandoned = false;  // Finish stopped waiting for it
    std::string reason;      // valid once done

    // Writer thread only.
    std::int64_t offset = -1;  // where the next byte goes in a regular file; -1 for others
    std::int64_t lineEnd = 0;  // offset just after the last whole line written

    ~Core() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void Wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }

    void Run();
    // Writes all of `data`; empty when it did, else the reason it could not.
    std::string WriteAll(const std::string& data);
    // Waits for a pipe to take more; empty when it may, else why the end has come.
    std::string WaitForRoom();
};

std::unique_ptr<RecordWriter> RecordWriter::Start(int fd, std::string header, FinishedFn finished,
                                                  Options options, std::string& error) {
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        error = process::Filled(
            process::Translate("recording", "no wake-up descriptor for the writer: %1"),
            {Reason(errno)});
        ::close(fd);
        return nullptr;
    }
    auto core = std::make_shared<Core>();
    core->fd = fd;
    core->wakeFd = wakeFd;
    core->header = std::move(header);
    core->finished = std::move(finished);
    core->options = options;
    core->pending.reserve(kReserved);
    std::thread thread;
    try {
        thread = std::thread([core] { core->Run(); });
    } catch (const std::system_error& failure) {
        // RLIMIT_NPROC reached, or no memory for a stack.
        error = process::Filled(process::Translate("recording", "no thread for the writer: %1"),
                                {failure.what()});
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<RecordWriter>(new RecordWriter(std::move(core), std::move(thread)));
}

std::unique_ptr<RecordWriter> RecordWriter::Start(int fd, std::string header, FinishedFn finished,
                                                  std::string& error) {
    return Start(fd, std::move(header), std::move(finished), Options{}, error);
}

RecordWriter::RecordWriter(std::shared_ptr<Core> core, std::thread thread)
    : core_(std::move(core)), thread_(std::move(thread)) {}

RecordWriter::~RecordWriter() {
    Finish();
}

bool RecordWriter::Add(const Entry& entry) {
    Core& core = *core_;
    bool wake = false;
    bool overflow = false;
    {
        std::lock_guard lock(core.mutex);
        if (core.stopped) return false;
        if (core.unwritten >= core.options.capacity) {
            core.stopped = true;
            core.overflowReason = process::Filled(
                process::Translate("recording",
                                   "buffer full: the file took too little for too long (%1 rows "
                                   "were waiting)"),
                {std::to_string(core.unwritten)});
            // The thread may be waiting for a stopped reader with no limit: give it one.
            core.drainDeadline =
                std::min(core.drainDeadline, std::chrono::steady_clock::now() + kDrainLimit);
            overflow = true;
        } else {
            core.pending.push_back(entry);
            ++core.unwritten;
            // One wake-up per batch, not per report; the flush interval covers the rest. The
            // first entry after a write wakes a thread that sleeps because nothing came.
            wake = core.pending.size() == kWakeBatch || core.pending.size() == 1;
        }
    }
    if (overflow) {
        core.changed.notify_one();
        core.Wake();
        return false;
    }
    if (wake) core.changed.notify_one();
    return true;
}

std::string RecordWriter::OverflowReason() const {
    std::lock_guard lock(core_->mutex);
    return core_->overflowReason;
}

void RecordWriter::RequestStop(std::chrono::milliseconds drainLimit) {
    Core& core = *core_;
    {
        std::lock_guard lock(core.mutex);
        core.stopRequested = true;
        core.stopped = true;
        core.drainDeadline =
            std::min(core.drainDeadline, std::chrono::steady_clock::now() + drainLimit);
    }
    core.changed.notify_one();
    core.Wake();
}

void RecordWriter::Finish(std::chrono::milliseconds drainLimit) {
    if (!thread_.joinable()) return;
    RequestStop(drainLimit);
    Core& core = *core_;
    const auto limit = std::chrono::steady_clock::now() + drainLimit + kCloseLimit;
    std::unique_lock lock(core.mutex);
    if (!core.doneChanged.wait_until(lock, limit, [&] { return core.done; })) {
        // Blocked in write, fdatasync or close on storage that does not answer; nothing here
        // can end that. The thread keeps the core (and its descriptor) for as long as it lives.
        core.abandoned = true;
        lock.unlock();
        thread_.detach();
        leftBehind_ = true;
        finalReason_ = process::Filled(
            process::Translate("recording",
                               "the file did not finish writing within %1 s (storage that does "
                               "not answer?); its last rows are left to the system"),
            {std::to_string((drainLimit + kCloseLimit).count() / 1000)});
        return;
    }
    finalReason_ = core.reason;
    lock.unlock();
    thread_.join();
}

std::string RecordWriter::Core::WaitForRoom() {
    std::chrono::steady_clock::time_point deadline;
    {
        std::lock_guard lock(mutex);
        deadline = drainDeadline;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
        return process::Translate("recording", "the reader took nothing more before the end");
    }
    int timeout = -1;
    if (deadline != std::chrono::steady_clock::time_point::max()) {
        timeout =
            static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
    }
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return Reason(errno);
    if (fds[1].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] auto r = ::read(wakeFd, &count, sizeof count);
    }
    // POLLERR on a pipe means the reader has gone; the next write says EPIPE.
    return {};
}

std::string RecordWriter::Core::WriteAll(const std::string& data) {
    std::size_t done = 0;
    std::size_t chunk = 0;  // what is left of the current write
    while (done < data.size()) {
        if (chunk == 0) chunk = NextWriteLength(data, done, offset);
        const ssize_t n = ::write(fd, data.data() + done, chunk);
        if (n > 0) {
            const auto written = static_cast<std::size_t>(n);
            if (offset >= 0) {
                // Only whole lines count as kept; a failure after this point cuts back to them.
                const auto newline = data.rfind('\n', done + written - 1);
                if (newline != std::string::npos && newline >= done) {
                    lineEnd = offset + static_cast<std::int64_t>(newline - done) + 1;
                }
                offset += n;
            }
            done += written;
            chunk -= written;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A pipe whose reader is slow: wait for room, or for the end.
            if (std::string reason = WaitForRoom(); !reason.empty()) return reason;
            continue;
        }
        return n < 0 ? Reason(errno)
                     : process::Translate("recording", "the file took no more bytes");
    }
    return {};
}

void RecordWriter::Core::Run() {
    // Named, so that its CPU time can be told apart (top -H, the benchmarks).
    process::NameThisThread("record");
    BlockWriteSignals();
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) {
        // Standard output may be a file that already holds something (>>): count from there.
        offset = std::max<off_t>(::lseek(fd, 0, SEEK_CUR), 0);
        lineEnd = offset;
    }
    std::string failure = WriteAll(header);
    auto lastSync = std::chrono::steady_clock::now();
    std::vector<Entry> batch;
    batch.reserve(kReserved);
    std::string text;
    while (failure.empty()) {
        bool last = false;
        {
            std::unique_lock lock(mutex);
            auto ending = [this] { return stopRequested || !overflowReason.empty(); };
            changed.wait(lock, [&] { return ending() || !pending.empty(); });
            // Something came: gather for a flush interval, or a batch.
            changed.wait_for(lock, options.flushInterval,
                             [&] { return ending() || pending.size() >= kWakeBatch; });
            batch.swap(pending);
            last = stopRequested || !overflowReason.empty();
        }
        text.clear();
        for (const Entry& entry : batch) AppendEntry(text, entry);
        if (!text.empty()) failure = WriteAll(text);
        {
            std::lock_guard lock(mutex);
            unwritten -= batch.size();
            if (failure.empty() && last) failure = overflowReason;
        }
        batch.clear();
        if (failure.empty() && regular && ::fstat(fd, &st) == 0 && st.st_nlink == 0) {
            failure = process::Translate("recording", "the file was deleted");
        }
        if (failure.empty() && regular && !text.empty() && options.syncInterval.count() > 0 &&
            std::chrono::steady_clock::now() - lastSync >= options.syncInterval) {
            if (::fdatasync(fd) != 0) {
                failure =
                    process::Filled(process::Translate("recording", "the disk did not keep it: %1"),
                                    {Reason(errno)});
            }
            lastSync = std::chrono::steady_clock::now();
        }
        if (last) break;
    }
    {
        std::lock_guard lock(mutex);
        stopped = true;
        // An overflow is what ended it, whatever the reader did after.
        if (!overflowReason.empty()) failure = overflowReason;
    }
    if (regular && lineEnd != offset) {
        // A row cut by the failure goes; the file ends with the last whole line.
        [[maybe_unused]] int ignored = ::ftruncate(fd, static_cast<off_t>(lineEnd));
    }
    // close(2) may succeed for data the disk later fails to write back; the sync is where a
    // lost recording shows.
    if (regular && ::fdatasync(fd) != 0 && failure.empty()) {
        failure = process::Filled(process::Translate("recording", "the disk did not keep it: %1"),
                                  {Reason(errno)});
    }
    // Renamed while still open: a lock its opener holds on it lasts until it has its name.
    if (regular && !options.renameFrom.empty() && !options.renameTo.empty()) {
        if (options.replaceWhenWhole) {
            if (failure.empty()) {
                if (std::string renamed = RenameReplacing(options.renameFrom, options.renameTo);
                    !renamed.empty()) {
                    failure =
                        process::Filled(process::Translate("recording", "not saved as %1: %2"),
                                        {options.renameTo, renamed});
                }
            }
            if (!failure.empty()) ::unlink(options.renameFrom.c_str());
        } else if (lineEnd == 0) {
            // Not even the header went in (a full disk): nothing to keep.
            ::unlink(options.renameFrom.c_str());
        } else if (std::string renamed = RenameNoReplace(options.renameFrom, options.renameTo);
                   !renamed.empty() && failure.empty()) {
            failure = process::Filled(process::Translate("recording", "not renamed to %1: %2"),
                                      {options.renameTo, renamed});
        }
    }
    if (::close(fd) != 0 && failure.empty()) failure = Reason(errno);
    DiscardPendingWriteSignals();
    FinishedFn call;
    {
        std::lock_guard lock(mutex);
        reason = failure;
        done = true;
        if (!abandoned) call = finished;
    }
    doneChanged.notify_all();
    if (call) call(failure);
}

}  // namespace recording
