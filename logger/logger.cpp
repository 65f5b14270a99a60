// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/logger.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <ctime>
#include <vector>

#include "calibration/channel_settings.h"
#include "hid_link/HIDDLLInterface.h"
#include "logger/pattern_files.h"
#include "logger/rotation_schedule.h"
#include "recording/csv_format.h"
#include "winlayer/window_layer.h"

namespace logger {
namespace {

// Names listed in the line about files an earlier run left; the rest are counted.
constexpr std::size_t kNamesListed = 5;

std::string Listed(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < kNamesListed; ++i) {
        out += (i == 0 ? "" : ", ") + names[i];
    }
    if (names.size() > kNamesListed) {
        out += " and " + std::to_string(names.size() - kNamesListed) + " more";
    }
    return out;
}

// time() reads the coarse clock, which can be a few milliseconds behind the one the rotation's
// timerfd fires on: at a round time it would still give the second before.
std::time_t WallNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

std::string Local(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

}  // namespace

Logger::Logger(LoggerOptions options, FilePattern pattern, hid::HidFunctions& library,
               MessageFn say, std::chrono::milliseconds retryInterval)
    : options_(std::move(options)),
      pattern_(std::move(pattern)),
      say_(std::move(say)),
      retryInterval_(retryInterval),
      handlers_(library),
      pruner_(pattern_, options_.keep, [this] {
          // From the pruner's thread: said on this one.
          QMetaObject::invokeMethod(
              this, [this] { SayPruned(); }, Qt::QueuedConnection);
      }) {
    handlers_.SetReportObserver(this);
    handlers_.SetBoardStatusObserver(this);
    recorder_.CountBytes(options_.rotateSize != 0);
    // Written at least every 250 ms and synced every 500 ms: a power cut loses at most about
    // the last second.
    recorder_.SyncEvery(std::chrono::milliseconds(500));
    // The current file's failure is said with the retry (RecordingStopped); a file finished in
    // the background is said as it comes.
    recorder_.SetStopMessage([this](const QString& path, const QString& reason) {
        if (path == recorder_.Path() && !reason.isEmpty()) return;
        Say("finishing " + Local(path) + ": " + Local(reason));
    });
    recorder_.SetGuard(&mutex_);
    connect(&recorder_, &recording::Recorder::Stopped, this, &Logger::RecordingStopped);
    connect(&recorder_, &recording::Recorder::FileFinished, this, &Logger::Prune);
    connect(&rotation_, &WallClockTimer::Reached, this, &Logger::Rotate);
    connect(&rotation_, &WallClockTimer::ClockSet, this, [this] {
        if (WallNow() >= nextRotation_) {
            Rotate();
        } else {
            ScheduleRotation();
        }
    });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] { OpenFile(WallNow()); });
    probation_.setSingleShot(true);
    probation_.setInterval(retryInterval_);
    connect(&probation_, &QTimer::timeout, this, [this] {
        std::lock_guard lock(mutex_);
        if (!failing_ || !recorder_.Recording()) return;
        failing_ = false;
        say_("writing again: " + Local(recorder_.Path()));
    });
}

Logger::~Logger() {
    Finish();
}

void Logger::TakeReportsOnReader(hid::HidLibrary& library) {
    direct_ = &library;
    library.SetReportConsumer([this](hid::DeviceHandle handle,
                                     const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                                     const hid::ReportInfo& info) { Take(handle, report, info); });
}

void Logger::Say(const std::string& line) {
    if (QThread::currentThread() == thread()) return say_(line);
    QMetaObject::invokeMethod(
        this, [this, line] { say_(line); }, Qt::QueuedConnection);
}

bool Logger::Start() {
    if (options_.rotateEvery != 0 && !rotation_.Error().empty()) {
        say_("cannot rotate by time: " + rotation_.Error());
        return false;
    }
    // The channels' calibration, noted in each file's comment lines as the window notes it.
    const calibration::LoadedSettings channels =
        calibration::LoadSettings(calibration::DefaultSettingsPath());
    if (!channels.warning.isEmpty()) {
        say_(Local(channels.warning).substr(channels.warning.startsWith("pelidron: ") ? 10 : 0));
    }
    // The mark that makes a file this logger's for --keep and the recovery of a .partial.
    std::vector<std::string> notes{pattern_.MarkText()};
    for (std::string& note : calibration::CommentTexts(channels.channels)) {
        notes.push_back(std::move(note));
    }
    // The head holds the pattern (the mark) and the calibration: below a report's room under
    // the size, every report would make a file of its own, over the size. The zone's offset
    // may grow by a few characters (Z, +01:00) over a run.
    recording::RecordingHeader head = recording::HeaderStartedAt(QDateTime::currentDateTime());
    head.notes = notes;
    const std::uint64_t headBytes = recording::FormatHeader(head).size() + 16;
    if (options_.rotateSize != 0 && headBytes + kRoomForOneReport > options_.rotateSize) {
        say_("--rotate-size " + std::to_string(options_.rotateSize) +
             " cannot hold a file's head (" + std::to_string(headBytes) +
             " bytes with this pattern and the channels' calibration) and a report; at least " +
             std::to_string(headBytes + kRoomForOneReport));
        badOptions_ = true;
        return false;
    }
    recorder_.SetHeaderNotes(std::move(notes));
    RecoverLeftOvers();
    Prune();
    HIDDLLInterface::Receiver = this;
    attached_ = HIDDLLInterface::HidAttach(winlayer::AttachWindowHandle(this));
    if (!attached_) {
        say_("cannot watch for the board: the HID library did not connect");
        return false;
    }
    return true;
}

