// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/history_csv.h"

namespace history {

std::vector<recording::Entry> SpanEntries(const ReportHistory& history, std::int64_t fromMicros,
                                          std::int64_t toMicros, const FileTimeFn& fileMicros) {
    std::vector<recording::Entry> entries;
    auto timeOf = [&](std::int64_t micros) {
        if (fileMicros) {
            if (const auto file = fileMicros(micros)) return *file;
        }
        return micros - fromMicros;
    };
    if (history.Empty() || toMicros <= fromMicros) return entries;
    const std::uint64_t from = history.FirstAtOrAfter(fromMicros);
    const std::uint64_t to = history.FirstAtOrAfter(toMicros);
    entries.reserve(static_cast<std::size_t>(to - from) + 16);
    auto addMarksBefore = [&](std::uint64_t seq) {
        history.ForEachMark(seq, seq, [&](const Mark& mark) {
            if (mark.micros < fromMicros || mark.micros >= toMicros) return;
            recording::Entry entry;
            entry.kind = mark.kind;
            entry.micros = timeOf(mark.micros);
            entry.count = mark.count;
            entry.interval = mark.interval;
            if (mark.kind == MarkKind::Jump) {
                // Its time is where the replay left, on the stretch before it.
                if (fileMicros && fileMicros(mark.micros)) entry.micros = mark.from;
                entry.to = mark.to;
            }
            entries.push_back(entry);
        });
    };
    for (std::uint64_t seq = from; seq < to; ++seq) {
        addMarksBefore(seq);
        const Report& report = history.At(seq);
        recording::Entry entry;
        entry.kind = recording::Entry::Kind::Report;
        entry.micros = timeOf(report.micros);
        entry.levels = report.levels;
        entries.push_back(entry);
    }
    // Marks after the last report of the stretch that still fall within it.
    addMarksBefore(to);
    return entries;
}

}  // namespace history
