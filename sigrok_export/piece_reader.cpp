// SPDX-License-Identifier: GPL-3.0-or-later
#include "sigrok_export/piece_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "process/thread_name.h"
#include "sigrok_export/piece.h"

namespace sigrok_export {

using recording::Line;
using recording::Position;
using recording::RecordingFile;
using recording::RecordingReader;

namespace {

// A seek this far ahead at most reads on to it rather than starting the pieces again.
constexpr std::uint64_t kSkipBytes = 16u << 20;

// Whether lines judged after `a` would be judged the same after `b`. Offset and line number play
// no part, and the last time counts only if there is a row: {no row, 5} equals {no row, 9}.
bool SameState(const Position& a, const Position& b) {
    return a.hasRow == b.hasRow && (!a.hasRow || a.lastRowMicros == b.lastRowMicros);
}

}  // namespace

unsigned DefaultReadThreads() {
    // hardware_concurrency() may give 0 when the count is unknown; that becomes 1, which reads
    // without threads. 16 cores give 8.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// With one thread or none, each call goes straight to `inline_` and no piece is made. Otherwise
// the window holds four pieces more than there are workers (8 threads: 12 pieces), so workers can
// go on while the caller uses up the front one.
PieceReader::PieceReader(const RecordingFile& file, unsigned threads, std::size_t pieceBytes)
    : fd_(file.Descriptor()),
      body_(file.Head().bodyOffset),
      size_(file.Size()),
      pieceBytes_(std::max<std::size_t>(pieceBytes, 1)),
      window_(std::max(threads, 1u) + 4),
      inline_(file),
      plain_(threads <= 1),
      at_(file.BodyStart()),
      here_(file.BodyStart()) {
    if (plain_) return;
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
    nextStart_ = here_.offset;
}

PieceReader::~PieceReader() {
    {
        // Set under the mutex, so that a worker between testing `quit_` and going to sleep cannot
        // miss the wake-up. Abandon ends the reads under way, which keeps the joins short.
        std::lock_guard lock(mutex_);
        quit_ = true;
        Abandon();
    }
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

// To be called before the first Next or Seek: workers read this pointer outside the mutex, and no
// piece is scheduled until then.
void PieceReader::StopWhen(const std::atomic<bool>* stop) {
    stop_ = stop;
    inline_.StopWhen(stop);
}

bool PieceReader::Stopped() const {
    return plain_ ? inline_.Stopped() : stopped_;
}

const std::string& PieceReader::ReadError() const {
    return plain_ ? inline_.ReadError() : readError_;
}

// The position after the last line handed out. `at_` may be further on, when Seek has fetched a
// line that Next has not given yet.
const Position& PieceReader::Here() const {
    return plain_ ? inline_.Here() : here_;
}

void PieceReader::Work() {
    process::NameThisThread("export-rd");
    std::unique_lock lock(mutex_);
    for (;;) {
        // A shared pointer, so the piece outlives its removal from `ahead_` by Abandon while this
        // worker is still filling it.
        std::shared_ptr<Piece> piece;
        work_.wait(lock, [&] {
            if (quit_) return true;
            for (const auto& p : ahead_) {
                if (!p->claimed) {
                    piece = p;
                    return true;
                }
            }
            return false;
        });
        if (quit_) return;
        // Claimed before the mutex is released, so no two workers take the same piece. The search
        // runs from the front, so the piece the caller needs soonest goes first.
        piece->claimed = true;
        lock.unlock();
        ReadPiece(fd_, body_, *piece, stop_);
        lock.lock();
        // Set also after a stop or a read error, since Wait would otherwise go on waiting; Fetch
        // looks at the piece's flags.
        piece->done = true;
        done_.notify_all();
    }
}

std::uint64_t PieceReader::LineStartFrom(std::uint64_t offset) const {
    // Most lines are short: a first look of 4 KiB, then 64 KiB at a time. Past that (a line
    // without an end, a hole a crash left) the next piece's place is tried instead, so that
    // the pieces are found reading a bounded share of the file.
    char bytes[64 * 1024];
    // With a line end at byte 99 and `offset` 100, the read begins at 99, finds it at index 0 and
    // returns 99 + 0 + 1 = 100.
    std::uint64_t at = offset - 1;  // a line starts at `offset` when a line end is before it
    std::size_t want = 4096;
    for (std::uint64_t looked = 0;; want = sizeof bytes) {
        if (at >= size_ || (stop_ && stop_->load())) return kToTheEnd;
        if (looked >= sizeof bytes) {
            at = std::max(at, offset - 1 + pieceBytes_);
            offset = at + 1;
            looked = 0;
            // A hole holds no line end: on to the data after it.
            const off_t data = ::lseek(fd_, static_cast<off_t>(at), SEEK_DATA);
            if (data < 0) return kToTheEnd;
            at = std::max<std::uint64_t>(at, static_cast<std::uint64_t>(data));
            continue;
        }
        const ssize_t got = ::pread(fd_, bytes, want, static_cast<off_t>(at));
        // The end of the file or an error makes the current piece the last one, running to the
        // end; its worker meets the error itself if it is still there.
        if (got <= 0) return kToTheEnd;
        if (const void* end = std::memchr(bytes, '\n', static_cast<std::size_t>(got))) {
            const std::uint64_t start =
                at + static_cast<std::uint64_t>(static_cast<const char*>(end) - bytes) + 1;
            // A line end that closes the file has no line after it, so no empty piece is made.
            return start >= size_ ? kToTheEnd : start;
        }
        at += static_cast<std::uint64_t>(got);
        looked += static_cast<std::uint64_t>(got);
    }
}

std::uint64_t PieceReader::NewlinesBetween(std::uint64_t from, std::uint64_t to) const {
    std::uint64_t count = 0;
    char bytes[64 * 1024];
    while (from < to) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(to - from, sizeof bytes));
        const ssize_t got = ::pread(fd_, bytes, want, static_cast<off_t>(from));
        if (got <= 0) break;
        count += static_cast<std::uint64_t>(std::count(bytes, bytes + got, '\n'));
        from += static_cast<std::uint64_t>(got);
    }
    return count;
}

// Called with the mutex held. Each piece ends where the next starts, so no byte is left out or
// read for two pieces. For 10 MB in 4 MB pieces, the ends fall at the first line starts from 4 MB
// and 8 MB on, and the third piece runs to the end.
void PieceReader::Schedule() {
    bool added = false;
    while (!scheduledAll_ && ahead_.size() < window_ && !(stop_ && stop_->load())) {
        auto piece = std::make_shared<Piece>();
        piece->start = nextStart_;
        // The first test keeps the unsigned subtraction from wrapping when a seek went past the
        // size.
        piece->end = nextStart_ > size_ || size_ - nextStart_ <= pieceBytes_
                         ? kToTheEnd
                         : LineStartFrom(nextStart_ + pieceBytes_);
        // Only the first piece after a start has a known state before it. The later ones are read
        // before their predecessors are judged, so their workers assume one.
        if (ahead_.empty() && mode_ == Mode::Start) {
            piece->exact = true;
            piece->from = at_;
        }
        nextStart_ = piece->end;
        scheduledAll_ = piece->end == kToTheEnd;
        ahead_.push_back(std::move(piece));
        added = true;
    }
    if (added) work_.notify_all();
}

// Called with the mutex held. Clearing `ahead_` drops the unclaimed pieces; the flag is what
// reaches a worker already reading.
void PieceReader::Abandon() {
    for (const auto& piece : ahead_) piece->abandon = true;
    ahead_.clear();
    current_.reset();
}

void PieceReader::Restart(const Position& at) {
    std::lock_guard lock(mutex_);
    Abandon();
    // Mode Start makes the next Fetch schedule anew, with the first piece read exactly from `at`.
    // A stop or read error is forgotten here, so reading can be tried again.
    mode_ = Mode::Start;
    at_ = here_ = at;
    peeked_.reset();
    stopped_ = false;
    readError_.clear();
    nextStart_ = at.offset;
    scheduledAll_ = false;
}

bool PieceReader::Wait(const std::shared_ptr<Piece>& piece) {
    std::unique_lock lock(mutex_);
    while (!piece->done) {
        // Setting `stop_` notifies nobody, so the wait wakes every 10 ms to look at it.
        done_.wait_for(lock, std::chrono::milliseconds(10));
        if (stop_ && stop_->load()) {
            // Reaches a worker inside a long line too.
            for (const auto& p : ahead_) p->abandon = true;
            stopped_ = true;
            return false;
        }
    }
    return true;
}

bool PieceReader::Advance() {
    std::shared_ptr<Piece> next;
    {
        std::lock_guard lock(mutex_);
        // The front piece is the one just used up, except in mode Start, where nothing has been
        // used yet. `current_` still holds it after the pop.
        if (mode_ != Mode::Start && !ahead_.empty()) ahead_.pop_front();
        if (stop_ && stop_->load()) {
            stopped_ = true;
            return false;
        }
        Schedule();
        if (ahead_.empty()) {
            mode_ = Mode::End;
            return false;
        }
        next = ahead_.front();
    }
    if (!Wait(next)) return false;
    current_ = next;
    index_ = 0;
    if (next->exact) {
        lineBase_ = 0;
        mode_ = Mode::Items;
        return true;
    }
    const std::uint64_t first =
        at_.line + (at_.offset < next->start ? NewlinesBetween(at_.offset, next->start) : 0);
    // The worker knew at most the one line before its piece. If that line was not a row, or was
    // judged differently in context, the states differ and its results cannot be used.
    if (SameState(next->assumed, at_)) {
        lineBase_ = first - 1;
        mode_ = Mode::Items;
    } else {
        // Judged from another state than the lines before left: read again from it.
        inline_.Seek({next->start, first, at_.hasRow, at_.lastRowMicros});
        inlineEnd_ = next->end;
        mode_ = Mode::Inline;
    }
    return true;
}

bool PieceReader::Fetch(Line& line, Position& after) {
    for (;;) {
        switch (mode_) {
            case Mode::End:
                return false;
            case Mode::Start:
                if (!Advance()) return false;
                continue;
            case Mode::Items: {
                Piece& p = *current_;
                // Kept lines are handed out before the flags below are looked at, so those read
                // ahead of a stop or an error are not lost.
                if (index_ < p.items.size()) {
                    const Piece::Item& item = p.items[index_];
                    if (item.other < 0) {
                        line = Line{};
                        line.kind = Line::Kind::Row;
                        line.micros = item.micros;
                        line.levels = item.levels;
                        line.offset = item.offset;
                    } else {
                        line = p.others[static_cast<std::size_t>(item.other)];
                        line.text = p.texts[static_cast<std::size_t>(item.other)];
                    }
                    line.number = item.number + lineBase_;
                    // Follows the state as the reader leaves it: a row sets the last time, a jump
                    // clears it, other lines keep it. Advance compares this with the next piece's
                    // `assumed`.
                    if (line.kind == Line::Kind::Row) {
                        at_.hasRow = true;
                        at_.lastRowMicros = line.micros;
                    } else if (line.kind == Line::Kind::Jump) {
                        at_.hasRow = false;
                    }
                    at_.offset = item.next;
                    at_.line = line.number + 1;
                    ++index_;
                    after = at_;
                    return true;
                }
                if (p.truncated) {
                    // The worker's items ran out before the piece did: the rest, from `at_` to the
                    // piece's end, is read on this thread.
                    inline_.Seek(at_);
                    inlineEnd_ = p.end;
                    mode_ = Mode::Inline;
                    continue;
                }
                if (p.stopped) {
                    stopped_ = true;
                    return false;
                }
                if (!p.readError.empty()) {
                    readError_ = p.readError;
                    return false;
                }
                if (p.atEnd) {
                    mode_ = Mode::End;
                    return false;
                }
                if (!Advance()) return false;
                continue;
            }
            case Mode::Inline: {
                const Position before = inline_.Here();
                if (!inline_.Next(line)) {
                    at_ = inline_.Here();
                    stopped_ = inline_.Stopped();
                    readError_ = inline_.ReadError();
                    mode_ = Mode::End;
                    return false;
                }
                if (line.offset >= inlineEnd_) {
                    // `inline_` has already taken that line into its state, so the position before
                    // it is the one to compare with the next piece.
                    at_ = before;  // the line is the next piece's first
                    if (!Advance()) return false;
                    continue;
                }
                at_ = inline_.Here();
                after = at_;
                return true;
            }
        }
    }
}

bool PieceReader::Next(Line& line) {
    if (plain_) return inline_.Next(line);
    if (peeked_) {
        line = *peeked_;
        peeked_.reset();
        here_ = peekedAfter_;
        return true;
    }
    // After a stop or a read error Next keeps returning false until a Seek restarts the reading.
    if (stopped_ || !readError_.empty()) return false;
    Position after;
    if (!Fetch(line, after)) {
        if (mode_ == Mode::End && !stopped_ && readError_.empty()) here_ = at_;
        return false;
    }
    here_ = after;
    return true;
}

void PieceReader::Seek(const Position& at) {
    if (plain_) {
        inline_.Seek(at);
        return;
    }
    if (at == here_) return;
    // Reading on keeps the pieces already scheduled, where a restart would throw them away. Going
    // back, or on after a stop or an error, needs the restart.
    if (at.offset >= here_.offset && at.offset - here_.offset <= kSkipBytes && !stopped_ &&
        readError_.empty()) {
        // Just ahead (the next stretch's start): read on to it.
        for (;;) {
            if (!peeked_) {
                Line line;
                Position after;
                if (!Fetch(line, after)) break;
                peeked_ = line;
                peekedAfter_ = after;
            }
            // The first line at or past the target stays in `peeked_` for Next; those before it
            // are dropped.
            if (peeked_->offset >= at.offset) break;
            here_ = peekedAfter_;
            peeked_.reset();
        }
        // The lines to come were judged from `here_`, so they serve only if the caller asks for
        // the same state. A target with no row before it, reached just after a row, restarts
        // instead.
        if (SameState(here_, at) && !stopped_ && readError_.empty() &&
            (peeked_ || mode_ == Mode::End)) {
            here_.offset = at.offset;
            here_.line = at.line;
            return;
        }
    }
    Restart(at);
}

}  // namespace sigrok_export
