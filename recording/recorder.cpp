// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/recorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <algorithm>

#include "process/messages.h"

namespace recording {

namespace {

void PrintStopped(const QString& path, const QString& reason) {
    process::Say(qPrintable(
        QCoreApplication::translate("recording::Recorder",
                                    "recording to %1 stopped: %2; the rows before are kept")
            .arg(path, reason)));
}

// The wall clock at the moment `t` of the monotonic clock (at most a few seconds ago).
QDateTime WallClockAt(std::chrono::steady_clock::time_point t) {
    const auto ago = std::chrono::steady_clock::now() - t;
    return QDateTime::currentDateTime().addMSecs(
        -std::chrono::duration_cast<std::chrono::milliseconds>(ago).count());
}
}  // namespace

RecordingHeader HeaderStartedAt(const QDateTime& start) {
    RecordingHeader header;
    header.program = "pelidron";
    header.version = PELIDRON_VERSION;
    header.vendorId = acquisition::kVendorId;
    header.productId = acquisition::kProductId;
    // With an explicit offset Qt writes it (or Z for UTC); in local time it would leave it out.
    header.startedAt =
        start.toOffsetFromUtc(start.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
    return header;
}

RecordingHeader HeaderOfReplay(const ReplayedFile& replayed, const QDateTime& fallbackStart) {
    RecordingHeader header = HeaderStartedAt(fallbackStart);
    header.replayOf = replayed.name;
    if (!replayed.startedAt.empty()) header.startedAt = replayed.startedAt;
    return header;
}

Recorder::Recorder(QObject* parent) : QObject(parent) {}

Recorder::~Recorder() {
    // As Finish, but nobody is left to hear Stopped.
    FinishWriter(draining_, drainingPath_);
    for (Retired& retired : retired_) {
        retired.writer->Finish();
        if (!retired.writer->FinalReason().empty()) {
            SayStopped(retired.path, QString::fromStdString(retired.writer->FinalReason()));
        }
    }
    StartNext(next_.asked);  // a file waiting for its first entry gets its header
    if (!writer_) return;
    writer_->Finish();
    if (!writer_->FinalReason().empty()) {
        SayStopped(path_, QString::fromStdString(writer_->FinalReason()));
    }
}

void Recorder::SayStopped(const QString& path, const QString& reason) const {
    if (stopMessage_) {
        stopMessage_(path, reason);
    } else {
        PrintStopped(path, reason);
    }
}

void Recorder::FinishWriter(std::unique_ptr<RecordWriter>& writer, const QString& path) {
    if (!writer) return;
    writer->Finish();
    // Its end was told already; only a writer that had to be left behind says more.
    if (writer->LeftBehind()) SayStopped(path, QString::fromStdString(writer->FinalReason()));
    writer.reset();
}

void Recorder::FinishRetired() {
    std::vector<Retired> retired;
    retired.swap(retired_);
    for (Retired& r : retired) {
        r.writer->Finish();
        const QString reason = QString::fromStdString(r.writer->FinalReason());
        r.writer.reset();
        if (!reason.isEmpty()) SayStopped(r.path, reason);
        emit FileFinished(r.path, reason);
    }
}

QString Recorder::Start(int fd, const QString& path, Rename rename,
                        std::chrono::steady_clock::time_point origin) {
    Finish();
    FinishWriter(draining_, drainingPath_);
    continued_ = false;
    gaps_.Restart();
    const auto now = std::chrono::steady_clock::now();
    return StartWriter(
        fd, path, rename,
        origin == std::chrono::steady_clock::time_point{} ? now : std::min(origin, now));
}

QString Recorder::Continue(int fd, const QString& path, Rename rename) {
    if (!Recording()) return Start(fd, path, std::move(rename));
    // A next file that never got an entry is finished as it is, with its header.
    if (next_.fd >= 0 && !StartNext(next_.asked)) return Start(fd, path, std::move(rename));
    writer_->RequestStop();
    retired_.push_back({std::move(writer_), path_, generation_});
    ++generation_;
    next_ = {fd, path, std::move(rename), std::chrono::steady_clock::now()};
    path_ = path;
    bytes_ = 0;
    return {};
}

bool Recorder::StartNext(std::chrono::steady_clock::time_point origin) {
    if (next_.fd < 0) return true;
    NextFile next = std::move(next_);
    next_ = {};
    continued_ = true;
    const QString error = StartWriter(next.fd, next.path, next.rename, origin);
    if (error.isEmpty()) return true;
    emit Stopped(error);  // StartWriter said why on stderr
    return false;
}

QString Recorder::StartWriter(int fd, const QString& path, const Rename& rename,
                              std::chrono::steady_clock::time_point origin) {
    lastRow_.reset();
    RecordingHeader header = replayed_ ? HeaderOfReplay(*replayed_, WallClockAt(origin))
                                       : HeaderStartedAt(WallClockAt(origin));
    header.notes = notes_;
    start_ = origin;
    path_ = path;
    ending_ = false;
    const unsigned generation = ++generation_;
    std::string error;
    RecordWriter::Options options;
    options.renameFrom = rename.from;
    options.renameTo = rename.to;
    options.syncInterval = syncInterval_;
    const std::string headerText = FormatHeader(header);
    bytes_ = headerText.size();
    writer_ = RecordWriter::Start(
        fd, headerText,
        [this, generation](const std::string& reason) {
            // On the writer's thread: only a queued call reaches the GUI thread. It is dropped
            // if this object is gone by then. The text becomes a QString there, so that no
            // buffer of Qt's is made on one thread and freed on another.
            QMetaObject::invokeMethod(
                this,
                [this, generation, reason] {
                    std::unique_lock<std::recursive_mutex> lock;
                    if (guard_) lock = std::unique_lock(*guard_);
                    WriterFinished(generation, QString::fromStdString(reason));
                },
                Qt::QueuedConnection);
        },
        options, error);
    if (!writer_) {
        const QString reason = QString::fromStdString(error);
        process::Say(
            qPrintable(QCoreApplication::translate("recording::Recorder", "cannot record to %1: %2")
                           .arg(path, reason)));
        return reason;
    }
    emit Started(path_);
    return {};
}

void Recorder::Stop() {
    if (!Recording()) return;
    if (!StartNext(next_.asked)) return;
    ending_ = true;
    writer_->RequestStop();
}

void Recorder::Finish() {
    FinishWriter(draining_, drainingPath_);
    FinishRetired();
    if (next_.fd >= 0 && !ending_) StartNext(next_.asked);
    if (!writer_) return;
    ending_ = true;
    writer_->Finish();
    const QString reason = QString::fromStdString(writer_->FinalReason());
    // The writer's queued call is still on its way; it will find nothing to do.
    writer_.reset();
    ++generation_;
    ending_ = false;
    Report(reason);
}

void Recorder::Report(const QString& reason) {
    if (!reason.isEmpty()) SayStopped(path_, reason);
    emit FileFinished(path_, reason);
    emit Stopped(reason);
}

std::int64_t Recorder::MicrosSinceStart(std::chrono::steady_clock::time_point t) const {
    return std::chrono::duration_cast<std::chrono::microseconds>(t - start_).count();
}

void Recorder::Add(const Entry& entry) {
    if (countBytes_) {
        lineScratch_.clear();
        AppendEntry(lineScratch_, entry);
        bytes_ += lineScratch_.size();
    }
    if (tap_) {
        tap_(entry, sourceTimed_ ? std::nullopt
                                 : std::optional<std::chrono::steady_clock::time_point>(start_));
    }
    if (writer_->Add(entry)) return;
    ending_ = true;
    const std::string overflow = writer_->OverflowReason();
    if (overflow.empty()) return;  // it failed or was stopped: its own end says why
    // A reader that stopped taking anything may never let the writer end: the recording ends
    // now, and the writer empties its buffer into the file for as long as the file takes it.
    writer_->RequestStop();
    draining_ = std::move(writer_);
    drainingPath_ = path_;
    ++generation_;
    ending_ = false;
    Report(QString::fromStdString(overflow));
}

void Recorder::OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                        const hid::ReportInfo& info) {
    if (!Recording()) return;
    if (!StartNext(info.arrival)) return;
    // Reports queued before the start belong to no recording; in a file that follows another
    // they are its first rows.
    if (info.arrival < start_ && !continued_) return;
    Entry entry;
    std::chrono::steady_clock::time_point time = info.arrival;
    const bool timed = info.sourceMicros.has_value();
    const std::int64_t rowMicros = timed ? *info.sourceMicros : MicrosSinceStart(info.arrival);
    std::optional<hid::SourceJump> jump = info.jumpBefore;
    // A replay opened or closed while recording: the rows change clocks, which reads as a jump.
    if (!jump && lastRow_ && lastRow_->timed != timed) {
        jump = hid::SourceJump{lastRow_->micros, rowMicros};
    }
    lastRow_ = RowClock{timed, rowMicros};
    if (jump) {
        entry.kind = Entry::Kind::Jump;
        entry.micros = jump->from;
        entry.to = jump->to;
        Add(entry);
        if (!writer_ || ending_) return;
        entry.to = 0;
    }
    if (timed) {
        // A replayed report keeps the file's time, so that the rows are the file's at every
        // speed; a pause stops that clock, so it is no silence.
        if (!sourceTimed_ || jump) gaps_.Restart();
        sourceTimed_ = true;
        lastSourceMicros_ = *info.sourceMicros;
        entry.micros = *info.sourceMicros;
        time = std::chrono::steady_clock::time_point(std::chrono::microseconds(entry.micros));
    } else {
        if (sourceTimed_) gaps_.Restart();
        sourceTimed_ = false;
        entry.micros = MicrosSinceStart(info.arrival);
    }
    if (info.droppedBefore != 0) {
        entry.kind = Entry::Kind::Dropped;
        entry.count = info.droppedBefore;
        Add(entry);
        if (!writer_ || ending_) return;
    }
    if (const auto silence = gaps_.Arrived(time)) {
        entry.kind = Entry::Kind::Silence;
        entry.count = silence->micros;
        entry.interval = silence->interval;
        Add(entry);
        if (!writer_ || ending_) return;
    }
    entry.kind = Entry::Kind::Report;
    entry.count = 0;
    entry.interval = 0;
    std::copy(report.begin() + 1, report.end(), entry.levels.begin());
    Add(entry);
}

void Recorder::AddMark(Entry::Kind kind, std::chrono::steady_clock::time_point when,
                       std::uint64_t count, std::optional<std::int64_t> sourceMicros) {
    if (!Recording() || !StartNext(when)) return;
    Entry entry;
    entry.kind = kind;
    // A replayed board's plug and unplug are at the file's time of them; the moments the
    // library saw them are not the file's. A board plugged in before the recording began is
    // told at its start.
    entry.micros = sourceMicros   ? *sourceMicros
                   : sourceTimed_ ? lastSourceMicros_
                                  : std::max<std::int64_t>(MicrosSinceStart(when), 0);
    entry.count = count;
    Add(entry);
}

void Recorder::AddTrigger(std::chrono::steady_clock::time_point when,
                          std::optional<std::int64_t> sourceMicros, const TriggerMark& mark) {
    if (!Recording() || !StartNext(when)) return;
    const std::int64_t micros = sourceMicros   ? *sourceMicros
                                : sourceTimed_ ? lastSourceMicros_
                                               : std::max<std::int64_t>(MicrosSinceStart(when), 0);
    Add(TriggerEntry(micros, mark));
}

void Recorder::OnBoardPlugged(std::chrono::steady_clock::time_point when,
                              std::optional<std::int64_t> sourceMicros) {
    gaps_.Restart();
    AddMark(Entry::Kind::Plugged, when, 0, sourceMicros);
}

void Recorder::OnBoardUnplugged(std::chrono::steady_clock::time_point when,
                                std::optional<std::int64_t> sourceMicros) {
    gaps_.Restart();
    AddMark(Entry::Kind::Unplugged, when, 0, sourceMicros);
}

void Recorder::OnReportsUnread(std::uint64_t count, std::chrono::steady_clock::time_point when) {
    AddMark(Entry::Kind::Unread, when, count);
}

void Recorder::WriterFinished(unsigned generation, const QString& reason) {
    for (auto it = retired_.begin(); it != retired_.end(); ++it) {
        if (it->generation != generation) continue;
        const QString path = it->path;
        retired_.erase(it);  // the thread has closed the file; this only joins it
        if (!reason.isEmpty()) SayStopped(path, reason);
        emit FileFinished(path, reason);
        return;
    }
    if (generation != generation_ || !writer_) return;
    writer_.reset();  // the thread has closed the file; this only joins it
    ending_ = false;
    Report(reason);
}

}  // namespace recording
