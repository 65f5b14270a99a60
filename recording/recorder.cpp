// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder.h"

#include <QDateTime>
#include <QMetaObject>
#include <algorithm>
#include <cstdio>

namespace recording {

namespace {

void PrintStopped(const QString& path, const QString& reason) {
    std::fprintf(stderr, "pelidron: recording to %s stopped: %s; the rows before are kept\n",
                 qPrintable(path), qPrintable(reason));
}
}  // namespace

RecordingHeader HeaderStartedAt(const QDateTime& start) {
    RecordingHeader header;
    header.program = "pelidron";
    header.version = PELIDRON_VERSION;
    header.vendorId = DeviceVendorID;
    header.productId = DeviceProductID;
    // With an explicit offset Qt writes it (or Z for UTC); in local time it would leave it out.
    header.startedAt =
        start.toOffsetFromUtc(start.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
    return header;
}

Recorder::Recorder(QObject* parent) : QObject(parent) {}

Recorder::~Recorder() {
    // As Finish, but nobody is left to hear Stopped.
    FinishWriter(draining_, drainingPath_);
    if (!writer_) return;
    writer_->Finish();
    if (!writer_->FinalReason().empty()) {
        PrintStopped(path_, QString::fromStdString(writer_->FinalReason()));
    }
}

void Recorder::FinishWriter(std::unique_ptr<RecordWriter>& writer, const QString& path) {
    if (!writer) return;
    writer->Finish();
    // Its end was told already; only a writer that had to be left behind says more.
    const std::string& reason = writer->FinalReason();
    if (reason.rfind("the file did not finish", 0) == 0) {
        PrintStopped(path, QString::fromStdString(reason));
    }
    writer.reset();
}

QString Recorder::Start(int fd, const QString& path) {
    Finish();
    FinishWriter(draining_, drainingPath_);
    RecordingHeader header = HeaderStartedAt(QDateTime::currentDateTime());
    header.notes = notes_;
    start_ = std::chrono::steady_clock::now();
    path_ = path;
    ending_ = false;
    gaps_.Restart();
    const unsigned generation = ++generation_;
    std::string error;
    writer_ = RecordWriter::Start(
        fd, FormatHeader(header),
        [this, generation](const std::string& reason) {
            // On the writer's thread: only a queued call reaches the GUI thread. It is dropped
            // if this object is gone by then.
            QMetaObject::invokeMethod(
                this,
                [this, generation, text = QString::fromStdString(reason)] {
                    WriterFinished(generation, text);
                },
                Qt::QueuedConnection);
        },
        error);
    if (!writer_) {
        const QString reason = QString::fromStdString(error);
        std::fprintf(stderr, "pelidron: cannot record to %s: %s\n", qPrintable(path),
                     qPrintable(reason));
        return reason;
    }
    emit Started(path_);
    return {};
}

void Recorder::Stop() {
    if (!writer_ || ending_) return;
    ending_ = true;
    writer_->RequestStop();
}

void Recorder::Finish() {
    FinishWriter(draining_, drainingPath_);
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
    if (!reason.isEmpty()) PrintStopped(path_, reason);
    emit Stopped(reason);
}

std::int64_t Recorder::MicrosSinceStart(std::chrono::steady_clock::time_point t) const {
    return std::chrono::duration_cast<std::chrono::microseconds>(t - start_).count();
}

void Recorder::Add(const Entry& entry) {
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
    if (!writer_ || ending_) return;
    // Reports queued before the start belong to no recording.
    if (info.arrival < start_) return;
    Entry entry;
    entry.micros = MicrosSinceStart(info.arrival);
    if (info.droppedBefore != 0) {
        entry.kind = Entry::Kind::Dropped;
        entry.count = info.droppedBefore;
        Add(entry);
        if (!writer_ || ending_) return;
    }
    if (const auto silence = gaps_.Arrived(info.arrival)) {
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
                       std::uint64_t count) {
    if (!writer_ || ending_) return;
    Entry entry;
    entry.kind = kind;
    // A board plugged in before the recording began is told at its start.
    entry.micros = std::max<std::int64_t>(MicrosSinceStart(when), 0);
    entry.count = count;
    Add(entry);
}

void Recorder::OnBoardPlugged(std::chrono::steady_clock::time_point when) {
    gaps_.Restart();
    AddMark(Entry::Kind::Plugged, when);
}

void Recorder::OnBoardUnplugged(std::chrono::steady_clock::time_point when) {
    gaps_.Restart();
    AddMark(Entry::Kind::Unplugged, when);
}

void Recorder::OnReportsUnread(std::uint64_t count, std::chrono::steady_clock::time_point when) {
    AddMark(Entry::Kind::Unread, when, count);
}

void Recorder::WriterFinished(unsigned generation, const QString& reason) {
    if (generation != generation_ || !writer_) return;
    writer_.reset();  // the thread has closed the file; this only joins it
    ending_ = false;
    Report(reason);
}

}  // namespace recording
