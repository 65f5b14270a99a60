// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/summary_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "process/thread_name.h"

namespace recording {

namespace {

// Turns a recording into a summary by reading pieces of it in parallel and joining them in file
// order, then polls the file for growth, cutting or a change of name. Run coordinates: it cuts the
// body at line starts, lets workers fill the pieces through ReadPiece, and checks each piece's
// starting state before its part goes into the store. Follow then carries on in the same thread
// and feeds later lines to the last part through Take. The store's lock guards the summary, while
// stateMutex_ guards the progress and done_.
constexpr char kThreadRole[] = "view-scan";
// Read before a split to guess the reader's state there: about 190 rows, past the look-ahead.
constexpr std::uint64_t kGuessBytes = 8192;
// How far a split looks for a line end, and how far back from the file's end the lines a row
// waits for are counted: past this, a line is one no row's verdict waits on.
constexpr std::uint64_t kSearchLimit = 1 << 20;

struct LineAt {
    std::uint64_t offset = 0;
    std::uint64_t number = 0;
};

// Offset and line number are left out on purpose, since a piece numbers its lines from 1. The time
// counts only when both have a row.
bool SameState(const Position& a, const Position& b) {
    return a.hasRow == b.hasRow && (!a.hasRow || a.lastRowMicros == b.lastRowMicros);
}

// The start of the first line that waits for lines not yet in the file: every line before it
// has RecordingReader::kLookAheadLines complete lines after it. `from` when there is none yet.
std::uint64_t SettledEnd(int fd, std::uint64_t from, std::uint64_t size) {
    std::vector<char> bytes(64 * 1024);
    std::uint64_t end = size;
    std::uint64_t found = 0;
    // Reads backwards in blocks and counts line ends, so an unfinished last line adds nothing.
    // With a look-ahead of 64, the 65th '\n' from the end closes the newest line that has 64
    // complete lines after it, and the byte after that '\n' is the result.
    while (end > from && size - end < kSearchLimit) {
        const std::uint64_t start = end - std::min<std::uint64_t>(bytes.size(), end - from);
        const ssize_t n = pread(fd, bytes.data(), end - start, static_cast<off_t>(start));
        if (n != static_cast<ssize_t>(end - start)) return from;
        for (std::uint64_t i = end - start; i-- > 0;) {
            if (bytes[i] != '\n') continue;
            if (++found == RecordingReader::kLookAheadLines + 1) return start + i + 1;
        }
        end = start;
    }
    return from;
}

}  // namespace

std::uint64_t NextLineStart(int fd, std::uint64_t offset, std::uint64_t size, std::uint64_t limit) {
    // Keeps offset - 1 below from wrapping round.
    if (offset == 0) return 0;
    std::vector<char> bytes(64 * 1024);
    // Starting one byte early lets an offset that is already a line start return itself: with '\n'
    // at 99, offset 100 gives 100, not the line after. The limit is tested before each read, so a
    // line end found in the last buffer may lie somewhat past it.
    std::uint64_t at = offset - 1;
    while (at < size && at - (offset - 1) < limit) {
        const ssize_t n = pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
        if (n <= 0) break;
        const void* end = std::memchr(bytes.data(), '\n', static_cast<std::size_t>(n));
        if (end)
            return at + static_cast<std::uint64_t>(static_cast<const char*>(end) - bytes.data()) +
                   1;
        at += static_cast<std::uint64_t>(n);
    }
    return size;
}

struct SummaryScan::Piece {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // UINT64_MAX: to the file's end
    Position from;          // where its reader starts: the state there, guessed or known
    std::unique_ptr<SummaryPart> part;
    Position endState;               // before the first line at or after `end`
    std::optional<LineAt> first;     // the first line handed over, in the piece or after it
    std::optional<LineAt> afterEnd;  // the first line at or after `end`
    std::string error;
    bool ready = false;
};

SummaryScan::SummaryScan(const std::string& path, ScanOptions options)
    : file_(RecordingFile::Open(path)), path_(path), options_(std::move(options)) {
    if (!file_.Ok()) return;
    // Started last, once the file is known to be open, because Run uses the other members at once.
    thread_ = std::thread([this] { Run(); });
}

SummaryScan::~SummaryScan() {
    Stop();
}

// Must not be called from the progress callback, which runs on the very thread joined here. Taking
// the mutex after setting stop_ means a waiter that has just found stop_ false is already asleep
// when the notification comes, so it is not lost.
void SummaryScan::Stop() {
    stop_.store(true);
    {
        std::lock_guard lock(stateMutex_);
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

ScanProgress SummaryScan::Progress() const {
    std::lock_guard lock(stateMutex_);
    return progress_;
}

void SummaryScan::WaitComplete() const {
    std::unique_lock lock(stateMutex_);
    // A followed file counts as in once it is being followed, and done_ covers a scan that was
    // stopped before either flag was set.
    changed_.wait(lock, [&] {
        return done_ || progress_.complete || progress_.following || !progress_.error.empty();
    });
}

void SummaryScan::Publish(ScanProgress progress) {
    {
        std::lock_guard lock(stateMutex_);
        progress_ = progress;
        changed_.notify_all();
    }
    // Called with the mutex released, so that the callback can itself call Progress().
    if (options_.progress) options_.progress(progress);
}

bool SummaryScan::Wait(int millis) {
    std::unique_lock lock(stateMutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(millis), [&] { return stop_.load(); });
    return !stop_.load();
}

// Hands `part` the lines from `at` that start before `end`; `at` ends before the first line
// at or after it. False once stopped or when reading failed.
bool SummaryScan::Take(RecordingReader& reader, Position& at, std::uint64_t end, SummaryPart& part,
                       bool locked) {
    reader.Seek(at);
    Line line;
    for (;;) {
        // Kept from before the read, so that a line at or past `end` is not used up: the next call
        // seeks back and reads it again with the same state.
        const Position before = reader.Here();
        if (!reader.Next(line)) {
            // `at` stays where the call began although lines may have been taken, so a second call
            // from it would count them twice. Follow stops following after a read error for that
            // reason.
            if (reader.Stopped() || !reader.ReadError().empty()) return false;
            at = reader.Here();
            return true;
        }
        if (line.offset >= end) {
            at = before;
            return true;
        }
        if (locked) {
            std::lock_guard lock(store_.mutex_);
            // The sizes before the line is taken let Grew tell what it added. The lock is held for
            // one line at a time and not while reading, so users of the store get their turn in
            // between.
            const std::size_t marks = part.Marks().size();
            const std::size_t told = part.ToldLines().size();
            part.Take(line);
            store_.summary_.Grew(marks, told);
        } else {
            part.Take(line);
        }
    }
}

void SummaryScan::ReadPiece(Piece& piece, bool redo) {
    const int fd = file_.Descriptor();
    if (!redo && piece.start != file_.Head().bodyOffset) {
        // The state at the split, as a reader from a little before it leaves it.
        Position from{piece.start, 1, false, 0};
        const std::uint64_t body = file_.Head().bodyOffset;
        // Close to the body's start there is no room to step back kGuessBytes, and reading from
        // the start itself gives the known state: a piece 5000 bytes in is read from the body's
        // start.
        if (piece.start - body <= kGuessBytes) {
            from = file_.BodyStart();
        } else {
            const std::uint64_t guess =
                NextLineStart(fd, piece.start - kGuessBytes, piece.start, kGuessBytes);
            from = {guess, 1, false, 0};
        }
        RecordingReader reader(fd, from);
        reader.StopWhen(&stop_);
        Line line;
        Position state = reader.Here();
        for (;;) {
            const Position before = reader.Here();
            if (!reader.Next(line)) {
                state = reader.Here();
                break;
            }
            if (line.offset >= piece.start) {
                state = before;
                break;
            }
        }
        // Only the row state is carried over. The offset goes back to the split, and numbering
        // starts at 1 until Run works out the shift.
        piece.from = {piece.start, 1, state.hasRow, state.lastRowMicros};
    }
    // Both ends are held to the file's size, as the last piece may end at UINT64_MAX and would
    // otherwise give an enormous figure.
    piece.part = std::make_unique<SummaryPart>(
        (std::min(piece.end, file_.Size()) - std::min(piece.start, file_.Size())) / 18);
    // A redo fills the same Piece again, so what the first reading left must go.
    piece.first.reset();
    piece.afterEnd.reset();
    piece.error.clear();
    RecordingReader reader(fd, piece.from);
    reader.StopWhen(&stop_);
    Line line;
    for (;;) {
        const Position before = reader.Here();
        if (!reader.Next(line)) {
            piece.endState = reader.Here();
            piece.error = reader.ReadError();
            break;
        }
        if (line.offset >= piece.end) {
            piece.endState = before;
            piece.afterEnd = LineAt{line.offset, line.number};
            // A piece with no line of its own still needs a first line, or Run could not work out
            // the line shift across it.
            if (!piece.first) piece.first = piece.afterEnd;
            break;
        }
        if (!piece.first) piece.first = LineAt{line.offset, line.number};
        piece.part->Take(line);
    }
}

void SummaryScan::Run() {
    process::NameThisThread(kThreadRole);
    const int fd = file_.Descriptor();
    const std::uint64_t body = file_.Head().bodyOffset;
    const std::uint64_t size = file_.Size();
    int threads = options_.threads;
    if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that one
    // thread.
    threads = std::clamp(threads, 1, ScanOptions::kMaxThreads);
    // Followed, the first read ends where rows wait for lines still to come.
    const std::uint64_t end = options_.follow ? SettledEnd(fd, body, size) : UINT64_MAX;
    const std::uint64_t limit = std::min(end, size);

    std::vector<std::uint64_t> starts{body};
    std::vector<std::uint64_t> nominal = options_.splits;
    if (nominal.empty() && limit > body) {
        const int count = threads * std::max(1, options_.piecesPerThread);
        // Multiplied before dividing, to keep the shares even. With 4 threads, 4 pieces each, a
        // body at 100 and a limit of 1700, the splits fall at 200, 300 and so on up to 1600.
        for (int i = 1; i < count; ++i) nominal.push_back(body + (limit - body) * i / count);
    }
    std::sort(nominal.begin(), nominal.end());
    for (const std::uint64_t split : nominal) {
        // Drops repeated splits and those inside a long line that the previous split has already
        // moved past, so the starts strictly increase.
        if (split <= starts.back() || split >= limit) continue;
        const std::uint64_t start = NextLineStart(fd, split, limit, kSearchLimit);
        if (start > starts.back() && start < limit) starts.push_back(start);
    }
    std::vector<Piece> pieces(starts.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        pieces[i].start = starts[i];
        pieces[i].end = i + 1 < pieces.size() ? starts[i + 1] : end;
    }
    pieces[0].from = file_.BodyStart();

    std::mutex readyMutex;
    std::condition_variable readyChanged;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    const auto work = [&] {
        process::NameThisThread(kThreadRole);
        for (;;) {
            // Pieces are handed out in file order, each to one worker, so that the front ones,
            // which the join needs first, are read first.
            const std::size_t i = next.fetch_add(1);
            if (i >= pieces.size() || stop_.load()) break;
            ReadPiece(pieces[i], false);
            // Setting ready under the mutex also hands the piece's contents to the joining thread;
            // the worker does not touch the piece afterwards.
            std::lock_guard lock(readyMutex);
            pieces[i].ready = true;
            readyChanged.notify_all();
        }
    };
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(threads), pieces.size());
    for (std::size_t t = 0; t < count; ++t) workers.emplace_back(work);

    ScanProgress progress;
    progress.bytesTotal = size - body;
    std::uint64_t lineShift = 0;
    bool failed = false;
    for (std::size_t i = 0; i < pieces.size() && !stop_.load(); ++i) {
        {
            std::unique_lock lock(readyMutex);
            readyChanged.wait(lock, [&] { return pieces[i].ready || stop_.load(); });
        }
        if (stop_.load()) break;
        Piece& piece = pieces[i];
        if (i > 0) {
            const Piece& last = pieces[i - 1];
            // The piece before has been checked by now, or is the first one with its known start,
            // so its end state is the true one. If it ended with a row at 5000000 and this piece
            // guessed 4980000, this piece is read again here, on the joining thread.
            if (!SameState(last.endState, piece.from)) {
                piece.from = {piece.start, 1, last.endState.hasRow, last.endState.lastRowMicros};
                ++redone_;
                ReadPiece(piece, true);
                if (stop_.load()) break;
            }
            // Both numbers belong to the same line, counted by two readers. If the first piece
            // calls it 501 and this one calls it 1, the shift grows by 500, and it adds up from
            // piece to piece.
            if (piece.first && last.afterEnd)
                lineShift += last.afterEnd->number - piece.first->number;
        }
        if (!piece.error.empty()) {
            progress.error = piece.error;
            failed = true;
        }
        {
            std::lock_guard lock(store_.mutex_);
            // Also done for a piece that failed, so the lines read before the error are kept. Only
            // the part is moved out; endState and afterEnd stay for the next round.
            store_.summary_.Append(std::move(piece.part), lineShift);
            progress.rows = store_.summary_.Rows();
        }
        progress.bytesRead = std::min(piece.end, size) - body;
        if (failed) break;
        if (i + 1 == pieces.size()) progress.complete = !options_.follow;
        progress.following = options_.follow && i + 1 == pieces.size();
        Publish(progress);
    }
    // A failed piece stops the readers still going (a store of the old value could lose a Stop()).
    if (failed) stop_.store(true);
    // The workers refer to locals of this function, so they must end before it returns.
    for (std::thread& worker : workers) worker.join();
    if (failed) {
        Publish(progress);
    } else if (!stop_.load()) {
        // Also entered when not following, since the file is still watched for changes until the
        // scan is stopped.
        Follow(pieces.back().endState, lineShift);
    }
    std::lock_guard lock(stateMutex_);
    done_ = true;
    changed_.notify_all();
}

void SummaryScan::Follow(Position at, std::uint64_t lineShift) {
    (void)lineShift;  // the last part goes on with its own numbering
    const int fd = file_.Descriptor();
    const std::uint64_t body = file_.Head().bodyOffset;
    struct stat opened {};
    fstat(fd, &opened);
    ScanProgress progress = Progress();
    // What was read against: the size when opened (the file may have changed since).
    std::uint64_t known = std::max<std::uint64_t>(file_.Size(), at.offset);
    bool following = options_.follow;
    RecordingReader reader(fd, at);
    reader.StopWhen(&stop_);
    while (Wait(options_.pollMillis)) {
        struct stat now {};
        if (fstat(fd, &now) != 0) continue;
        struct stat named {};
        ScanProgress::Change change = ScanProgress::Change::None;
        // Tested first, so a file both cut and renamed is reported as cut, and its remaining bytes
        // are not read as a normal ending.
        if (static_cast<std::uint64_t>(now.st_size) < known) {
            change = ScanProgress::Change::CutShort;
        } else if (stat(path_.c_str(), &named) != 0) {
            change = ScanProgress::Change::Gone;
        } else if (named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
            change = ScanProgress::Change::Replaced;
        }
        const auto size = static_cast<std::uint64_t>(now.st_size);
        bool moved = change != progress.change;
        if (change == ScanProgress::Change::CutShort) following = false;
        if (following && (size > known || change != ScanProgress::Change::None)) {
            // No longer at its name: nothing more is written to it; the rest is read to its end.
            const bool last = change != ScanProgress::Change::None;
            const std::uint64_t end = last ? UINT64_MAX : SettledEnd(fd, at.offset, size);
            SummaryPart* part = nullptr;
            {
                std::lock_guard lock(store_.mutex_);
                // The pointer stays usable after the lock is released because pieces are no longer
                // appended and this thread alone adds to the part.
                part = store_.summary_.LastPart();
            }
            if (part && (last || end > at.offset)) {
                if (!Take(reader, at, end, *part, true)) {
                    if (stop_.load()) return;
                    progress.error = reader.ReadError();
                    following = false;
                }
                moved = true;
            }
            if (last) {
                following = false;
                progress.complete = progress.error.empty();
            }
        }
        // Never lowered: with 5000 known, a file cut to 3000 and grown back to 4000 still counts
        // as cut short.
        known = std::max(known, size);
        if (!moved && progress.following == following) continue;
        progress.change = change;
        progress.following = following;
        progress.bytesTotal = size > body ? size - body : 0;
        // Both terms are held to the size, so a file cut to 150 bytes with its body at 200 gives 0
        // rather than a wrapped number.
        progress.bytesRead = std::min(at.offset, size) - std::min(body, size);
        progress.rows = store_.Read([](const FileSummary& s) { return s.Rows(); });
        Publish(progress);
    }
}

}  // namespace recording
