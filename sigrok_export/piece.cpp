// SPDX-License-Identifier: GPL-3.0-or-later
#include "sigrok_export/piece.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace sigrok_export {

using recording::Line;
using recording::Position;
using recording::RecordingReader;

namespace {

// The line that ends just before `start` (found within a line's longest length), for the
// state it leaves; `start` itself when there is none to find.
std::uint64_t LineBefore(int fd, std::uint64_t body, std::uint64_t start) {
    char bytes[RecordingReader::kMaxLineLength + 2];
    const std::uint64_t from = std::max(body, start - std::min<std::uint64_t>(start, sizeof bytes));
    const std::size_t want = static_cast<std::size_t>(start - from);
    if (want < 2) return start;
    const ssize_t got = ::pread(fd, bytes, want, static_cast<off_t>(from));
    // A short read or an error falls back to `start`; the worker then only assumes no earlier row,
    // which PieceReader::Advance compares with the real state before using the lines.
    if (got != static_cast<ssize_t>(want)) return start;
    // bytes[want - 1] is the line end before `start`.
    const void* end = ::memrchr(bytes, '\n', want - 1);
    if (end) return from + static_cast<std::uint64_t>(static_cast<const char*>(end) - bytes) + 1;
    // With no earlier line end, the bytes back to `body` are one whole line. If they begin later,
    // its start is out of reach.
    return from == body ? body : start;
}

}  // namespace

// Runs without the reader's mutex. Each way out leaves `assumed` or a flag for PieceReader::Fetch:
// a plain return means that the first line past `end` was met.
void ReadPiece(int fd, std::uint64_t body, Piece& p, const std::atomic<bool>* cancel) {
    Position from = p.from;
    if (!p.exact) {
        const std::uint64_t before = LineBefore(fd, body, p.start);
        // Line numbers here are relative: the line before counts as 0, so the one at `p.start` is
        // 1 either way. Advance adds the real base later.
        from = {before, before == p.start ? 1u : 0u, false, 0};
    }
    RecordingReader reader(fd, from);
    reader.StopWhen(&p.abandon);
    bool begun = p.exact;
    if (begun) p.assumed = from;
    Line line;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            p.stopped = true;
            return;
        }
        // Taken before Next, since `assumed` must be the state before the piece's first line, not
        // after it.
        const Position before = reader.Here();
        if (!reader.Next(line)) {
            if (!begun) p.assumed = reader.Here();
            p.stopped = reader.Stopped();
            p.readError = reader.ReadError();
            p.atEnd = !p.stopped && p.readError.empty();
            return;
        }
        if (line.offset < p.start) continue;  // the line before, read for its state
        if (!begun) {
            begun = true;
            p.assumed = before;
        }
        if (line.offset >= p.end) return;
        // Tested only once a further line inside the piece has been read, so a piece of exactly
        // kPieceLines lines is not marked truncated.
        if (p.items.size() == kPieceLines) {
            p.truncated = true;
            return;
        }
        Piece::Item item{line.micros, line.offset, reader.Here().offset,
                         line.number, line.levels, -1};
        if (line.kind != Line::Kind::Row) {
            item.other = static_cast<std::int32_t>(p.others.size());
            p.others.push_back(line);
            p.texts.emplace_back(line.text);
        }
        p.items.push_back(item);
    }
}

}  // namespace sigrok_export
