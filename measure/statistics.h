// SPDX-License-Identifier: GPL-3.0-or-later
// Each channel's figures over a span of reports: the last value, minimum, maximum, mean, RMS,
// AC RMS (σ), peak-to-peak, frequency and duty cycle, in the channel's unit, with the flags of
// what happened inside the span (an unplug, reports missing, a possible loss, a replay's jump).
// The "Measurements" window and `pelidron --measure` show the same figures from this code.
//
// How they are found:
//   - minimum and maximum from the history's min/max summary, mean and RMS from its sums of
//     levels and of squared levels, so that these cost what the span's length in summary steps
//     costs; a recording's rows are summed as they come;
//   - frequency and duty cycle from one pass over the span's levels: the span's mean is taken
//     away, and a channel is high once a level lies more than kHysteresisCounts above the mean
//     and low once one lies as far below it, so that a count or two of noise on a flat level
//     crosses nothing. Each rise and fall is timed where the trace crosses the mean itself
//     (between the two reports on either side of it, linearly), the frequency is the number of
//     whole periods from the first rise to the last one divided by the time they take, and the
//     duty cycle is the time high over those periods. A mark (unplug, missing reports, a
//     possible loss, a jump) ends one run of crossings and starts another, so that the time of
//     a gap is never counted as periods. Fewer than one whole period gives no frequency and no
//     duty cycle ("none"), never 0 Hz, and so do periods whose lengths spread by more than
//     kMaxPeriodSpread of their mean (an aperiodic trace, such as noise beyond the band).
//
// Plain data and arithmetic, no Qt (calibration's types only). Thread: whichever thread owns
// the history or the rows; nothing here keeps state between calls, and nothing is allocated
// per report. A failure cannot happen: an empty span gives a Measurement with no reports.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "acquisition/board.h"
#include "calibration/calibration.h"
#include "history/report_history.h"
#include "recording/entry.h"

namespace measure {

using acquisition::kChannels;

// Half the band around the mean inside which a level changes nothing: with 2.5, a level must
// lie at least 3 counts from a mean that is a whole count to rise or fall, so that noise of
// ±2 counts on a flat level gives no crossing.
inline constexpr double kHysteresisCounts = 2.5;
// The most the periods' standard deviation may be, over their mean, for a frequency: the
// virtual board's full-scale noise spreads 0.51, a square of 12.3 reports a period (timed to
// whole reports) 0.04, a sine 0.001.
inline constexpr double kMaxPeriodSpread = 0.25;

// Which reports of a history a measurement covers.
struct Span {
    enum class Kind : std::uint8_t {
        LastSeconds,  // the reports of the last `seconds` before `now` (live)
        Reports,      // the reports numbered [from, to) (the look back's cursors, a held view)
        Times,        // the reports timed [fromMicros, toMicros] on the history's clock
        Whole,        // every report the history holds
    };
    Kind kind = Kind::Whole;
    double seconds = 0.0;  // LastSeconds; the window offers 1 s to 10 min
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::int64_t fromMicros = 0;
    std::int64_t toMicros = 0;

