// SPDX-License-Identifier: GPL-3.0-or-later
// The board's events and reports on their way to the recording: the first status, the plug and
// unplug on the event loop, and each report, from the handlers on the event loop or straight
// from the library's reader thread (Take), which holds it back while its board's plug or the
// next file of a size rotation is not handled yet. The lock orders the two threads; a report
// held past the library's queue limit drops the oldest, and the gap is marked at the next.
#include <QMetaObject>

#include "logger/logger.h"
#include "logger/logger_parts.h"
#include "process/text.h"

namespace logger {

void Logger::OnBoardStatus(const acquisition::BoardStatus& status) {
    if (statusTold_) return;
    // The first status follows the library's first look at the devices. A board that cannot be
    // opened has had its line from the library, with what to do.
    statusTold_ = true;
    if (status.state == acquisition::BoardStatus::State::Absent)
        say_(process::Translate("pelidron-logger", "waiting for the board (USB 1784:07d8)"));
}

void Logger::OnBoardPlugged(std::chrono::steady_clock::time_point when,
                            std::optional<std::int64_t> sourceMicros) {
    if (!logging_) {
        logging_ = true;
        // Counted from when the library saw the board: the reader runs already, and no report
        // it read since may be left out.
        OpenFile(WallNow(), when);
        ScheduleRotation();
    } else {
        say_(process::Translate("pelidron-logger", "the board is back"));
    }
    {
        std::lock_guard lock(mutex_);
        recorder_.OnBoardPlugged(when, sourceMicros);
    }
    CheckSize();
}

void Logger::OnChanged() {
    // Not under the lock: SetReadNotify waits for the library's monitor, which may be joining a
    // reader that waits for the lock.
    handlers_.OnChanged();
    {
        std::lock_guard lock(mutex_);
        // The plug is marked (or the board went): its reports, held since its reader started,
        // follow the mark, and those that come meanwhile follow them.
        open_ = handlers_.Board();
        if (!held_.empty()) holding_ = true;
    }
    RotateForSize();
}

void Logger::OnBoardUnplugged(std::chrono::steady_clock::time_point when,
                              std::optional<std::int64_t> sourceMicros) {
    // Every report of the board was handed over before the library told of the unplug; any
    // still held go before the mark.
    RotateForSize();
    {
        std::lock_guard lock(mutex_);
        open_ = 0;
        recorder_.OnBoardUnplugged(when, sourceMicros);
    }
    say_(process::Translate("pelidron-logger", "the board was unplugged; waiting for it"));
    CheckSize();
}

void Logger::OnReportsUnread(std::uint64_t count, std::chrono::steady_clock::time_point when) {
    std::lock_guard lock(mutex_);
    recorder_.OnReportsUnread(count, when);
}

void Logger::OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                      const hid::ReportInfo& info) {
    {
        std::lock_guard lock(mutex_);
        Feed(report, info);
    }
    CheckSize();
}

void Logger::Feed(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                  const hid::ReportInfo& info) {
    recorder_.OnReport(report, info);
    ++reports_;
}

void Logger::Take(hid::DeviceHandle handle,
                  const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                  const hid::ReportInfo& info) {
    std::lock_guard lock(mutex_);
    if (handle != open_ || holding_) return Hold(handle, report, info);
    Feed(report, info);
    if (sizeStuck_ || !AtSize()) return;
    // The next file is opened on the event loop, away from the reader; until it is, the
    // reports wait here, so that none goes past the size.
    holding_ = true;
    QMetaObject::invokeMethod(
        this, [this] { RotateForSize(); }, Qt::QueuedConnection);
}

void Logger::Hold(hid::DeviceHandle handle,
                  const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                  const hid::ReportInfo& info) {
    held_.push_back({handle, report, info});
    if (held_.size() <= hid::HidLibrary::kQueueLimit) return;
    // As the library's own queue: the oldest goes, and the gap is marked at the next one.
    const std::uint64_t dropped = held_.front().info.droppedBefore + 1;
    held_.pop_front();
    held_.front().info.droppedBefore += dropped;
}

}  // namespace logger
