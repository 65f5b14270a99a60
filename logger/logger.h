// SPDX-License-Identifier: GPL-3.0-or-later
// The headless logger: every report of the board to CSV files, through the same HID library,
// device handlers and recording as the window, with no window. It stands where the main window
// stands on the data's road (the hook's handlers), hands each report to its Recorder, and moves
// the recording to a new file at round times, at a size, or when asked (SIGHUP).
//
// A file is written as NAME.partial and renamed to NAME once synced; the first one is made when
// the board first appears, so a logger without a board writes nothing and wakes for nothing
// but the library's device monitor. A file that cannot be written is said once; the logger tries
// again every retry interval and at each rotation, and never ends for it.
//
// Threads: all of it on the thread of the event loop (the library's threads post to it), except
// the reports themselves once TakeReportsOnReader is called: then each report goes from the
// library's reader thread straight to the recording (Recorder::OnReport, its gap watch, the
// writer's queue), one wake-up a report instead of two. One lock orders the two threads; what
// waits for the disk or needs the event loop stays there: the plug and unplug, every new file
// (the reader holds its reports while a size rotation opens the next), the timers, SIGHUP.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "acquisition/device_handlers.h"
#include "hid/hid_library.h"
#include "logger/file_pattern.h"
#include "logger/logger_options.h"
#include "logger/pruner.h"
#include "logger/wall_clock_timer.h"
#include "recording/recorder.h"

namespace logger {

class Logger final : public QObject,
                     public acquisition::DeviceEventHandlers,
                     public acquisition::ReportObserver,
                     public acquisition::BoardStatusObserver {
    Q_OBJECT
  public:
    // Told one line at a time, without the program's name (main prints them on stderr).
    using MessageFn = std::function<void(const std::string& line)>;
    static constexpr std::chrono::milliseconds kRetryInterval{60000};
    // A file's size is looked at after each report; what one report adds (a row, a "missing"
    // mark and a "possible loss" mark at their longest) stays below this.
    static constexpr std::uint64_t kRoomForOneReport = 320;
    // A SIGHUP sooner than this after the current file began starts no new one (StartNextFile).
    static constexpr std::chrono::milliseconds kSighupAfterStart{1000};

    Logger(LoggerOptions options, FilePattern pattern, hid::HidFunctions& library, MessageFn say,
           std::chrono::milliseconds retryInterval = kRetryInterval);
    ~Logger() override;  // Finish

    // Finishes what an earlier run left (.partial files), then connects to the HID library and
    // waits for the board. False, after saying why, when it cannot: no timer, no device monitor.
    bool Start();
    // Whether Start failed for the options (a --rotate-size too small for the file's head).
    bool BadOptions() const { return badOptions_; }
    // SIGHUP: the current file is finished and the next one starts. Nothing before the first,
    // and nothing within sighupAfterStart (kSighupAfterStart) of the current file's start,
    // said in one line once for that file.
    void StartNextFile();
    void SetSighupAfterStart(std::chrono::milliseconds time) { sighupAfterStart_ = time; }
    // Every file finished (synced, renamed) and the library disconnected; the end of the run,
    // said in one line.
    void Finish();
    // SIGHUP: StartNextFile. SIGTERM, SIGINT: Finish, then the event loop ends with 0.
    void OnSignal(int signo);

    // Before Start: the reports come from `library`'s reader thread (HidLibrary::
    // SetReportConsumer), not through read notifications; `library` is the one given above.
    void TakeReportsOnReader(hid::HidLibrary& library);

    // Before Start: every entry of the recording is also told to `tap` (--publish).
    void SetEntryTap(recording::Recorder::EntryTap tap) { recorder_.SetEntryTap(std::move(tap)); }
    // Before Start: the board is a replay of this file (--replay), which the files name.
    void SetReplayedFile(recording::ReplayedFile file) { recorder_.SetReplayedFile(file); }

    // Reports handed to the recording, and files started, so far.
    std::uint64_t Reports() const { return reports_; }
    int Files() const { return files_; }

    // DeviceEventHandlers: the hook's calls, passed on to the handlers.
    void OnPlugged(std::uint32_t handle) override { handlers_.OnPlugged(handle); }
    void OnUnplugged(std::uint32_t handle) override { handlers_.OnUnplugged(handle); }
    void OnChanged() override;
    void OnRead(std::uint32_t handle) override { handlers_.OnRead(handle); }

    // ReportObserver: what the handlers read, passed on to the recording.
    void OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                  const hid::ReportInfo& info) override;
    void OnBoardPlugged(std::chrono::steady_clock::time_point when,
                        std::optional<std::int64_t> sourceMicros) override;
    void OnBoardUnplugged(std::chrono::steady_clock::time_point when,
                          std::optional<std::int64_t> sourceMicros) override;
    void OnReportsUnread(std::uint64_t count, std::chrono::steady_clock::time_point when) override;

