// SPDX-License-Identifier: GPL-3.0-or-later
// A recording of every input report the program reads, from Start until Stop: the handlers
// tell it of each report (ReportObserver) on the GUI thread, it hands them to a RecordWriter
// and hears back, as a queued call, when the writer has stopped and why.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "device_handlers.h"
#include "gap_watch.h"
#include "record_writer.h"

class QDateTime;

namespace recording {

// The program's header for a recording that starts at `start` (wall clock).
RecordingHeader HeaderStartedAt(const QDateTime& start);

class Recorder final : public QObject, public ReportObserver {
    Q_OBJECT
  public:
    explicit Recorder(QObject* parent = nullptr);
    ~Recorder() override;  // Finish

    // Starts a recording into `fd` (taken over; from OpenRecordFile); `path` names it in
    // messages. A recording still running is finished first. Returns an empty text, or why the
    // recording could not start (no thread for the writer), with `fd` closed and one line on
    // stderr.
    QString Start(int fd, const QString& path);
    // Ends the recording without waiting for the disk; Stopped follows with an empty reason.
    void Stop();
    // Ends it, waits until everything is written and the file closed (the window's Unload).
    void Finish();

    // Comment lines the next recording's header carries (each without "# "), e.g. the channels'
    // calibration; a recording running keeps those it started with.
    void SetHeaderNotes(std::vector<std::string> notes) { notes_ = std::move(notes); }

    bool Recording() const { return writer_ != nullptr && !ending_; }
    const QString& Path() const { return path_; }

    void OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                  const hid::ReportInfo& info) override;
    void OnBoardPlugged(std::chrono::steady_clock::time_point when) override;
    void OnBoardUnplugged(std::chrono::steady_clock::time_point when) override;
    void OnReportsUnread(std::uint64_t count, std::chrono::steady_clock::time_point when) override;

  signals:
    void Started(const QString& path);
    // The recording has ended. `reason` is empty when it was asked to end, else why it stopped
    // (also printed as one line on stderr). Its file is closed by then, except after a full
    // buffer, which is told at once while the writer empties what it holds into the file.
    void Stopped(const QString& reason);

  private:
    void Add(const Entry& entry);
    // A comment entry at `when`, no earlier than the start.
    void AddMark(Entry::Kind kind, std::chrono::steady_clock::time_point when,
                 std::uint64_t count = 0);
    void WriterFinished(unsigned generation, const QString& reason);
    // Waits (bounded) for a writer that was told to end.
    static void FinishWriter(std::unique_ptr<RecordWriter>& writer, const QString& path);
    void Report(const QString& reason);  // stderr line and Stopped
    std::int64_t MicrosSinceStart(std::chrono::steady_clock::time_point t) const;

    std::unique_ptr<RecordWriter> writer_;
    // A writer whose buffer overflowed, still emptying it into its file after the recording
    // was told to have stopped; finished before the next one starts.
    std::unique_ptr<RecordWriter> draining_;
    QString drainingPath_;
    GapWatch gaps_;
    bool ending_ = false;  // Stop was asked or Add was refused; Stopped is on its way
    unsigned generation_ = 0;
    QString path_;
    std::vector<std::string> notes_;
    std::chrono::steady_clock::time_point start_{};
};

}  // namespace recording
