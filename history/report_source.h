// SPDX-License-Identifier: GPL-3.0-or-later
// Where a held view's reports come from: the history in memory (ReportHistory) or a recording
// on disk, behind one interface, so that the look back, its read-out, "Save view as CSV", the
// measurements and the trigger's next/previous event read either the same way.
//
// A source numbers its reports by a sequence number, [Begin(), End()), sorted by time; a mark
// (unplugged, plugged in again, reports missing, a possible loss, a replay's jump) lies just
// before the report it names. Its answers come at two costs:
//  - cheap, for every frame: Columns (a frame's 500 columns at once), Range and RangeSums over a
//    long stretch, FirstAtOrAfter, the marks. A file answers them from a summary in memory (the
//    min/max and sums of each channel at a few coarse steps, and the rows' times at those steps)
//    and reads rows from disk only at a stretch's ends, where they are few;
//  - by the row, for what a person reads or a stretch's own work: ReportAt, Piece. A file reads
//    them from disk through its index (a short stretch, a cursor's report, a saved view).
// A file's summary may be coarse while its scan goes on (a stretch not yet scanned answers from
// the coarser steps around it, an envelope that holds the exact one) and sharpens later;
// Revision() changes whenever any answer may have changed (rows added, a summary sharpened), so
// that a view knows when to draw again.
//
// Threads: every member is called on the GUI thread and answers at once, without blocking on
// another thread. A file source's scan runs on threads of its own and what it learns reaches the
// source as posted messages, taken in on the GUI thread (the source then says so to its owner,
// e.g. by a signal, and Revision() has moved); the source is cancelled and its threads joined
// when it is destroyed. A failure (a file cut short, replaced, unreadable) leaves the source
// answering what it had read, and its owner says why.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>
#include <vector>

#include "acquisition/board.h"
#include "recording/entry.h"

namespace history {

using acquisition::Levels;

// No member initialisers here or in Envelope: the history's ring and summary are arrays of them
// made without writing to them, so that their pages are only taken from the system as reports
// come.
struct Report {
    std::int64_t micros;  // the history: the monotonic clock (HistoryFeed); a file: its rows' time
    Levels levels;
};

// What a recording writes between two rows, with its entry's meaning of `count` and
// `interval` (Dropped: reports missing; Silence: how long none came and the stream's interval,
// in microseconds). Any mark breaks the trace between the reports on either side, whatever
// its kind.
using MarkKind = recording::Entry::Kind;
struct Mark {
    MarkKind kind = MarkKind::Dropped;
    std::int64_t micros = 0;
    std::uint64_t count = 0;
    std::uint64_t interval = 0;
    std::uint64_t before = 0;  // the sequence number of the report after the mark
    // Jump: where a replay jumped from and to, by the replayed file's clock.
    std::int64_t from = 0;
    std::int64_t to = 0;
};

struct Envelope {
    Levels min;
    Levels max;
};
// The sums of each channel's levels and of their squares over a stretch (measure/ takes the
// mean and the RMS from them): exact for any stretch, 64 bits hold 255² x 2^47 reports.
struct Sums {
    std::array<std::uint64_t, acquisition::kChannels> sum;
    std::array<std::uint64_t, acquisition::kChannels> squares;
};
static_assert(std::is_trivially_default_constructible_v<Report> &&
              std::is_trivially_default_constructible_v<Envelope> &&
              std::is_trivially_default_constructible_v<Sums>);

// What a frame draws in one column of a band: the reports [from, to) whose times fall in the
// column's microseconds, the first's and the last's levels and the envelope of them all.
struct Column {
    std::uint64_t from;
    std::uint64_t to;  // from == to: no report in the column (the rest is then unset)
    Levels first;
    Levels last;
    Envelope envelope;
    bool markBefore;  // a mark lies just before report `from`
};

class ReportSource {
  public:
    using MarkFn = std::function<void(const Mark&)>;

    virtual ~ReportSource() = default;

    virtual std::uint64_t Begin() const = 0;
    virtual std::uint64_t End() const = 0;
    bool Empty() const { return Begin() == End(); }
    // False when the source keeps nothing at all (the history with --history 0).
    virtual bool Keeps() const { return true; }
    // Changes whenever an answer below may have changed (the history: every report).
    virtual std::uint64_t Revision() const = 0;
    // Whether the source's answers for [from, to) are final: rows may still be added after
    // End(), but nothing within is still coarse. The history is always sharp.
    virtual bool Sharp(std::uint64_t from, std::uint64_t to) const = 0;

    // Begin() <= seq < End(); a file reads it from disk, and keeps the rows it read last, so
    // that reports asked one after another (a search going on from a quiet stretch) stay cheap.
    virtual Report ReportAt(std::uint64_t seq) const = 0;
    // The reports from `seq` on, at most to - seq of them, in memory the source owns (the
    // history's ring) or in `buffer` (a file's rows read from disk): Begin() <= seq < to <=
    // End() gives at least one. Read a stretch piece by piece until `to`.
    virtual std::span<const Report> Piece(std::uint64_t seq, std::uint64_t to,
                                          std::vector<Report>& buffer) const = 0;
    // The first report at or after `micros` (End() when none is).
    virtual std::uint64_t FirstAtOrAfter(std::int64_t micros) const = 0;

    // The minimum and maximum of each channel over the reports [from, to), Begin() <= from <
    // to <= End(). While not Sharp(from, to), an envelope that holds the exact one.
    virtual Envelope Range(std::uint64_t from, std::uint64_t to) const = 0;
    // The sums of each channel's levels and of their squares over [from, to), Begin() <= from
    // <= to <= End(); exact (a file reads the ends it has no summary for).
    virtual Sums RangeSums(std::uint64_t from, std::uint64_t to) const = 0;

    // A frame's columns at once: column c holds the reports with times in [starts[c], starts[c +
    // 1]), out.size() + 1 == starts.size(), starts rising. The default asks the members above,
    // two searches and a Range a column; a file answers from its summary in memory, and for a
    // column that holds many of its coarse steps may place `from` and `to` on a step's bounds
    // (at most one step off, the levels then the rows at those bounds), which a picture of 500
    // columns cannot show.
    virtual void Columns(std::span<const std::int64_t> starts, std::span<Column> out) const;

    // The marks that lie just before a report numbered from `from` to `to` (both included),
    // oldest first.
    virtual void VisitMarks(std::uint64_t from, std::uint64_t to, const MarkFn& fn) const = 0;
    // Whether a mark lies between report seq - 1 and report seq.
    virtual bool MarkBefore(std::uint64_t seq) const = 0;
};

}  // namespace history