    // BoardStatusObserver: the first look at the devices says whether to wait.
    void OnBoardStatus(const acquisition::BoardStatus& status) override;

  private:
    // A report held back on the reader's road: its board's plug not handled yet, or the next
    // file of a size rotation not open yet.
    struct Held {
        hid::DeviceHandle handle;
        std::array<std::uint8_t, hid::kReadBufferSize> report;
        hid::ReportInfo info;
    };

    // Opens the file for `when` and moves the recording to it (or starts it again, counting
    // from `origin` when given); false when it could not.
    bool OpenFile(std::time_t when, std::chrono::steady_clock::time_point origin = {});
    void ScheduleRotation();
    void Rotate();
    // On the event loop: a new file if the current one is full, then the held reports.
    void CheckSize();
    void RotateForSize();
    // The reader's road (any thread but the event loop's).
    void Take(hid::DeviceHandle handle,
              const std::array<std::uint8_t, hid::kReadBufferSize>& report,
              const hid::ReportInfo& info);
    // With mutex_ held:
    void Feed(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
              const hid::ReportInfo& info);
    void Hold(hid::DeviceHandle handle,
              const std::array<std::uint8_t, hid::kReadBufferSize>& report,
              const hid::ReportInfo& info);
    bool AtSize() const;
    void Say(const std::string& line);  // from any thread: said on the event loop's
    void Failed(const std::string& line);
    void RecordingStopped(const QString& reason);
    void RecoverLeftOvers();
    void Prune();
    void SayPruned();  // the pruner's lines

    LoggerOptions options_;
    FilePattern pattern_;
    MessageFn say_;
    std::chrono::milliseconds retryInterval_;

    acquisition::DeviceHandlers handlers_;
    recording::Recorder recorder_;
    WallClockTimer rotation_;
    std::time_t nextRotation_ = 0;
    QTimer retry_;      // while failing: the next try
    QTimer probation_;  // after a try that opened a file: a retry interval without a failure
    Pruner pruner_;

    bool attached_ = false;
    bool statusTold_ = false;
    bool logging_ = false;  // a file has been started (the board came once)
    bool failing_ = false;  // said that writing failed; quiet until it works again
    bool finished_ = false;
    bool badOptions_ = false;
    std::atomic<std::uint64_t> reports_{0};
    int files_ = 0;
    int sighupToldFor_ = 0;  // the file (files_) whose early SIGHUP has been said
    std::chrono::steady_clock::time_point fileStarted_{};  // the current file's OpenFile
    std::chrono::milliseconds sighupAfterStart_ = kSighupAfterStart;

    hid::HidLibrary* direct_ = nullptr;  // TakeReportsOnReader's library
    // Orders the reader's road with the event loop: guards recorder_ (also its writers' ends,
    // Recorder::SetGuard) and what follows. Recursive because the recorder's signals reach the
    // event loop's handlers directly while it is held there.
    mutable std::recursive_mutex mutex_;
    hid::DeviceHandle open_ = 0;  // the board whose plug the recording has marked
    std::deque<Held> held_;       // at most hid::HidLibrary::kQueueLimit, oldest first
    // The reader holds its reports, as they come, behind those held: a size rotation is on its
    // way, or the held ones of a board just marked wait to be fed first (RotateForSize).
    bool holding_ = false;
    bool sizeStuck_ = false;  // the last one could not open a file: no new file until one opens
};

}  // namespace logger
