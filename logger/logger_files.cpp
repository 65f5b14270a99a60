// SPDX-License-Identifier: GPL-3.0-or-later
// The logger's files: a new one at a size (the reader's reports held meanwhile), at a round time,
// or at SIGHUP. A file that cannot be written is said in one line until one is written again,
// tried again every retry interval and at each new file, and never ends the logger. On the
// event loop; the disk is waited for without the lock, so the reader goes on meanwhile.
#include <unistd.h>

#include <algorithm>

#include "logger/logger.h"
#include "logger/logger_parts.h"
#include "logger/pattern_files.h"
#include "logger/rotation_schedule.h"
#include "process/text.h"

namespace logger {

bool Logger::AtSize() const {
    return options_.rotateSize != 0 && recorder_.Recording() &&
           recorder_.BytesInFile() + kRoomForOneReport > options_.rotateSize;
}

void Logger::CheckSize() {
    {
        std::lock_guard lock(mutex_);
        if (holding_ || sizeStuck_ || !AtSize()) return;
        holding_ = true;  // from here on the reader holds its reports
    }
    RotateForSize();
}

void Logger::RotateForSize() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            bool full = !sizeStuck_ && AtSize();
            // The held reports of the board, in order, until a file is full; those of a device
            // whose plug is not handled yet stay.
            for (auto it = held_.begin(); !full && it != held_.end();) {
                if (it->handle != open_) {
                    ++it;
                    continue;
                }
                Feed(it->report, it->info);
                it = held_.erase(it);
                full = !sizeStuck_ && AtSize();
            }
            if (!full) {
                holding_ = false;
                return;
            }
        }
        // The disk without the lock: the reader goes on holding meanwhile.
        if (!OpenFile(WallNow())) {
            std::lock_guard lock(mutex_);
            sizeStuck_ = true;  // retried by the retry timer and at each rotation
        }
    }
}

void Logger::StartNextFile() {
    if (!logging_ || finished_) return;
    // logrotate sends SIGHUP to have what was written so far finished. A file that began
    // within the second before (a rotation at the same round time, the SIGHUP before it: a
    // postrotate script run once per log) holds nothing from before the request; cutting it
    // would only leave a file of a few hundred rows and a numbered name.
    const auto age = std::chrono::steady_clock::now() - fileStarted_;
    std::unique_lock lock(mutex_);
    if (recorder_.Recording() && age < sighupAfterStart_) {
        // logrotate without sharedscripts runs postrotate once for each file it rotated.
        if (sighupToldFor_ == files_) return;
        sighupToldFor_ = files_;
        say_(process::Filled(
            process::Translate("pelidron-logger",
                               "SIGHUP %1 ms after %2 began: that file goes on as the new one"),
            {std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(age).count()),
             Local(recorder_.Path())}));
        return;
    }
    lock.unlock();
    OpenFile(WallNow());
}

bool Logger::OpenFile(std::time_t when, std::chrono::steady_clock::time_point origin) {
    if (finished_) return false;
    bool recording;
    {
        std::lock_guard lock(mutex_);
        recording = recorder_.Recording();
    }
    const bool first = !recording && !failing_;
    // Without the lock: the reader's reports go on into the current file while this waits for
    // the disk.
    const LogFile file = OpenLogFile(pattern_, when);
    if (file.fd < 0) {
        Failed(process::Filled(process::Translate("pelidron-logger", "cannot write %1: %2"),
                               {file.name, file.error}));
        return false;
    }
    const QString shown = QString::fromLocal8Bit(file.partial.c_str());
    const recording::Recorder::Rename rename{file.partial, file.name};
    QString error;
    {
        std::lock_guard lock(mutex_);
        error = recorder_.Recording() ? recorder_.Continue(file.fd, shown, rename)
                                      : recorder_.Start(file.fd, shown, rename, origin);
        if (error.isEmpty()) sizeStuck_ = false;
    }
    if (!error.isEmpty()) {
        ::unlink(file.partial.c_str());  // ours, and empty
        Failed(process::Filled(process::Translate("pelidron-logger", "cannot write %1: %2"),
                               {file.name, Local(error)}));
        return false;
    }
    ++files_;
    fileStarted_ = std::chrono::steady_clock::now();
    if (first) {
        say_(process::Filled(
            process::Translate("pelidron-logger", "logging to %1, renamed to %2 when finished"),
            {file.partial, file.name}));
    }
    if (failing_) {
        retry_.stop();
        probation_.start();
    }
    return true;
}

void Logger::ScheduleRotation() {
    if (options_.rotateEvery == 0) return;
    // Never the same round time twice, whatever the clock says.
    nextRotation_ =
        NextRotation(std::max(WallNow(), nextRotation_), options_.rotateEvery, LocalUtcOffset);
    rotation_.At(nextRotation_);
}

void Logger::Rotate() {
    // Named after the round time, unless the timer came late (a machine that was suspended).
    const std::time_t now = WallNow();
    OpenFile(now - nextRotation_ < 2 ? nextRotation_ : now);
    ScheduleRotation();
}

void Logger::Failed(const std::string& line) {
    if (!failing_) {
        say_(process::Filled(process::Translate("pelidron-logger",
                                                "%1; trying again every %2 s and at each new file"),
                             {line, std::to_string(retryInterval_.count() / 1000)}));
    }
    failing_ = true;
    probation_.stop();
    retry_.start(retryInterval_);
}

void Logger::RecordingStopped(const QString& reason) {
    if (reason.isEmpty()) return;
    std::unique_lock lock(mutex_);
    const std::string line = process::Filled(
        process::Translate("pelidron-logger", "writing %1 stopped: %2; its whole lines are kept"),
        {Local(recorder_.Path()), Local(reason)});
    lock.unlock();
    if (finished_) {
        say_(line);  // the last file's end: nothing to try again
    } else {
        Failed(line);
    }
}

}  // namespace logger