void Logger::RecoverLeftOvers() {
    std::vector<std::string> finished, removed, failed, notOurs;
    for (const PatternFile& file : FindPatternFiles(pattern_).partial) {
        const Recovered recovered = RecoverPartial(pattern_, file.path);
        if (recovered.busy) continue;  // another logger's file
        if (recovered.notOurs) {
            notOurs.push_back(file.path);
        } else if (!recovered.error.empty()) {
            failed.push_back(file.path + " (" + recovered.error + ")");
        } else if (recovered.to.empty()) {
            removed.push_back(file.path);
        } else {
            finished.push_back(recovered.to +
                               (recovered.cut ? " (its cut last line taken off)" : ""));
        }
    }
    std::string line;
    auto add = [&line](const std::string& part) { line += (line.empty() ? "" : "; ") + part; };
    if (!finished.empty()) {
        add("finished " + std::to_string(finished.size()) +
            (finished.size() == 1 ? " file" : " files") +
            " an earlier run left unfinished: " + Listed(finished));
    }
    if (!removed.empty()) {
        add("removed " + std::to_string(removed.size()) +
            " that held no whole line: " + Listed(removed));
    }
    if (!failed.empty()) add("could not finish " + Listed(failed));
    if (!notOurs.empty()) {
        add("left alone " + std::to_string(notOurs.size()) +
            " that this logger did not write (no '# logger:' line for the pattern): " +
            Listed(notOurs));
    }
    if (!line.empty()) say_(line);
}

void Logger::OnBoardStatus(const acquisition::BoardStatus& status) {
    if (statusTold_) return;
    // The first status follows the library's first look at the devices. A board that cannot be
    // opened has had its line from the library, with what to do.
    statusTold_ = true;
    if (status.state == acquisition::BoardStatus::State::Absent)
        say_("waiting for the board (USB 1784:07d8)");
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
        say_("the board is back");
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
    say_("the board was unplugged; waiting for it");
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
        say_("SIGHUP " +
             std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(age).count()) +
             " ms after " + Local(recorder_.Path()) + " began: that file goes on as the new one");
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
        Failed("cannot write " + file.name + ": " + file.error);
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
        Failed("cannot write " + file.name + ": " + Local(error));
        return false;
    }
    ++files_;
    fileStarted_ = std::chrono::steady_clock::now();
    if (first) say_("logging to " + file.partial + ", renamed to " + file.name + " when finished");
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
        say_(line + "; trying again every " + std::to_string(retryInterval_.count() / 1000) +
             " s and at each new file");
    }
    failing_ = true;
    probation_.stop();
    retry_.start(retryInterval_);
}

void Logger::RecordingStopped(const QString& reason) {
    if (reason.isEmpty()) return;
    std::unique_lock lock(mutex_);
    const std::string line = "writing " + Local(recorder_.Path()) + " stopped: " + Local(reason) +
                             "; its whole lines are kept";
    lock.unlock();
    if (finished_) {
        say_(line);  // the last file's end: nothing to try again
    } else {
        Failed(line);
    }
}

void Logger::Prune() {
    if (options_.keep != 0) pruner_.Request();
}

void Logger::SayPruned() {
    for (const std::string& line : pruner_.TakeLines()) say_(line);
}

void Logger::Finish() {
    if (finished_) return;
    finished_ = true;
    rotation_.Stop();
    retry_.stop();
    probation_.stop();
    if (attached_) {
        HIDDLLInterface::HidDetach();  // not under the lock: it waits for the readers
        handlers_.OnDetached();        // reports the library held unread are marked missing
    }
    attached_ = false;
    if (direct_) direct_->SetReportConsumer({});
    direct_ = nullptr;
    if (HIDDLLInterface::Receiver == this) HIDDLLInterface::Receiver = nullptr;
    std::unique_lock lock(mutex_);
    // Reports held for a next file that will not come now go into this one, past its size: a
    // file a little over --rotate-size is better than reports read and lost at the end.
    if (recorder_.Recording()) {
        for (auto it = held_.begin(); it != held_.end();) {
            if (it->handle != open_) {
                ++it;
                continue;
            }
            Feed(it->report, it->info);
            it = held_.erase(it);
        }
    }
    // Reports of a device whose plug never came to be handled (or with no file to take them):
    // read, but in no file; with them those the held buffer let go, noted on the next one held.
    std::uint64_t unread = 0;
    for (const Held& held : held_) unread += 1 + held.info.droppedBefore;
    if (unread != 0) recorder_.OnReportsUnread(unread, std::chrono::steady_clock::now());
    held_.clear();
    recorder_.Finish();
    lock.unlock();
    pruner_.Wait();
    SayPruned();
    if (logging_) {
        say_("logged " + std::to_string(reports_) + (reports_ == 1 ? " report" : " reports") +
             " to " + std::to_string(files_) + (files_ == 1 ? " file" : " files"));
    }
}

void Logger::OnSignal(int signo) {
    if (signo == SIGHUP) {
        StartNextFile();
        return;
    }
    Finish();
    QCoreApplication::exit(0);
}

}  // namespace logger
