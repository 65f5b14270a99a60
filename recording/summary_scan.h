// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a whole recording into its summary (recording/file_summary.h) on threads of its own,
// for a view of the whole file: the body is split at line ends into pieces, each read by
// recording::RecordingReader on one of up to `threads` threads, and the pieces are joined in
// the file's order, so that the summary is the one a single reader from the start makes, for
// any number of threads and any split.
//
// Why that holds: a reader's verdict on a row depends only on the last good row's time and the
// lines after it (recording_reader.h). A piece starts with that state guessed from the lines
// just before it; once the piece before it is read, the guess is checked against where that one
// ended, and a piece whose guess was wrong (a bad row or a jump right at the split) is read
// again from the true state. Only a file whose every split falls there costs a second read.
//
// A file that is followed (`follow`) goes on being read as it grows, every pollMillis: a row
// is summarised once the file holds kLookAheadLines complete lines after it (its verdict can
// no longer change), so the newest 64 lines wait for the ones after them, and the last line
// is never taken half-written; when the file is no longer at its name (the logger renames its
// `.partial` once complete) the rest is read to its end. Whether followed or not, the file is
// watched: cut short (smaller than what was read) or replaced (its name now another file's),
// which the progress says; what was summarised stays as it was.
//
// Threads: made on the caller's thread; the scan runs on threads of its own named
// "pel-view-scan" (one more than the readers, which joins and watches); `progress` is called
// on that thread (the window posts it to itself). Store() may be read by any thread under its
// lock. Stop() (or the destructor) ends every thread within one read of a buffer
// (RecordingReader::kBufferSize) and one poll. A failure leaves the summary as far as it got
// and says why in the progress's `error`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recording/file_summary.h"
#include "recording/recording_reader.h"

namespace recording {

// The summary shared between the scan and its readers.
class SummaryStore {
  public:
    // `fn(const FileSummary&)` under the lock.
    template <typename Fn>
    auto Read(Fn&& fn) const {
        std::lock_guard lock(mutex_);
        return fn(summary_);
    }

  private:
    friend class SummaryScan;
    mutable std::mutex mutex_;
    FileSummary summary_;
};

struct ScanProgress {
    std::uint64_t bytesRead = 0;   // of the body, summarised in order from its start
    std::uint64_t bytesTotal = 0;  // the body's bytes, as the file is now
    std::uint64_t rows = 0;
    bool complete = false;   // all of the file, as it was, is in (followed: up to its end)
    bool following = false;  // rows are still added as the file grows
    enum class Change : std::uint8_t { None, CutShort, Replaced, Gone };
    Change change = Change::None;  // what became of the file since it was opened
    std::string error;             // a read failed: why (the summary stays as far as it got)
};

struct ScanOptions {
    int threads = 0;  // 0: as many as the machine has cores, up to kMaxThreads
    static constexpr int kMaxThreads = 8;
    bool follow = false;
    int pollMillis = 200;
    // Pieces a thread's share is cut into, so that the summary grows from the start in steps.
    int piecesPerThread = 4;
    // For tests: where the pieces start (byte offsets, each moved to the next line start);
    // empty: even shares of the body.
    std::vector<std::uint64_t> splits;
    std::function<void(const ScanProgress&)> progress;
};

class SummaryScan {
  public:
    // Opens `path` (RecordingFile::Open's errors) and starts reading.
    SummaryScan(const std::string& path, ScanOptions options);
    ~SummaryScan();
    SummaryScan(const SummaryScan&) = delete;
    SummaryScan& operator=(const SummaryScan&) = delete;

    // Empty when the file opened and the scan runs.
    const std::string& Error() const { return file_.Error(); }
    const RecordingFile& File() const { return file_; }
    const SummaryStore& Store() const { return store_; }
    // The last progress said.
    ScanProgress Progress() const;
    // Waits until the file as it was is in (or the scan failed, or stopped).
    void WaitComplete() const;
    void Stop();

    // The pieces read a second time because their guess was wrong (for tests).
    int Redone() const { return redone_.load(); }

  private:
    struct Piece;
    void Run();
    void ReadPiece(Piece& piece, bool redo);
    void Follow(Position at, std::uint64_t lineShift);
    bool Take(RecordingReader& reader, Position& at, std::uint64_t end, SummaryPart& part,
              bool locked);
    void Publish(ScanProgress progress);
    bool Wait(int millis);  // false once stopped

    RecordingFile file_;
    std::string path_;
    ScanOptions options_;
    SummaryStore store_;
    std::atomic<bool> stop_{false};
    std::atomic<int> redone_{0};
    mutable std::mutex stateMutex_;
    mutable std::condition_variable changed_;
    ScanProgress progress_;
    bool done_ = false;  // complete, failed or stopped
    std::thread thread_;
};

// The first line start at or after `offset` (after the first '\n' at or after offset - 1),
// looking no further than `limit` bytes; none (the file's size) when there is none.
std::uint64_t NextLineStart(int fd, std::uint64_t offset, std::uint64_t size, std::uint64_t limit);

}  // namespace recording
