// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/even_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace measure {

using recording::Entry;

void SpanReports::Clear() {
    *this = SpanReports{};
}

void SpanReports::AddReport(std::int64_t t, const acquisition::Levels& l) {
    micros.push_back(micros.empty() ? t : std::max(t, micros.back()));
    levels.push_back(l);
}

void SpanReports::Add(const Entry& entry) {
    if (entry.kind == Entry::Kind::Report) {
        AddReport(entry.micros, entry.levels);
    } else {
        marks.push_back({size(), entry.kind, entry.count});
    }
}

SpanReports CopyReports(const history::ReportHistory& history, std::uint64_t from,
                        std::uint64_t to) {
    SpanReports r;
    from = std::clamp(from, history.Begin(), history.End());
    to = std::clamp(to, from, history.End());
    r.micros.reserve(to - from);
    r.levels.reserve(to - from);
    std::uint64_t seq = from;
    auto copyUpTo = [&](std::uint64_t end) {
        for (; seq < end; ++seq) {
            const history::Report& report = history.At(seq);
            r.micros.push_back(report.micros);
            r.levels.push_back(report.levels);
        }
    };
    if (to > from + 1) {
        history.ForEachMark(from + 1, to - 1, [&](const history::Mark& mark) {
            copyUpTo(mark.before);
            r.marks.push_back({r.size(), mark.kind, mark.count});
        });
    }
    copyUpTo(to);
    return r;
}

GridInfo LayOnGrid(const SpanReports& r) {
    GridInfo g;
    g.points = r.size();
    // Where a mark parts two reports: parted[i] for the interval before report i.
    std::vector<bool> parted(r.size(), false);
    for (const SpanReports::Mark& mark : r.marks) {
        if (mark.before == 0 || mark.before >= r.size()) continue;
        switch (mark.kind) {
            case Entry::Kind::Report:
            case Entry::Kind::Trigger:  // where a level was crossed: the stream goes on
                continue;
            case Entry::Kind::Unplugged:
            case Entry::Kind::Plugged:
                ++g.plugMarks;
                break;
            case Entry::Kind::Dropped:
            case Entry::Kind::Unread:
                ++g.missingMarks;
                g.missingReports += mark.count;
                break;
            case Entry::Kind::Silence:
                ++g.lossMarks;
                break;
            case Entry::Kind::Jump:
                ++g.jumpMarks;
                break;
        }
        ++g.marks;
        parted[mark.before] = true;
    }
    if (r.size() < 2) return g;

    // The intervals no mark parts.
    std::vector<std::int64_t> intervals;
    intervals.reserve(r.size() - 1);
    for (std::size_t i = 1; i < r.size(); ++i) {
        if (!parted[i]) intervals.push_back(r.micros[i] - r.micros[i - 1]);
    }
    if (intervals.empty()) return g;
    std::vector<std::int64_t> sorted = intervals;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    // A burst can make the median 0; a step below a microsecond is no use against stamps in
    // whole microseconds.
    g.stepMicros = std::max<double>(1.0, static_cast<double>(sorted[sorted.size() / 2]));
    const double longest = GridInfo::kGapSteps * g.stepMicros;

    const double step = g.stepMicros;

    // Long intervals: caught up, or a gap. The reports after one are looked at up to the next
    // mark, and kCatchUpSteps steps on.
    std::size_t runEnd = 0;
    for (std::size_t i = 1; i < r.size(); ++i) {
        if (parted[i] || i >= runEnd) {
            runEnd = i + 1;
            while (runEnd < r.size() && !parted[runEnd]) ++runEnd;
            if (parted[i]) continue;
        }
        const std::int64_t interval = r.micros[i] - r.micros[i - 1];
        if (static_cast<double>(interval) <= longest) continue;
        const double until = static_cast<double>(r.micros[i]) + GridInfo::kCatchUpSteps * step;
        std::size_t j = i;
        while (j + 1 < runEnd && static_cast<double>(r.micros[j + 1]) <= until) ++j;
        const double byTime = static_cast<double>(r.micros[j] - r.micros[i - 1]) / step;
        const double lacking = std::round(byTime - static_cast<double>(j - (i - 1)));
        if (lacking >= 1.0) {
            ++g.gaps;
            g.gapReports += static_cast<std::uint64_t>(lacking);
            g.longestGapMicros = std::max(g.longestGapMicros, interval);
            parted[i] = true;
        }
    }
    // The rate over every interval but those of a mark or a gap: a late reader's long interval
    // and the burst after it add up to the steps they stand for.
    double total = 0.0;
    std::uint64_t regular = 0;
    for (std::size_t i = 1; i < r.size(); ++i) {
        if (parted[i]) continue;
        total += static_cast<double>(r.micros[i] - r.micros[i - 1]);
        ++regular;
    }
    g.rateHz = total > 0.0 ? 1e6 * static_cast<double>(regular) / total : 1e6 / step;
    return g;
}

std::string Describe(const GridInfo& g) {
    if (g.Even()) return "even";
    std::string text = "uneven:";
    char part[96];
    if (g.marks) {
        std::snprintf(part, sizeof part, " %llu mark%s", static_cast<unsigned long long>(g.marks),
                      g.marks == 1 ? "" : "s");
        text += part;
    }
    if (g.gaps) {
        std::snprintf(part, sizeof part, "%s %llu gap%s of up to %.1f ms (about %llu report%s)",
                      g.marks ? ";" : "", static_cast<unsigned long long>(g.gaps),
                      g.gaps == 1 ? "" : "s", static_cast<double>(g.longestGapMicros) / 1000.0,
                      static_cast<unsigned long long>(g.gapReports), g.gapReports == 1 ? "" : "s");
        text += part;
    }
    return text;
}

}  // namespace measure
