// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "measure/crossings.h"

namespace measure {

namespace {

using recording::Entry;

// Sums of a span's levels, exact in integers, and what the first pass learns besides.
struct Moments {
    std::uint64_t count = 0;
    // Level sums in 64 bits: at full scale each report adds 255 here and 65025 to the squares, so
    // the squares would wrap only after about 2.8e14 reports.
    std::array<std::uint64_t, kChannels> sum{};
    std::array<std::uint64_t, kChannels> squares{};
    acquisition::Levels minimum{};
    acquisition::Levels maximum{};
    acquisition::Levels last{};
    std::int64_t firstMicros = 0;
    std::int64_t lastMicros = 0;

    void Add(std::int64_t micros, const acquisition::Levels& levels) {
        // The first report seeds the extremes. Left at their zero start, the minimum could never
        // rise above 0.
        if (count == 0) {
            firstMicros = micros;
            minimum = levels;
            maximum = levels;
        }
        for (int k = 0; k < kChannels; ++k) {
            sum[k] += levels[k];
            squares[k] += static_cast<std::uint64_t>(levels[k]) * levels[k];
            minimum[k] = std::min(minimum[k], levels[k]);
            maximum[k] = std::max(maximum[k], levels[k]);
        }
        last = levels;
        lastMicros = micros;
        ++count;
    }
    std::array<double, kChannels> Means() const {
        std::array<double, kChannels> means{};
        for (int k = 0; k < kChannels; ++k) {
            // Without reports the mean is 0 rather than 0/0; MeasureEntries asks for the means
            // even when its stretch held no row.
            means[k] = count ? static_cast<double>(sum[k]) / static_cast<double>(count) : 0.0;
        }
        return means;
    }
};

// Folds one mark into the flags. It only ever sets or adds, so marks may come in any order; the
// count matters for missing reports alone, where Dropped 5 and Unread 7 give 12.
void Flag(SpanFlags& flags, Entry::Kind kind, std::uint64_t count) {
    switch (kind) {
        case Entry::Kind::Report:
            break;
        case Entry::Kind::Dropped:
        case Entry::Kind::Unread:
            flags.missing = true;
            flags.missingReports += count;
            break;
        case Entry::Kind::Silence:
            flags.possibleLoss = true;
            break;
        case Entry::Kind::Unplugged:
        case Entry::Kind::Plugged:
            flags.unplugged = true;
            break;
        case Entry::Kind::Jump:
            flags.jumped = true;
            break;
        case Entry::Kind::Trigger:
            break;
    }
}

// Whether a mark parts the reports on either side of it: every one but a trigger's, which only
// says where a level was crossed.
bool Parts(Entry::Kind kind) {
    return kind != Entry::Kind::Report && kind != Entry::Kind::Trigger;
}

// The common end of both ways of measuring: the moments and the periods must cover the same
// reports. Without reports it stops before the divisions by n, and the level and channel figures
// keep their defaults.
void Finish(Measurement& m, const Moments& moments, const ChannelPeriods& periods,
            const calibration::Channels& calibration) {
    m.reports = moments.count;
    if (moments.count == 0) return;
    m.firstMicros = moments.firstMicros;
    m.lastMicros = moments.lastMicros;
    const double n = static_cast<double>(moments.count);
    for (int k = 0; k < kChannels; ++k) {
        LevelFigures& f = m.levels[k];
        f.last = moments.last[k];
        f.minimum = moments.minimum[k];
        f.maximum = moments.maximum[k];
        f.mean = static_cast<double>(moments.sum[k]) / n;
        // n Σx² - (Σx)² in integers, so that a flat channel's σ is exactly 0.
        const unsigned __int128 spread =
            static_cast<unsigned __int128>(moments.count) * moments.squares[k] -
            static_cast<unsigned __int128>(moments.sum[k]) * moments.sum[k];
        // Levels 10, 10, 13, 13 have n = 4, sum 46 and squares 538: 4 x 538 - 46² = 36, so σ = 6 /
        // 4 = 1.5. The difference cannot fall below 0, so the unsigned subtraction never wraps.
        // The products need 128 bits: at full scale they pass 64 bits after some 16.8 million
        // reports.
        f.sigma = std::sqrt(static_cast<double>(spread)) / n;
        const Periods::Result r = periods[k].Of();
        f.hertz = r.hertz;
        f.dutyPercent = r.dutyPercent;
        f.periods = r.periods;
        m.channels[k] = Calibrate(f, calibration[k]);
    }
}

std::string Seconds(double seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

}  // namespace

std::string Describe(const Span& span) {
    switch (span.kind) {
        case Span::Kind::LastSeconds: {
            // The minutes work on whole seconds, so 59.6 rounds to 60 and reads "1 min", and 150
            // reads "2 min 30 s". Below a minute a fraction is kept: 2.5 rounds to 3, differs from
            // it, and is written "2.5 s".
            const long total = std::lround(span.seconds);
            std::string text = "the last ";
            if (total >= 60) {
                text += std::to_string(total / 60) + " min";
                if (total % 60) text += " " + std::to_string(total % 60) + " s";
            } else if (span.seconds == static_cast<double>(total)) {
                text += std::to_string(total) + " s";
            } else {
                char number[32];
                std::snprintf(number, sizeof number, "%g s", span.seconds);
                text += number;
            }
            return text;
        }
        case Span::Kind::Reports:
            // The span's end is exclusive and the label's inclusive, so [1200, 3400) reads "1200
            // to 3399". An empty or reversed span repeats its start, which also keeps to - 1 from
            // wrapping at 0.
            return "reports " + std::to_string(span.from) + " to " +
                   std::to_string(span.to > span.from ? span.to - 1 : span.from);
        case Span::Kind::Times:
            return Seconds(static_cast<double>(span.fromMicros) / 1e6) + " to " +
                   Seconds(static_cast<double>(span.toMicros) / 1e6);
        case Span::Kind::Whole:
            return "the whole history";
    }
    return {};
}

std::string Describe(const SpanFlags& flags) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        if (!text.empty()) text += "; ";
        text += part;
    };
    if (flags.unplugged) add("unplugged");
    if (flags.missing) {
        add(std::to_string(flags.missingReports) +
            (flags.missingReports == 1 ? " report missing" : " reports missing"));
    }
    if (flags.possibleLoss) add("possible loss");
    if (flags.jumped) add("jump");
    return text;
}

