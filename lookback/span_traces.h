// SPDX-License-Identifier: GPL-3.0-or-later
// What a held view draws for a stretch of the history, as plain segments in window
// coordinates: per channel, in each column that holds reports, the line from the previous
// column's last report to this column's first and the column's minimum-to-maximum line (the
// envelope), all at the live sweep's heights (TraceY). A mark between two reports (unplugged,
// plugged, reports missing) breaks the line there, and the columns between the two reports
// are listed as a gap. A frame's work follows the columns: the source's Columns (the history:
// two searches and one summary look-up per column, whatever the number of reports across), the
// reports on either side of the view and the marks on view.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "acquisition/board.h"
#include "display/sweep.h"
#include "history/report_source.h"
#include "lookback/view_span.h"

namespace lookback {

struct GapColumns {
    int first = 0;  // columns, both included
    int last = 0;
    bool operator==(const GapColumns&) const = default;
};

struct SpanTraces {
    std::array<std::vector<TraceSegment>, acquisition::kChannels> segments;  // channel k at k - 1
    std::vector<GapColumns> gaps;
    std::uint64_t from = 0;  // the reports on view: [from, to)
    std::uint64_t to = 0;
    // The source's answer for each column, kept for the next frame's buffers.
    std::vector<history::Column> columns;
};

// Fills `out` (its buffers are kept, so a frame allocates nothing once they have grown).
void TraceSpan(const history::ReportSource& source, const ViewSpan& view, SpanTraces& out);

// The latest report at or before `micros`, if the source has one.
std::optional<std::uint64_t> LatestAtOrBefore(const history::ReportSource& source,
                                              std::int64_t micros);

}  // namespace lookback
