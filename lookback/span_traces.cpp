// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookback/span_traces.h"

#include <algorithm>
#include <cmath>

namespace lookback {

namespace {

// Where a report lies on the band, in fractional columns: column c spans [c, c + 1).
double ColumnPosition(const ViewSpan& view, std::int64_t micros) {
    return static_cast<double>(micros - view.LeftMicros()) * kColumns /
           static_cast<double>(view.spanMicros);
}

// y where the line from (x1, y1) to (x2, y2) crosses x.
std::int16_t YAt(double x1, double y1, double x2, double y2, double x) {
    if (x2 == x1) return static_cast<std::int16_t>(std::lround(y2));
    return static_cast<std::int16_t>(std::lround(y1 + (y2 - y1) * (x - x1) / (x2 - x1)));
}

}  // namespace

std::optional<std::uint64_t> LatestAtOrBefore(const history::ReportSource& history,
                                              std::int64_t micros) {
    const std::uint64_t after = history.FirstAtOrAfter(micros + 1);
    if (after == history.Begin()) return std::nullopt;
    return after - 1;
}

void TraceSpan(const history::ReportSource& history, const ViewSpan& view, SpanTraces& out) {
    for (auto& segments : out.segments) segments.clear();
    out.gaps.clear();
    out.from = out.to = history.End();
    if (history.Empty()) return;

    std::array<std::int64_t, kColumns + 1> starts;
    for (int c = 0; c <= kColumns; ++c) starts[c] = ColumnStart(view, c);
    out.columns.resize(kColumns);
    history.Columns(starts, out.columns);
    out.from = out.columns.front().from;
    out.to = out.columns.back().to;

    // The end of the line so far, per channel, in window coordinates (x may lie left of the
    // band for the report before the view).
    std::array<double, acquisition::kChannels> lastX{};
    std::array<double, acquisition::kChannels> lastY{};
    bool have = false;
    if (out.from > history.Begin() && !history.MarkBefore(out.from)) {
        const history::Report before = history.ReportAt(out.from - 1);
        const double position = ColumnPosition(view, before.micros);
        for (int k = 1; k <= acquisition::kChannels; ++k) {
            lastX[k - 1] = ColumnX(k, 0) + std::floor(position);
            lastY[k - 1] = TraceY(k, before.levels[k - 1]);
        }
        have = true;
    }
    for (int c = 0; c < kColumns; ++c) {
        const history::Column& column = out.columns[static_cast<std::size_t>(c)];
        if (column.from == column.to) continue;
        const bool joined = have && !column.markBefore;
        const history::Envelope& envelope = column.envelope;
        const history::Levels& first = column.first;
        const history::Levels& last = column.last;
        for (int k = 1; k <= acquisition::kChannels; ++k) {
            auto& segments = out.segments[k - 1];
            const auto x = static_cast<std::int16_t>(ColumnX(k, c));
            const std::int16_t y = TraceY(k, first[k - 1]);
            if (joined) {
                double x1 = lastX[k - 1];
                double y1 = lastY[k - 1];
                const double edge = SweepStartX(k);
                if (x1 < edge) {
                    y1 = YAt(x1, y1, x, y, edge);
                    x1 = edge;
                }
                segments.push_back(
                    {static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1), x, y});
            } else {
                // The first report after a gap: a dot one pixel wide, so that even a lone
                // report between two gaps shows.
                segments.push_back({static_cast<std::int16_t>(x - 1), y, x, y});
            }
            if (envelope.min[k - 1] != envelope.max[k - 1]) {
                segments.push_back(
                    {x, TraceY(k, envelope.max[k - 1]), x, TraceY(k, envelope.min[k - 1])});
            }
            lastX[k - 1] = x;
            lastY[k - 1] = TraceY(k, last[k - 1]);
        }
        have = true;
    }
    // Toward the report after the view, up to the band's right edge.
    if (have && out.to < history.End() && !history.MarkBefore(out.to)) {
        const history::Report after = history.ReportAt(out.to);
        const double position = ColumnPosition(view, after.micros);
        for (int k = 1; k <= acquisition::kChannels; ++k) {
            const double edge = SweepStartX(k) + SweepWidth;
            if (lastX[k - 1] >= edge) continue;
            const double x2 = ColumnX(k, 0) + std::floor(position);
            const double y2 = TraceY(k, after.levels[k - 1]);
            // With no report on view the line starts at the report before it, left of the
            // band (in the other band, or beyond what 16 bits hold): from the band's start.
            const double start = std::max<double>(lastX[k - 1], SweepStartX(k));
            out.segments[k - 1].push_back(
                {static_cast<std::int16_t>(start), YAt(lastX[k - 1], lastY[k - 1], x2, y2, start),
                 static_cast<std::int16_t>(edge), YAt(lastX[k - 1], lastY[k - 1], x2, y2, edge)});
        }
    }

    // The gaps: between the report before each mark and the report after it.
    std::uint64_t lastBefore = history.End() + 1;
    history.VisitMarks(out.from, out.to, [&](const history::Mark& mark) {
        if (mark.before == lastBefore) return;  // unplugged and plugged again: one gap
        lastBefore = mark.before;
        const int from = mark.before > history.Begin()
                             ? ColumnOf(view, history.ReportAt(mark.before - 1).micros) + 1
                             : 0;
        int to = mark.before < history.End()
                     ? ColumnOf(view, history.ReportAt(mark.before).micros) - 1
                     : kColumns - 1;
        // Reports on both sides in neighbouring columns: the column after the gap is marked.
        if (to < from) to = from;
        const GapColumns gap{std::max(from, 0), std::min(to, kColumns - 1)};
        if (gap.first > gap.last) return;
        // Gaps that meet are one shaded stretch: 4096 marks over the whole history were 32,768
        // fills of a column each, 10 ms of a frame.
        if (!out.gaps.empty() && gap.first <= out.gaps.back().last + 1) {
            out.gaps.back().last = std::max(out.gaps.back().last, gap.last);
        } else {
            out.gaps.push_back(gap);
        }
    });
}

}  // namespace lookback