ChannelFigures Calibrate(const LevelFigures& levels, const calibration::Channel& channel) {
    ChannelFigures f;
    const double gain = channel.gain;
    f.last = channel.Value(levels.last);
    // A negative gain swaps the ends, hence the min and max below: with gain -0.1 and offset 5,
    // levels 10 to 30 become 4 and 2, giving minimum 2 and maximum 4.
    const double low = channel.Value(levels.minimum);
    const double high = channel.Value(levels.maximum);
    f.minimum = std::min(low, high);
    f.maximum = std::max(low, high);
    f.mean = channel.Value(levels.mean);
    // An offset moves every value alike and so leaves σ as it is; only the gain's size scales it.
    f.acRms = std::abs(gain) * levels.sigma;
    // The mean of the squares is mean² + σ², so the RMS needs no second look at the levels: a mean
    // of 3 with σ 4 gives 5.
    f.rms = std::hypot(f.mean, f.acRms);
    f.peakToPeak = f.maximum - f.minimum;
    f.countSize = std::abs(gain);
    f.decimals = calibration::Decimals(channel);
    f.hertz = levels.hertz;
    f.dutyPercent = levels.dutyPercent;
    // A negative gain turns the levels' high half into the values' low half.
    if (f.dutyPercent && gain < 0) f.dutyPercent = 100.0 - *f.dutyPercent;
    f.unit = channel.unit;
    return f;
}

