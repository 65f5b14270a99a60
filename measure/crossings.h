// SPDX-License-Identifier: GPL-3.0-or-later
// The crossings of each channel's mean, with the hysteresis of statistics.h, timed where the
// trace crosses the mean; from them each channel's frequency and duty cycle. Two ways to the
// same figures: Crossings, fed one report at a time (a recording's rows), which keeps the last
// crossing of the mean as it goes; and ScanCrossings over the history, which looks only for
// the levels that change a channel's state (eight channels in one comparison) and goes back
// from there to the crossing. Both time a crossing by Meet() and count periods in Periods, so
// that they agree to the last bit (the tests hold them to it). Plain arithmetic, no allocation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "acquisition/board.h"
#include "history/report_history.h"

namespace measure {

using Means = std::array<double, acquisition::kChannels>;

// Where the trace meets `mean` between two reports on either side of it, linearly (µs).
inline double Meet(double mean, std::int64_t micros0, double level0, std::int64_t micros1,
                   double level1) {
    return static_cast<double>(micros0) +
           (mean - level0) / (level1 - level0) * static_cast<double>(micros1 - micros0);
}

// One channel's periods: each rise after the first closes one, the fall between them its high
// time. A break forgets the last rise.
struct Periods {
    bool rose = false;
    double rise = 0.0;
    double fall = 0.0;
    std::uint64_t periods = 0;
    double periodMicros = 0.0;
    double periodSquares = 0.0;
    double highMicros = 0.0;

    void Rise(double t) {
        if (rose) {
            periods += 1;
            periodMicros += t - rise;
            periodSquares += (t - rise) * (t - rise);
            highMicros += fall - rise;
        }
        rose = true;
        rise = t;
    }
    void Fall(double t) { fall = t; }

    struct Result {
        std::optional<double> hertz;
        std::optional<double> dutyPercent;
        std::uint64_t periods = 0;
        double spread = 0.0;  // the periods' standard deviation over their mean
    };
    Result Of() const;
};
using ChannelPeriods = std::array<Periods, acquisition::kChannels>;

class Crossings {
  public:
    // `means`: each channel's mean level over the reports that will be fed.
    explicit Crossings(const Means& means);

    void Add(std::int64_t micros, const acquisition::Levels& levels);
    // Between two reports that a mark lies between: the crossings before it and after it are
    // not joined into one period.
    void Break();

    const ChannelPeriods& Result() const { return periods_; }

  private:
    enum class State : std::uint8_t { Unknown, Low, High };
    struct Channel {
        double mean = 0.0;
        double upper = 0.0;
        double lower = 0.0;
        State state = State::Unknown;
        double up = 0.0;    // when the trace last crossed the mean upward (µs)
        double down = 0.0;  // and downward
    };
    std::array<Channel, acquisition::kChannels> channels_;
    ChannelPeriods periods_;
    bool hasPrevious_ = false;
    std::int64_t previousMicros_ = 0;
    acquisition::Levels previous_{};
};

// The same over the reports [from, to) of `history`, with a break before each report numbered
// in `breaks` (ascending).
ChannelPeriods ScanCrossings(const history::ReportHistory& history, std::uint64_t from,
                             std::uint64_t to, const std::vector<std::uint64_t>& breaks,
                             const Means& means);
// As that, over any report source (a recording on disk: its rows read piece by piece).
ChannelPeriods ScanCrossings(const history::ReportSource& source, std::uint64_t from,
                             std::uint64_t to, const std::vector<std::uint64_t>& breaks,
                             const Means& means);

}  // namespace measure
