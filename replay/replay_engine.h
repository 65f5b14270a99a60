// SPDX-License-Identifier: GPL-3.0-or-later
// A replay of one recording: the file, its seek index (built on a thread of its own), the
// player on the replay's thread, and the replayed board the HID library reads. The program
// gives the library the board's device source in place of the system's hidraw devices, so
// everything above the library works as with a board.
//
// Threads inside:
//   index thread   reads the file once for the seek index and its length; stopped and joined
//                  by the destructor.
//   replay thread  runs the player: waits on a timerfd set to the next due time (absolute, on
//                  the monotonic clock) and an eventfd that brings commands, so it neither
//                  spins nor sleeps past a due time. Commands are queued under a lock from any
//                  thread; the status is copied out under the same lock after each turn.
// The file is read only by these two threads, never by the caller of Open beyond its head and
// its last 64 KiB, so a 1 GiB recording starts at once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hid/device_source.h"
#include "hid/report_reader.h"
#include "recording/recording_reader.h"
#include "replay/recording_index.h"
#include "replay/replay_player.h"

namespace replay {

class ReplayBoard;

class ReplayEngine {
  public:
    struct Setup {
        ReplayOptions options;
        std::uint16_t vendorId = 0;  // the ids the replayed board has
        std::uint16_t productId = 0;
        // Lines for standard error (bad lines, a read error); called on the replay's thread.
        ReplayPlayer::TellFn tell;
    };

    // Opens `path` and starts the replay's threads; the board is plugged in (or not, see
    // ReplayOptions::fileTimeZero) but nothing plays before Begin or the library's first open
    // of the board. Null when the file cannot be replayed; `error` then says why, in the words
    // of RecordingFile::Open, or that a thread or descriptor could not be had.
    static std::unique_ptr<ReplayEngine> Open(const std::string& path, Setup setup,
                                              std::string& error);
    ~ReplayEngine();  // stops and joins both threads; the board goes away
    ReplayEngine(const ReplayEngine&) = delete;
    ReplayEngine& operator=(const ReplayEngine&) = delete;

    // For the HID library (hid/hid_library.h), once.
    std::unique_ptr<hid::DeviceSource> TakeDeviceSource();

    // Any thread.
    void Command(const ReplayCommand& command);
    // With ReplayOptions::fileTimeZero: the file's time 0 is `zero`. Without it the replay
    // begins by itself when the library first opens the board.
    void Begin(ReplayClock::TimePoint zero);
    ReplayStatus Status() const;
    const RecordingIndex& Index() const { return index_; }
    const recording::RecordingHeader& Head() const { return file_.Head(); }
    // Called on the replay's thread as the replay begins; what it returns is released as the
    // thread ends. The program gives its thread the readers' priority with it.
    void SetThreadRaise(std::function<std::shared_ptr<void>()> raise);

  private:
    explicit ReplayEngine(recording::RecordingFile file) : file_(std::move(file)) {}
    void RunReplay();
    void Post(const ReplayCommand* command, const ReplayClock::TimePoint* begin);

    struct Queued {
        bool begin = false;
        ReplayClock::TimePoint at{};
        ReplayCommand command;
    };

    recording::RecordingFile file_;
    RecordingIndex index_;
    std::shared_ptr<ReplayBoard> board_;
    std::unique_ptr<hid::DeviceSource> source_;
    std::unique_ptr<ReplayPlayer> player_;
    hid::WakeEvent wake_;
    int timerFd_ = -1;

    mutable std::mutex mutex_;
    std::vector<Queued> queued_;
    bool stopping_ = false;
    ReplayStatus status_;
    std::function<std::shared_ptr<void>()> raise_;

    std::atomic<bool> stopReading_{false};  // both threads' readers
    std::thread indexThread_;
    std::thread replayThread_;
};

}  // namespace replay