namespace {

// One body for both kinds of history, which need only offer the same calls. It turns the span into
// report numbers [from, to), collects flags and breaks from the marks, then takes the figures and
// scans the crossings.
template <typename Source>
Measurement MeasureOver(const Source& history, const Span& span,
                        const calibration::Channels& calibration, std::int64_t now) {
    Measurement m;
    m.span = span;
    std::uint64_t from = history.Begin();
    std::uint64_t to = history.End();
    switch (span.kind) {
        case Span::Kind::LastSeconds: {
            // Clamped before the cast, so that a huge length still fits the integer (1e15 µs is
            // over 31 years) and a negative one counts as 0.
            const double micros = std::clamp(span.seconds * 1e6, 0.0, 1e15);
            from = history.FirstAtOrAfter(now - static_cast<std::int64_t>(micros));
            break;
        }
        case Span::Kind::Reports:
            // The start is clamped first because it is the lower bound for the end. In a history
            // of [100, 500), a span from 600 to 50 becomes [500, 500), which is empty.
            from = std::clamp(span.from, history.Begin(), history.End());
            to = std::clamp(span.to, from, history.End());
            break;
        case Span::Kind::Times:
            from = history.FirstAtOrAfter(span.fromMicros);
            // The last time is inclusive, so the exclusive end is the first report at least 1 µs
            // later. A reversed span is made empty, and the largest time is used as it is because
            // adding 1 would overflow.
            to = span.toMicros < span.fromMicros
                     ? from
                     : history.FirstAtOrAfter(span.toMicros == INT64_MAX ? span.toMicros
                                                                         : span.toMicros + 1);
            break;
        case Span::Kind::Whole:
            break;
    }
    m.from = from;
    m.to = to;
    if (from >= to) {
        // A live span with no report since the board went (unplugged, silent) still holds the
        // marks that came after the newest report within its seconds.
        if (span.kind == Span::Kind::LastSeconds && to == history.End()) {
            const double micros = std::clamp(span.seconds * 1e6, 0.0, 1e15);
            const std::int64_t start = now - static_cast<std::int64_t>(micros);
            // These marks are chosen by their own times, since no report bounds them: one older
            // than the window or later than now sets no flag.
            history.VisitMarks(to, to, [&](const history::Mark& mark) {
                if (mark.micros >= start && mark.micros <= now) {
                    Flag(m.flags, mark.kind, mark.count);
                }
            });
        }
        return m;
    }

    // Marks between two of the span's reports break the crossings; those after its last
    // report count only for a span that reaches the newest one.
    std::vector<std::uint64_t> breaks;
    // A mark's `before` is the number of the report that follows it. Starting at from + 1 leaves
    // out marks ahead of the span's first report.
    history.VisitMarks(from + 1, to, [&](const history::Mark& mark) {
        // For [10, 20), a mark with `before` 20 lies after report 19. It counts only when 20 is
        // also the history's end; it then sets flags but makes no break, as no report of the span
        // follows it.
        if (mark.before == to && to != history.End()) return;
        Flag(m.flags, mark.kind, mark.count);
        if (mark.before < to && Parts(mark.kind)) breaks.push_back(mark.before);
    });

    // The summary's figures, then one pass for the crossings.
    Moments moments;
    const history::Envelope envelope = history.Range(from, to);
    const history::Sums sums = history.RangeSums(from, to);
    // Envelope, sums and count must all describe the same [from, to): the mean and σ divide these
    // sums by this count.
    moments.count = to - from;
    moments.sum = sums.sum;
    moments.squares = sums.squares;
    moments.minimum = envelope.min;
    moments.maximum = envelope.max;
    const history::Report last = history.ReportAt(to - 1);
    moments.last = last.levels;
    moments.firstMicros = history.ReportAt(from).micros;
    moments.lastMicros = last.micros;
    // The scan needs the means as the line to cross, so the sums must be filled in before this
    // call.
    Finish(m, moments, ScanCrossings(history, from, to, breaks, moments.Means()), calibration);
    return m;
}

}  // namespace

Measurement Measure(const history::ReportHistory& history, const Span& span,
                    const calibration::Channels& calibration, std::int64_t now) {
    return MeasureOver(history, span, calibration, now);
}

Measurement Measure(const history::ReportSource& source, const Span& span,
                    const calibration::Channels& calibration, std::int64_t now) {
    return MeasureOver(source, span, calibration, now);
}

Measurement MeasureEntries(const EntrySource& entries, const calibration::Channels& calibration) {
    Measurement m;
    Moments moments;
    entries([&](const Entry& e) {
        if (e.kind == Entry::Kind::Report) {
            // Flags a mark once a row has been seen, including one after the last row, which no
            // later row has to confirm.
            moments.Add(e.micros, e.levels);
        } else if (moments.count != 0) {
            // A mark before the first row lies outside the stretch.
            Flag(m.flags, e.kind, e.count);
        }
    });
    // The means are complete only now, after the whole first pass, which is why the entries are
    // read again for the crossings.
    Crossings crossings(moments.Means());
    entries([&](const Entry& e) {
        if (e.kind == Entry::Kind::Report) {
            crossings.Add(e.micros, e.levels);
        } else if (Parts(e.kind)) {
            crossings.Break();
        }
    });
    // Rows are numbered from 0 here, and the span keeps its default kind, Whole.
    m.from = 0;
    m.to = moments.count;
    Finish(m, moments, crossings.Result(), calibration);
    return m;
}

}  // namespace measure
