// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder.h"

#include <QDateTime>
#include <QMetaObject>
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
    if (!writer_) return;
    writer_->Finish();
    if (!writer_->FinalReason().empty()) {
        PrintStopped(path_, QString::fromStdString(writer_->FinalReason()));
    }
}

void Recorder::Start(int fd, const QString& path) {
    Finish();
    const RecordingHeader header = HeaderStartedAt(QDateTime::currentDateTime());
    start_ = std::chrono::steady_clock::now();
    path_ = path;
    ending_ = false;
    const unsigned generation = ++generation_;
    writer_ = std::make_unique<RecordWriter>(
        fd, FormatHeader(header), [this, generation](const std::string& reason) {
            // On the writer's thread: only a queued call reaches the GUI thread. It is dropped
            // if this object is gone by then.
            QMetaObject::invokeMethod(
                this,
                [this, generation, text = QString::fromStdString(reason)] {
                    WriterFinished(generation, text);
                },
                Qt::QueuedConnection);
        });
    emit Started(path_);
}

void Recorder::Stop() {
    if (!writer_ || ending_) return;
    ending_ = true;
    writer_->RequestStop();
}

void Recorder::Finish() {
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

void Recorder::Add(Entry::Kind kind, std::int64_t micros, std::uint64_t count) {
    Entry entry;
    entry.kind = kind;
    entry.micros = micros;
    entry.count = count;
    if (!writer_->Add(entry)) ending_ = true;
}

void Recorder::OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                        const hid::ReportInfo& info) {
    if (!writer_ || ending_) return;
    // Reports queued before the start belong to no recording.
    if (info.arrival < start_) return;
    const std::int64_t micros = MicrosSinceStart(info.arrival);
    if (info.droppedBefore != 0) {
        Add(Entry::Kind::Dropped, micros, info.droppedBefore);
        if (ending_) return;
    }
    Entry entry;
    entry.kind = Entry::Kind::Report;
    entry.micros = micros;
    std::copy(report.begin() + 1, report.end(), entry.levels.begin());
    if (!writer_->Add(entry)) ending_ = true;
}

void Recorder::OnBoardPlugged() {
    if (!writer_ || ending_) return;
    Add(Entry::Kind::Plugged, MicrosSinceStart(std::chrono::steady_clock::now()), 0);
}

void Recorder::OnBoardUnplugged() {
    if (!writer_ || ending_) return;
    Add(Entry::Kind::Unplugged, MicrosSinceStart(std::chrono::steady_clock::now()), 0);
}

void Recorder::WriterFinished(unsigned generation, const QString& reason) {
    if (generation != generation_ || !writer_) return;
    writer_.reset();  // the thread has closed the file; this only joins it
    ending_ = false;
    Report(reason);
}

}  // namespace recording
