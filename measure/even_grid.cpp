// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/even_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace measure {

using recording::Entry;

namespace {
// The step is timed over this many reports at once.
constexpr std::size_t kStride = 16;
}  // namespace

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
    CopyReports(history, from, to, r);
    return r;
}

namespace {

template <typename Source>
void CopyOver(const Source& history, std::uint64_t from, std::uint64_t to, SpanReports& r) {
    r.marks.clear();
    from = std::clamp(from, history.Begin(), history.End());
    to = std::clamp(to, from, history.End());
    r.micros.resize(to - from);
    r.levels.resize(to - from);
    std::uint64_t seq = from;
    // The ring in its contiguous runs, into arrays sized once: a division per report (At's
    // modulo) and push_back's checks took 8 times a memcpy of the bytes.
    std::vector<history::Report> buffer;
    auto copyUpTo = [&](std::uint64_t end) {
        while (seq < end) {
            const std::span<const history::Report> run = history.Piece(seq, end, buffer);
            std::int64_t* micros = r.micros.data() + (seq - from);
            acquisition::Levels* levels = r.levels.data() + (seq - from);
            for (std::size_t k = 0; k < run.size(); ++k) {
                micros[k] = run[k].micros;
                levels[k] = run[k].levels;
            }
            seq += run.size();
        }
    };
    if (to > from + 1) {
        history.VisitMarks(from + 1, to - 1, [&](const history::Mark& mark) {
            r.marks.push_back(
                {static_cast<std::size_t>(mark.before - from), mark.kind, mark.count});
        });
    }
    copyUpTo(to);
}

}  // namespace

void CopyReports(const history::ReportHistory& history, std::uint64_t from, std::uint64_t to,
                 SpanReports& r) {
    CopyOver(history, from, to, r);
}

void CopyReports(const history::ReportSource& source, std::uint64_t from, std::uint64_t to,
                 SpanReports& r) {
    CopyOver(source, from, to, r);
}

GridInfo LayOnGrid(const SpanReports& r) {
    GridInfo g;
    g.points = r.size();
    // The reports a mark parts from the one before, rising, once each.
    std::vector<std::size_t> parted;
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
        if (parted.empty() || parted.back() != mark.before) parted.push_back(mark.before);
    }
    if (r.size() < 2) return g;
    const std::int64_t* t = r.micros.data();

    // The step: the median of the time kStride reports take, over kStride, from at most
    // kMedianSample stretches spread evenly over the span (all 600 000 intervals of the history
    // took 5 ms to sort), none with a mark inside. Over 16 reports a stamp's jitter counts a
    // sixteenth, and a late reader's burst, or a gap, moves only the few stretches it lies in.
    constexpr std::size_t kMedianSample = 65536;
    const std::size_t across = r.size() > 4 * kStride ? kStride : 1;
    const std::size_t stride = std::max<std::size_t>(1, (r.size() - across) / kMedianSample);
    std::vector<double> sample;
    sample.reserve(std::min(r.size(), kMedianSample + 1));
    std::size_t nextPart = 0;
    for (std::size_t i = across; i < r.size(); i += stride) {
        while (nextPart < parted.size() && parted[nextPart] <= i - across) ++nextPart;
        if (nextPart < parted.size() && parted[nextPart] <= i) continue;
        sample.push_back(static_cast<double>(t[i] - t[i - across]) / static_cast<double>(across));
    }
    if (sample.empty()) return g;
    std::nth_element(sample.begin(), sample.begin() + sample.size() / 2, sample.end());
    // A burst can make it 0; a step below a microsecond is no use against stamps in whole
    // microseconds.
    g.stepMicros = std::max(1.0, sample[sample.size() / 2]);
    const double step = g.stepMicros;
    const double longest = GridInfo::kGapSteps * step;

    // Long intervals: caught up, or a gap. A report's lag is how far its stamp lies behind
    // the step's pace; the median lag of the kCatchUpSteps reports after a long interval
    // against that of as many before it (within the run between two marks) is how many steps
    // the reports after it lost, whatever the stamps' jitter and the burst after a late reader.
    const auto lag = [&](std::size_t j) {
        return static_cast<double>(t[j]) - static_cast<double>(j) * step;
    };
    const auto medianLag = [&](std::size_t from, std::size_t to, std::vector<double>& lags) {
        lags.clear();
        for (std::size_t j = from; j < to; ++j) lags.push_back(lag(j));
        std::nth_element(lags.begin(), lags.begin() + lags.size() / 2, lags.end());
        return lags[lags.size() / 2];
    };
    std::vector<double> lags;
    std::vector<std::size_t> gaps;
    nextPart = 0;
    std::size_t runStart = 0;
    for (std::size_t i = 1; i < r.size(); ++i) {
        while (nextPart < parted.size() && parted[nextPart] < i) runStart = parted[nextPart++];
        if (static_cast<double>(t[i] - t[i - 1]) <= longest) continue;
        if (nextPart < parted.size() && parted[nextPart] == i) continue;
        const std::size_t runEnd = nextPart < parted.size() ? parted[nextPart] : r.size();
        const std::size_t k = GridInfo::kCatchUpSteps;
        const double before = medianLag(i - std::min(k, i - runStart), i, lags);
        const double after = medianLag(i, std::min(runEnd, i + k), lags);
        // A report lost moves the lags by a whole step; a stretch of stamps jittered by up to
        // 4 ms at 5 ms a report (docs/recording-example.csv) moved them by 0.75 of one.
        const double lacking = std::floor((after - before) / step + 0.2);
        if (lacking >= 1.0) {
            ++g.gaps;
            g.gapReports += static_cast<std::uint64_t>(lacking);
            g.longestGapMicros = std::max(g.longestGapMicros, t[i] - t[i - 1]);
            gaps.push_back(i);
        }
    }
    // The rate over every interval but those of a mark or a gap: a late reader's long interval
    // and the burst after it add up to the steps they stand for.
    double total = static_cast<double>(t[r.size() - 1] - t[0]);
    std::size_t regular = r.size() - 1;
    for (const std::vector<std::size_t>* cut : {&parted, &gaps}) {
        for (const std::size_t i : *cut) {
            total -= static_cast<double>(t[i] - t[i - 1]);
            --regular;
        }
    }
    g.rateHz = total > 0.0 && regular > 0 ? 1e6 * static_cast<double>(regular) / total : 1e6 / step;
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
