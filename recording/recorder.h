// SPDX-License-Identifier: GPL-3.0-or-later
// A recording of every input report the program reads, from Start until Stop: the handlers
// tell it of each report (ReportObserver) on the GUI thread, it hands them to a RecordWriter
// and hears back, as a queued call, when the writer has stopped and why. A recording can move
// on to a new file between two reports (Continue), as the logger's rotation does.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/device_handlers.h"
#include "recording/gap_watch.h"
#include "recording/record_writer.h"

class QDateTime;

namespace recording {

// The program's header for a recording that starts at `start` (wall clock).
RecordingHeader HeaderStartedAt(const QDateTime& start);

// The file a replay plays, as a recording of the replay names it.
struct ReplayedFile {
    std::string name;       // as the window shows it
    std::string startedAt;  // its `# started:` line's time as written; empty when it has none
};
// The header of a file made from a replay of `replayed`: its start and its name, so that its
// rows, which keep the file's times, read as the file's.
RecordingHeader HeaderOfReplay(const ReplayedFile& replayed, const QDateTime& fallbackStart);

class Recorder final : public QObject, public acquisition::ReportObserver {
    Q_OBJECT
  public:
    explicit Recorder(QObject* parent = nullptr);
    ~Recorder() override;  // Finish

    // Starts a recording into `fd` (taken over; from OpenRecordFile); `path` names it in
    // messages. A recording still running is finished first. Returns an empty text, or why the
    // recording could not start (no thread for the writer), with `fd` closed and one line on
    // stderr. With `rename`, the file is renamed once it is synced and closed
    // (RecordWriter::Options::renameFrom and renameTo).
    struct Rename {
        std::string from;  // the names' bytes
        std::string to;
    };
    // `origin`, when given, is the moment the recording counts from, earlier than now: reports
    // that arrived since then are its rows (the logger's first file starts when the board came).
    QString Start(int fd, const QString& path, Rename rename = {},
                  std::chrono::steady_clock::time_point origin = {});
    // Moves a running recording to the file `fd` between two reports: the current file is
    // finished in the background (FileFinished follows), and the next entry (a report, a mark,
    // a plug) is the first of the new file. Its comment lines give that entry's wall-clock time
    // as the start and its rows count from it, so the file is complete in itself and no report
    // is lost or written twice. Nothing running: as Start.
    QString Continue(int fd, const QString& path, Rename rename = {});
    // Ends the recording without waiting for the disk; Stopped follows with an empty reason.
    void Stop();
    // Ends it, waits until everything is written and the file closed (the window's Unload).
    void Finish();

    // Comment lines the next recording's header carries (each without "# "), e.g. the channels'
    // calibration; a recording running keeps those it started with.
    void SetHeaderNotes(std::vector<std::string> notes) { notes_ = std::move(notes); }

    // While a replay plays (the reports carry the file's times, hid::ReportInfo::sourceMicros):
    // the file, which the recordings started from now on name in their head. None: a board.
    void SetReplayedFile(std::optional<ReplayedFile> replayed) {
        if (!replayed) sourceTimed_ = false;
        replayed_ = std::move(replayed);
    }
    const std::optional<ReplayedFile>& Replayed() const { return replayed_; }

    bool Recording() const { return (writer_ != nullptr || next_.fd >= 0) && !ending_; }
    const QString& Path() const { return path_; }
    // The moment its times count from (the last Start).
    std::chrono::steady_clock::time_point StartTime() const { return start_; }

    // The files started from now on are also synced this often while written (0: at the end
    // only; RecordWriter::Options::syncInterval).
    void SyncEvery(std::chrono::milliseconds interval) { syncInterval_ = interval; }

    // From now on counts what goes to each file (its header and every line) in BytesInFile().
    void CountBytes(bool on) { countBytes_ = on; }
    std::uint64_t BytesInFile() const { return bytes_; }

    // What is said when a file of the recording stops with a failure (`reason`): by default one
    // line on stderr.
    using StopMessageFn = std::function<void(const QString& path, const QString& reason)>;
    void SetStopMessage(StopMessageFn message) { stopMessage_ = std::move(message); }

    // For a recorder called from more than one thread (the logger's reports on the HID
    // library's reader): the caller holds `guard` around every call, and the recorder takes it
    // for its own queued work, a writer's end. Signals are then emitted on the calling thread.
    void SetGuard(std::recursive_mutex* guard) { guard_ = guard; }

