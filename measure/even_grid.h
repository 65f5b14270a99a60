// SPDX-License-Identifier: GPL-3.0-or-later
// The reports of a span laid on an even grid for a spectrum, with the sampling rate their times
// give and whether they were evenly spaced.
//
// The rule: every report is one point of the grid, in the order it came, and nothing is filled
// in or thrown away. The board samples on its own clock and the host stamps each report when it
// arrives, so a reader thread that was late stamps a burst of reports within microseconds of
// each other although they were sampled a step apart; taking a report per point keeps them
// where they were sampled, where a grid on the stamps (each point taking the last report at or
// before it) would drop some of a burst and repeat others.
//   - The step is the median of the time 16 neighbouring reports that no mark parts take,
//     over 16 (over 16, a stamp's jitter counts a sixteenth).
//   - The sampling rate is the number of intervals that neither a mark nor a gap (below)
//     parts, divided by their total time: with the stamps' jitter and a late reader's bursts
//     averaged out it is closer than the step.
//   - Uneven, and so flagged, is a span that holds a mark (the board unplugged or plugged in
//     again, reports missing, a possible loss, a replay's jump) or a gap: an interval longer
//     than kGapSteps steps after which the reports do not catch up. A report's lag is how far
//     its stamp lies behind the step's pace from the span's first report; a late reader's
//     burst catches up (the median lag of the kCatchUpSteps reports after the long interval is
//     that of as many before it, to within 0.8 of a step), while reports the board sent that
//     nobody read, or a pause, leave those after it that many steps behind. A gap so found
//     is counted with the reports it lacks.
//   - Across a mark or a gap the grid simply goes on with the next report: the spectrum of
//     such a span is that of its pieces joined, which the flag says.
//
// Plain data and arithmetic, no Qt. Thread: any; nothing is shared between calls. A failure
// cannot happen: fewer than two reports give no rate (0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "acquisition/board.h"
#include "history/report_history.h"
#include "recording/entry.h"

namespace measure {

// The reports of a span, as the spectrum reads them: times and levels side by side, and the
// marks between them. Copied out of the history on its thread, so that another thread may work
// on them while the history goes on.
struct SpanReports {
    std::vector<std::int64_t> micros;  // never earlier than the one before
    std::vector<acquisition::Levels> levels;
    // What a recording or the history says happened between two reports: a mark just before
    // report `before` (rising; one before the first report or after the last parts nothing).
    struct Mark {
        std::size_t before = 0;
        recording::Entry::Kind kind = recording::Entry::Kind::Dropped;
        std::uint64_t count = 0;  // Dropped, Unread: reports missing
    };
    std::vector<Mark> marks;

    std::size_t size() const { return micros.size(); }
    bool empty() const { return micros.empty(); }
    void Clear();
    // A recording's entry (recording/entry.h): a report row, or a mark before the next row.
    void Add(const recording::Entry& entry);
    void AddReport(std::int64_t micros, const acquisition::Levels& levels);
};

// The reports numbered [from, to) of `history` (clamped to what it holds) and the marks between
// two of them. On the history's thread: 0.6 ms for its default 600 000 reports into arrays of
// that size already made (a SpectrumResult hands its request's back), 4 ms into new ones, most
// of it the system's page faults.
SpanReports CopyReports(const history::ReportHistory& history, std::uint64_t from,
                        std::uint64_t to);
void CopyReports(const history::ReportHistory& history, std::uint64_t from, std::uint64_t to,
                 SpanReports& into);
// Over any report source (a recording on disk: its rows read piece by piece).
void CopyReports(const history::ReportSource& source, std::uint64_t from, std::uint64_t to,
                 SpanReports& into);

struct GridInfo {
    // An interval this many steps long may be a gap; fewer is the stamps' jitter.
    static constexpr double kGapSteps = 4.0;
    // The reports on either side of a long interval whose lags are weighed (USB's bursts after
    // a late reader are at most the kernel's 64 queued reports).
    static constexpr std::size_t kCatchUpSteps = 80;

    std::size_t points = 0;   // reports on the grid, one a point
    double stepMicros = 0.0;  // the median interval, over 16 reports
    double rateHz = 0.0;      // 0 with fewer than two reports
    // Marks between two of the span's reports, by kind as SpanFlags counts them.
    std::uint64_t plugMarks = 0;  // unplugged or plugged in again
    std::uint64_t missingMarks = 0;
    std::uint64_t missingReports = 0;
    std::uint64_t lossMarks = 0;   // a possible loss
    std::uint64_t jumpMarks = 0;   // a replay's jump
    std::uint64_t marks = 0;       // all of them
    std::uint64_t gaps = 0;        // long intervals the reports did not catch up after
    std::uint64_t gapReports = 0;  // the reports those gaps lack, at the step
    std::int64_t longestGapMicros = 0;
    bool Even() const { return marks == 0 && gaps == 0; }
};

GridInfo LayOnGrid(const SpanReports& reports);

// "even", or what makes it uneven: "uneven: 2 marks; 1 gap of up to 35.0 ms (about 34 reports)".
std::string Describe(const GridInfo& grid);

}  // namespace measure
