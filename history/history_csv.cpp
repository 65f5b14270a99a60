// SPDX-License-Identifier: GPL-3.0-or-later
#include "history_csv.h"

namespace history {

// Merges the history's reports and marks into one list of entries. Two binary searches turn the
// times into sequence numbers, then each report is preceded by the marks that carry its number.
// With reports at 10, 20 and 30, the span [15, 30) gives the one at 20, with time 5.
std::vector<recording::Entry> SpanEntries(const ReportHistory& history, std::int64_t fromMicros,
                                          std::int64_t toMicros) {
    std::vector<recording::Entry> entries;
    // In a reversed span, to - from could wrap around in the reserve below.
    if (history.Empty() || toMicros <= fromMicros) return entries;
    const std::uint64_t from = history.FirstAtOrAfter(fromMicros);
    const std::uint64_t to = history.FirstAtOrAfter(toMicros);
    entries.reserve(static_cast<std::size_t>(to - from) + 16);
    auto addMarksBefore = [&](std::uint64_t seq) {
        history.ForEachMark(seq, seq, [&](const Mark& mark) {
            // Marks are looked up by number, so one older than fromMicros can still precede the
            // first report inside.
            if (mark.micros < fromMicros || mark.micros >= toMicros) return;
            recording::Entry entry;
            entry.kind = mark.kind;
            entry.micros = mark.micros - fromMicros;
            entry.count = mark.count;
            entry.interval = mark.interval;
            entries.push_back(entry);
        });
    };
    for (std::uint64_t seq = from; seq < to; ++seq) {
        addMarksBefore(seq);
        const Report& report = history.At(seq);
        recording::Entry entry;
        entry.kind = recording::Entry::Kind::Report;
        entry.micros = report.micros - fromMicros;
        entry.levels = report.levels;
        entries.push_back(entry);
    }
    // Marks after the last report of the stretch that still fall within it.
    addMarksBefore(to);
    return entries;
}

}  // namespace history
