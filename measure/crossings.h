// SPDX-License-Identifier: GPL-3.0-or-later
// The crossings of each channel's mean, with the hysteresis of statistics.h, timed where the
// trace crosses the mean; from them each channel's frequency and duty cycle. Fed one report at a
// time, oldest first, with a break at every mark. Plain arithmetic, no allocation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "acquisition/board.h"

namespace measure {

class Crossings {
  public:
    // `means`: each channel's mean level over the reports that will be fed.
    explicit Crossings(const std::array<double, acquisition::kChannels>& means);

    void Add(std::int64_t micros, const acquisition::Levels& levels);
    // Between two reports that a mark lies between: the crossings before it and after it are
    // not joined into one period.
    void Break();

    struct Result {
        std::optional<double> hertz;
        std::optional<double> dutyPercent;
        std::uint64_t periods = 0;
    };
    Result Of(int channel) const;

  private:
    enum class State : std::uint8_t { Unknown, Low, High };
    struct Channel {
        double mean = 0.0;
        double upper = 0.0;
        double lower = 0.0;
        State state = State::Unknown;
        double up = 0.0;    // when the trace last crossed the mean upward (µs)
        double down = 0.0;  // and downward
        bool rose = false;  // a rise came in this run
        double rise = 0.0;  // the last rise's time
        double fall = 0.0;  // the fall after it
        std::uint64_t periods = 0;
        double periodMicros = 0.0;
        double highMicros = 0.0;
    };
    std::array<Channel, acquisition::kChannels> channels_;
    bool hasPrevious_ = false;
    std::int64_t previousMicros_ = 0;
    acquisition::Levels previous_{};
};

}  // namespace measure
