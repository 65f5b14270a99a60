// SPDX-License-Identifier: GPL-3.0-or-later
// A recording's lines as the recording reader hands them over (recording_reader.h), read on
// several threads: the body is cut into pieces of about kPieceBytes at line starts, worker
// threads read the pieces ahead of the caller, each with a reader of its own, and the caller
// takes their lines in file order. Parsing is what an export spends its time on (about 80 %
// of it, measured with perf), and the pieces spread it over the cores.
//
// Whether a row is good depends on the last good row before it, which a worker does not know
// at its piece's start: it reads the line before its piece and goes on from the state that
// line leaves (the usual case: that row). When the caller reaches the piece it compares that
// state with the one the lines before really left; where they differ (the line before was bad,
// a jump, a mark) the piece is read again on the caller's thread from the right state, so the
// lines handed over, their numbers and Here() are those of one reader reading the whole file.
//
// Memory is bounded by the pieces read ahead (four more than the threads, each at most kPieceLines
// lines kept, the rest of a piece with more read by the caller), whatever the file's size.
// With one thread it is a plain RecordingReader, with no thread of its own.
//
// Threads: owned by one thread (the exporting one), like a RecordingReader; the workers
// ("pel-export-rd") end with it. A read error or a stop is handed over as the reader does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recording/recording_reader.h"

namespace sigrok_export {

// Bytes of recording in a piece: some 13 000 rows, about 1 ms of one core's parsing. Pieces of
// 1 MiB were no faster on the 8-hour file and took 29 MB more (bench/RESULTS.md).
inline constexpr std::size_t kPieceBytes = 512u << 10;

// Threads an export reads with unless told: the cores, at most 8.
unsigned DefaultReadThreads();

struct Piece;

class PieceReader {
  public:
    // Reads `file`'s body from its first line. `file` must be Ok and outlive the reader.
    PieceReader(const recording::RecordingFile& file, unsigned threads,
                std::size_t pieceBytes = kPieceBytes);
    ~PieceReader();
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;

    // As RecordingReader's.
    bool Next(recording::Line& line);
    void Seek(const recording::Position& at);
    const recording::Position& Here() const;
    void StopWhen(const std::atomic<bool>* stop);
    bool Stopped() const;
    const std::string& ReadError() const;

  private:
    bool Fetch(recording::Line& line, recording::Position& after);
    bool Advance();  // on to the next piece, checked; false when the lines end
    bool Wait(const std::shared_ptr<Piece>& piece);
    void Restart(const recording::Position& at);
    void Schedule();  // under mutex_
    void Abandon();   // under mutex_
    void Work();
    std::uint64_t LineStartFrom(std::uint64_t offset) const;
    std::uint64_t NewlinesBetween(std::uint64_t from, std::uint64_t to) const;

    int fd_;
    std::uint64_t body_;
    std::uint64_t size_;
    std::size_t pieceBytes_;
    std::size_t window_;
    const std::atomic<bool>* stop_ = nullptr;
    recording::RecordingReader inline_;  // the whole file with one thread, else what is read again
    bool plain_;

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<Piece>> ahead_;  // in file order; the front is the one being read
    std::uint64_t nextStart_ = 0;
    bool scheduledAll_ = false;
    bool quit_ = false;
    std::vector<std::thread> workers_;

    enum class Mode { Start, Items, Inline, End };
    Mode mode_ = Mode::Start;
    std::shared_ptr<Piece> current_;
    std::size_t index_ = 0;
    std::uint64_t lineBase_ = 0;  // added to the piece's line numbers
    std::uint64_t inlineEnd_ = 0;
    recording::Position at_;    // after the last line fetched
    recording::Position here_;  // after the last line handed over
    std::optional<recording::Line> peeked_;
    recording::Position peekedAfter_;
    bool stopped_ = false;
    std::string readError_;
};

}  // namespace sigrok_export
