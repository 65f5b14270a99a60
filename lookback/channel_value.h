// SPDX-License-Identifier: GPL-3.0-or-later
// What a channel's level means, for the read-out: its value in the channel's unit, from the
// channels' calibration (calibration/, "Channels…"). The one place that turns a level into a
// value for the look back.
#pragma once

#include <cstdint>

#include "calibration/calibration.h"

namespace lookback {

struct ChannelValue {
    double value = 0;
    const char* unit = "V";  // the calibration's, valid while it is
    int decimals = 3;
};

inline ChannelValue ValueOfLevel(const calibration::Channel& channel, std::uint8_t level) {
    return {channel.Value(level), channel.unit.c_str(), calibration::Decimals(channel)};
}

}  // namespace lookback