    static Span LastSeconds(double seconds) { return {Kind::LastSeconds, seconds, 0, 0, 0, 0}; }
    static Span Between(std::uint64_t from, std::uint64_t to) {
        return {Kind::Reports, 0.0, from, to, 0, 0};
    }
    static Span BetweenTimes(std::int64_t fromMicros, std::int64_t toMicros) {
        return {Kind::Times, 0.0, 0, 0, fromMicros, toMicros};
    }
    static Span Whole() { return {}; }
    bool operator==(const Span&) const = default;
};

// The span's label: "the last 10 s", "the last 2 min 30 s", "reports 1200 to 3399",
// "12.500 s to 14.000 s", "the whole history".
std::string Describe(const Span& span);

// What happened inside the span: marks between two of its reports (and, for a span that
// reaches the history's newest report, marks after it, such as the board unplugged now).
struct SpanFlags {
    bool unplugged = false;  // the board unplugged or plugged in again
    bool missing = false;    // reports missing (the HID library dropped or did not read)
    std::uint64_t missingReports = 0;
    bool possibleLoss = false;  // a silence far beyond the stream's interval
    bool jumped = false;        // a replay jumped (a seek while it was recorded or played)
    bool Any() const { return unplugged || missing || possibleLoss || jumped; }
    bool operator==(const SpanFlags&) const = default;
};

// The flags as the window and the CSV write them: "unplugged; 12 reports missing; possible
// loss; jump", empty when none.
std::string Describe(const SpanFlags& flags);

// One channel's figures in its levels (counts, 0 to 255), before the calibration.
struct LevelFigures {
    std::uint8_t last = 0;
    std::uint8_t minimum = 0;
    std::uint8_t maximum = 0;
    double mean = 0.0;
    double sigma = 0.0;                 // the standard deviation (over n, not n - 1)
    std::optional<double> hertz;        // none: flat, less than one whole period, aperiodic
    std::optional<double> dutyPercent;  // the share of each period above the mean, 0 to 100
    std::uint64_t periods = 0;          // the whole periods the frequency was timed over
    bool operator==(const LevelFigures&) const = default;
};

// One channel's figures in its unit (value = gain x level + offset). With a negative gain the
// minimum is the highest level's value and the duty cycle the share below the mean.
struct ChannelFigures {
    double last = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    double mean = 0.0;
    double rms = 0.0;         // sqrt of the mean of the squared values, the offset included
    double acRms = 0.0;       // σ: the RMS with the mean taken away
    double peakToPeak = 0.0;  // maximum - minimum
    double countSize = 0.0;   // one count's step, |gain|
    int decimals = 3;         // calibration::Decimals: a tenth of a count (mean, σ: one more)
    std::optional<double> hertz;
    std::optional<double> dutyPercent;
    std::string unit;  // calibration's, UTF-8
};

ChannelFigures Calibrate(const LevelFigures& levels, const calibration::Channel& channel);

struct Measurement {
    Span span;
    // The reports measured: history numbers [from, to) (a recording's: rows 0 to count).
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint64_t reports = 0;
    std::int64_t firstMicros = 0;  // the first and last report's times (0 without reports)
    std::int64_t lastMicros = 0;
    SpanFlags flags;
    std::array<LevelFigures, kChannels> levels{};
    std::array<ChannelFigures, kChannels> channels{};  // levels through the calibration
    bool Empty() const { return reports == 0; }
};

// The figures of `span` of `history`. `now` (the history's time, HistoryFeed::Now) is where
// a LastSeconds span ends; the others ignore it. Report numbers outside what the history holds
// are clamped to it; a span left empty gives a Measurement without reports (a LastSeconds one
// with the flags of the marks after the newest report within its seconds: an unplug says so
// after its last report has left the span).
Measurement Measure(const history::ReportHistory& history, const Span& span,
                    const calibration::Channels& calibration, std::int64_t now = 0);
// The same over any report source (a recording on disk: the summary's figures from memory, the
// crossings from its rows).
Measurement Measure(const history::ReportSource& source, const Span& span,
                    const calibration::Channels& calibration, std::int64_t now = 0);

// A stretch of a recording as entries (recording/entry.h): Report rows, and marks between
// them (Dropped and Unread: reports missing; Silence: a possible loss; Unplugged, Plugged;
// Jump; a Trigger mark neither flags nor breaks anything). `entries(fn)` must hand every entry of
// the stretch to fn, oldest first, and give the same entries each time it is called: it is called
// twice (the frequency needs the mean before the crossings), so a file is read twice and nothing is
// kept per row.
using EntryCallback = std::function<void(const recording::Entry&)>;
using EntrySource = std::function<void(const EntryCallback&)>;
Measurement MeasureEntries(const EntrySource& entries, const calibration::Channels& calibration);

}  // namespace measure
