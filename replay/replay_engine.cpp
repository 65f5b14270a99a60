// SPDX-License-Identifier: GPL-3.0-or-later
#include "replay/replay_engine.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "process/thread_name.h"
#include "replay/replay_board.h"

namespace replay {

namespace {
// The kernel lets a timer of a normal thread fire up to 50 us late to gather wake-ups; the
// replay asks for 1 us, since its due times are what it is for.
constexpr unsigned long kTimerSlackNanos = 1000;

void Arm(int timerFd, ReplayClock::TimePoint due) {
    itimerspec spec{};
    if (due != ReplayClock::TimePoint::max()) {
        const auto nanos =
            std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
        // steady_clock is CLOCK_MONOTONIC; a zero it_value would disarm, so at least 1 ns.
        spec.it_value.tv_sec = nanos / 1000000000;
        spec.it_value.tv_nsec = nanos % 1000000000;
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
    }
    timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
}
}  // namespace

std::unique_ptr<ReplayEngine> ReplayEngine::Open(const std::string& path, Setup setup,
                                                 std::string& error) {
    recording::RecordingFile file = recording::RecordingFile::Open(path);
    if (!file.Ok()) {
        error = file.Error();
        return nullptr;
    }
    std::unique_ptr<ReplayEngine> engine(new ReplayEngine(std::move(file)));
    ReplayEngine& e = *engine;
    if (!e.wake_.Valid()) {
        error = "no wake-up descriptor: " + hid::ErrnoText(e.wake_.CreationError());
        return nullptr;
    }
    e.timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (e.timerFd_ < 0) {
        error = "no timer: " + hid::ErrnoText(errno);
        return nullptr;
    }
    e.board_ = std::make_shared<ReplayBoard>(setup.vendorId, setup.productId);
    e.source_ = e.board_->MakeSource();
    e.player_ = std::make_unique<ReplayPlayer>(e.file_, e.index_, *e.board_, setup.options,
                                               std::move(setup.tell), &e.stopReading_);
    e.status_ = e.player_->Status();
    // On the library's monitor thread, as it opens the board: the first row is due then, and
    // after a re-plug the replay, held until then, goes on (ReplayPlayer::kOpenWait).
    ReplayEngine* self = &e;
    if (!setup.options.fileTimeZero) {
        e.board_->SetOpened([self] { self->Begin(std::chrono::steady_clock::now()); });
    } else {
        e.board_->SetOpened([self] { self->wake_.Signal(); });
    }
    try {
        e.indexThread_ = std::thread([&e] {
            process::NameThisThread("replay-idx");
            BuildIndex(e.file_, e.index_, e.stopReading_);
        });
        e.replayThread_ = std::thread([&e] { e.RunReplay(); });
    } catch (const std::system_error& failure) {
        error = std::string("no thread: ") + failure.what();
        return nullptr;  // the destructor joins what was started
    }
    return engine;
}

ReplayEngine::~ReplayEngine() {
    if (board_) board_->SetOpened(nullptr);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopReading_ = true;
    if (wake_.Valid()) wake_.Signal();
    if (replayThread_.joinable()) replayThread_.join();
    if (indexThread_.joinable()) indexThread_.join();
    if (board_) board_->Unplug(status_.clock.FileMicrosAt(std::chrono::steady_clock::now()));
    if (timerFd_ >= 0) close(timerFd_);
}

std::unique_ptr<hid::DeviceSource> ReplayEngine::TakeDeviceSource() {
    return std::move(source_);
}

void ReplayEngine::Post(const ReplayCommand* command, const ReplayClock::TimePoint* begin) {
    {
        std::lock_guard lock(mutex_);
        Queued queued;
        if (command) queued.command = *command;
        if (begin) {
            queued.begin = true;
            queued.at = *begin;
        }
        queued_.push_back(queued);
    }
    wake_.Signal();
}

void ReplayEngine::Command(const ReplayCommand& command) {
    Post(&command, nullptr);
}

void ReplayEngine::Begin(ReplayClock::TimePoint zero) {
    Post(nullptr, &zero);
}

void ReplayEngine::SetThreadRaise(std::function<std::shared_ptr<void>()> raise) {
    std::lock_guard lock(mutex_);
    raise_ = std::move(raise);
}

ReplayStatus ReplayEngine::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void ReplayEngine::RunReplay() {
    prctl(PR_SET_TIMERSLACK, kTimerSlackNanos, 0, 0, 0);
    process::NameThisThread("replay");
    // The reports' arrival is this thread's punctuality: once the replay begins (the window
    // is there by then) it may get the readers' priority, released as it ends.
    std::shared_ptr<void> raised;
    bool raiseAsked = false;
    std::vector<Queued> queued;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            queued.swap(queued_);
        }
        auto now = std::chrono::steady_clock::now();
        for (const Queued& item : queued) {
            if (item.begin) {
                if (!raiseAsked) {
                    raiseAsked = true;
                    std::function<std::shared_ptr<void>()> raise;
                    {
                        std::lock_guard lock(mutex_);
                        raise = raise_;
                    }
                    if (raise) raised = raise();
                }
                player_->Begin(item.at);
            } else {
                player_->Apply(item.command, now);
            }
        }
        queued.clear();
        const ReplayClock::TimePoint next = player_->Run(now);
        {
            std::lock_guard lock(mutex_);
            status_ = player_->Status();
        }
        if (next <= now) continue;  // more was due than one turn does: commands first, then on
        // Setting the timer again also clears its expirations, so it is never read: a report
        // costs this, the poll and the send (about 1000 wake-ups a second at x1).
        Arm(timerFd_, next);
        pollfd fds[2] = {{wake_.Descriptor(), POLLIN, 0}, {timerFd_, POLLIN, 0}};
        while (poll(fds, 2, -1) < 0 && errno == EINTR) {
        }
        // Cleared before the queue is taken at the top: a command queued after this wakes the
        // next poll.
        if (fds[0].revents & POLLIN) wake_.Clear();
    }
}

}  // namespace replay
