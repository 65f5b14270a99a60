// SPDX-License-Identifier: GPL-3.0-or-later
// ReportSource::Columns over any source's own members: called with the final class
// (ReportHistory) they are plain calls, with the interface virtual ones. Two searches and a
// Range a column at most; most columns start where the last one ended, so a search only
// where it does not.
#pragma once

#include <cstdint>
#include <span>

#include "history/report_source.h"

namespace history {

template <typename Source>
void FillColumns(const Source& source, std::span<const std::int64_t> starts,
                 std::span<Column> out) {
    if (out.empty() || starts.size() != out.size() + 1) return;
    const std::uint64_t end = source.End();
    std::uint64_t lo = source.FirstAtOrAfter(starts[0]);
    for (std::size_t c = 0; c < out.size(); ++c) {
        const std::int64_t start = starts[c + 1];
        const std::uint64_t hi =
            lo == end || source.ReportAt(lo).micros >= start ? lo : source.FirstAtOrAfter(start);
        Column& column = out[c];
        column.from = lo;
        column.to = hi;
        if (lo != hi) {
            column.first = source.ReportAt(lo).levels;
            column.last = source.ReportAt(hi - 1).levels;
            column.envelope = source.Range(lo, hi);
            column.markBefore = source.MarkBefore(lo);
        }
        lo = hi;
    }
}

}  // namespace history
