// SPDX-License-Identifier: GPL-3.0-or-later
// The logger's run: its start (the calibration, the files an earlier run left, the library),
// the pruning of old files, SIGHUP and the signals that end it, and its end. The board's
// events and reports are in logger_board.cpp, the files and their rotations in
// logger_files.cpp.
#include "logger/logger.h"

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
#include "logger/logger_parts.h"
#include "logger/pattern_files.h"
#include "process/text.h"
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
        out = process::Filled(process::Translate("pelidron-logger", "%1 and %2 more"),
                              {out, std::to_string(names.size() - kNamesListed)});
    }
    return out;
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
        Say(process::Filled(process::Translate("pelidron-logger", "finishing %1: %2"),
                            {Local(path), Local(reason)}));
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
        say_(process::Filled(process::Translate("pelidron-logger", "writing again: %1"),
                             {Local(recorder_.Path())}));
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
        say_(process::Filled(process::Translate("pelidron-logger", "cannot rotate by time: %1"),
                             {rotation_.Error()}));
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
        say_(process::Filled(
            process::Translate("pelidron-logger",
                               "--rotate-size %1 cannot hold a file's head (%2 bytes with this "
                               "pattern and the channels' calibration) and a report; at least %3"),
            {std::to_string(options_.rotateSize), std::to_string(headBytes),
             std::to_string(headBytes + kRoomForOneReport)}));
        badOptions_ = true;
        return false;
    }
    recorder_.SetHeaderNotes(std::move(notes));
    RecoverLeftOvers();
    Prune();
    HIDDLLInterface::Receiver = this;
    attached_ = HIDDLLInterface::HidAttach(winlayer::AttachWindowHandle(this));
    if (!attached_) {
        say_(process::Translate("pelidron-logger",
                                "cannot watch for the board: the HID library did not connect"));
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
            finished.push_back(
                recovered.cut
                    ? process::Filled(
                          process::Translate("pelidron-logger", "%1 (its cut last line taken off)"),
                          {recovered.to})
                    : recovered.to);
        }
    }
    std::string line;
    auto add = [&line](const std::string& part) { line += (line.empty() ? "" : "; ") + part; };
    if (!finished.empty()) {
        add(process::Filled(
            finished.size() == 1
                ? process::Translate("pelidron-logger",
                                     "finished %1 file an earlier run left unfinished: %2")
                : process::Translate("pelidron-logger",
                                     "finished %1 files an earlier run left unfinished: %2"),
            {std::to_string(finished.size()), Listed(finished)}));
    }
    if (!removed.empty()) {
        add(process::Filled(
            process::Translate("pelidron-logger", "removed %1 that held no whole line: %2"),
            {std::to_string(removed.size()), Listed(removed)}));
    }
    if (!failed.empty()) {
        add(process::Filled(process::Translate("pelidron-logger", "could not finish %1"),
                            {Listed(failed)}));
    }
    if (!notOurs.empty()) {
        add(process::Filled(process::Translate("pelidron-logger",
                                               "left alone %1 that this logger did not write (no "
                                               "'# logger:' line for the pattern): %2"),
                            {std::to_string(notOurs.size()), Listed(notOurs)}));
    }
    if (!line.empty()) say_(line);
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
        const std::string reports =
            process::Filled(reports_ == 1 ? process::Translate("pelidron-logger", "%1 report")
                                          : process::Translate("pelidron-logger", "%1 reports"),
                            {std::to_string(reports_)});
        const std::string files =
            process::Filled(files_ == 1 ? process::Translate("pelidron-logger", "%1 file")
                                        : process::Translate("pelidron-logger", "%1 files"),
                            {std::to_string(files_)});
        say_(process::Filled(process::Translate("pelidron-logger", "logged %1 to %2"),
                             {reports, files}));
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
