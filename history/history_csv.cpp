// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/history_csv.h"

namespace history {

std::vector<recording::Entry> SpanEntries(const ReportSource& history, std::int64_t fromMicros,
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
    // The marks on the stretch at once (a search a report cost a call through the source each).
    std::vector<Mark> marks;
    history.VisitMarks(from, to, [&](const Mark& mark) {
        if (mark.micros >= fromMicros && mark.micros < toMicros) marks.push_back(mark);
    });
    std::size_t nextMark = 0;
    auto addMarksBefore = [&](std::uint64_t seq) {
        for (; nextMark < marks.size() && marks[nextMark].before <= seq; ++nextMark) {
            const Mark& mark = marks[nextMark];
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
        }
    };
    std::vector<Report> buffer;
    for (std::uint64_t seq = from; seq < to;) {
        for (const Report& report : history.Piece(seq, to, buffer)) {
            addMarksBefore(seq++);
            recording::Entry entry;
            entry.kind = recording::Entry::Kind::Report;
            entry.micros = timeOf(report.micros);
            entry.levels = report.levels;
            entries.push_back(entry);
        }
    }
    // Marks after the last report of the stretch that still fall within it.
    addMarksBefore(to);
    return entries;
}

}  // namespace history
