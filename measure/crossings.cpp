// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/crossings.h"

#include "measure/statistics.h"

namespace measure {

Crossings::Crossings(const std::array<double, acquisition::kChannels>& means) {
    for (int k = 0; k < acquisition::kChannels; ++k) {
        channels_[k].mean = means[k];
        channels_[k].upper = means[k] + kHysteresisCounts;
        channels_[k].lower = means[k] - kHysteresisCounts;
    }
}

void Crossings::Add(std::int64_t micros, const acquisition::Levels& levels) {
    for (int k = 0; k < acquisition::kChannels; ++k) {
        Channel& c = channels_[k];
        const double level = levels[k];
        if (hasPrevious_) {
            const double before = previous_[k];
            const bool wasAbove = before > c.mean;
            const bool isAbove = level > c.mean;
            if (wasAbove != isAbove) {
                // Linearly between the two reports, where the trace meets the mean.
                const double t = static_cast<double>(previousMicros_) +
                                 (c.mean - before) / (level - before) *
                                     static_cast<double>(micros - previousMicros_);
                (isAbove ? c.up : c.down) = t;
            }
        }
        if (level > c.upper && c.state != State::High) {
            // From Unknown (a run that began inside the band) the rise is not timed: the
            // trace may not have come from below.
            if (c.state == State::Low) {
                if (c.rose) {
                    c.periods += 1;
                    c.periodMicros += c.up - c.rise;
                    c.highMicros += c.fall - c.rise;
                }
                c.rose = true;
                c.rise = c.up;
            }
            c.state = State::High;
        } else if (level < c.lower && c.state != State::Low) {
            if (c.state == State::High) c.fall = c.down;
            c.state = State::Low;
        }
    }
    hasPrevious_ = true;
    previousMicros_ = micros;
    previous_ = levels;
}

void Crossings::Break() {
    hasPrevious_ = false;
    for (Channel& c : channels_) {
        c.state = State::Unknown;
        c.rose = false;
    }
}

Crossings::Result Crossings::Of(int channel) const {
    const Channel& c = channels_[channel];
    Result result;
    result.periods = c.periods;
    if (c.periods == 0 || !(c.periodMicros > 0.0)) return result;
    result.hertz = static_cast<double>(c.periods) * 1e6 / c.periodMicros;
    result.dutyPercent = 100.0 * c.highMicros / c.periodMicros;
    return result;
}

}  // namespace measure