    // Told every entry as it goes to the file, on the thread that adds it (under the guard), so
    // it must not wait: the logger's publisher. `start` is the moment the entry's micros count
    // from, or none when they are the source's own (a replay's file times).
    using EntryTap = std::function<void(
        const Entry& entry, std::optional<std::chrono::steady_clock::time_point> start)>;
    void SetEntryTap(EntryTap tap) { tap_ = std::move(tap); }

    // A level trigger's crossing (trigger/trigger.h) as a comment line, `# <time> trigger on A
    // rising through 127.500`, while recording; nothing when no recording runs. `when` is the
    // crossing's moment on the monotonic clock (between two reports' arrivals); while a replay
    // plays, `sourceMicros` is its time by the file's clock instead, as the rows have. On the
    // thread that feeds the recorder its reports, after the report that made the trigger count:
    // the line then follows that report's row (its time can be a little earlier than the row's).
    void AddTrigger(std::chrono::steady_clock::time_point when,
                    std::optional<std::int64_t> sourceMicros, const TriggerMark& mark);

    void OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                  const hid::ReportInfo& info) override;
    void OnBoardPlugged(std::chrono::steady_clock::time_point when,
                        std::optional<std::int64_t> sourceMicros) override;
    void OnBoardUnplugged(std::chrono::steady_clock::time_point when,
                          std::optional<std::int64_t> sourceMicros) override;
    void OnReportsUnread(std::uint64_t count, std::chrono::steady_clock::time_point when) override;

  signals:
    void Started(const QString& path);
    // The recording has ended. `reason` is empty when it was asked to end, else why it stopped
    // (also printed as one line on stderr). Its file is closed by then, except after a full
    // buffer, which is told at once while the writer empties what it holds into the file.
    void Stopped(const QString& reason);
    // A file of the recording (`path` as given to Start or Continue) is closed, and renamed if
    // it was to be. `reason` as for Stopped. Also for the files Continue left to finish.
    void FileFinished(const QString& path, const QString& reason);

  private:
    // A file for the recording that starts with the next entry (Continue).
    struct NextFile {
        int fd = -1;
        QString path;
        Rename rename;
        std::chrono::steady_clock::time_point asked{};  // when Continue was called
    };
    // A writer that Continue left to finish its file.
    struct Retired {
        std::unique_ptr<RecordWriter> writer;
        QString path;
        unsigned generation = 0;
    };

    // Starts the writer of a file whose rows count from `origin`.
    QString StartWriter(int fd, const QString& path, const Rename& rename,
                        std::chrono::steady_clock::time_point origin);
    // Starts the next file, if one waits, at `origin`; false (and Stopped) when its writer
    // would not start.
    bool StartNext(std::chrono::steady_clock::time_point origin);
    void Add(const Entry& entry);
    // A comment entry at `when`, no earlier than the start.
    void AddMark(Entry::Kind kind, std::chrono::steady_clock::time_point when,
                 std::uint64_t count = 0, std::optional<std::int64_t> sourceMicros = std::nullopt);
    void WriterFinished(unsigned generation, const QString& reason);
    // Waits (bounded) for a writer that was told to end.
    void FinishWriter(std::unique_ptr<RecordWriter>& writer, const QString& path);
    void FinishRetired();
    void Report(const QString& reason);  // stderr line, FileFinished and Stopped
    void SayStopped(const QString& path, const QString& reason) const;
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
    bool continued_ = false;  // the file follows another of the same recording
    NextFile next_;
    std::vector<Retired> retired_;
    std::chrono::milliseconds syncInterval_{0};
    bool countBytes_ = false;
    std::uint64_t bytes_ = 0;
    std::string lineScratch_;  // one entry's line, to count it
    StopMessageFn stopMessage_;
    std::optional<ReplayedFile> replayed_;
    // The last report carried its source's time (a replay): the marks go at that time, since
    // the moments the library saw the board come and go are not the file's.
    bool sourceTimed_ = false;
    std::int64_t lastSourceMicros_ = 0;
    // The last row of the file: by which clock, and its time.
    struct RowClock {
        bool timed = false;
        std::int64_t micros = 0;
    };
    std::optional<RowClock> lastRow_;
    std::recursive_mutex* guard_ = nullptr;
    EntryTap tap_;
};

}  // namespace recording
