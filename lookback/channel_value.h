// SPDX-License-Identifier: GPL-3.0-or-later
// What a channel's level means: until channels can be calibrated, level x 5 V / 255 (the
// board's converter spans 0 to 5 V in 8 bits). The one place that turns a level into a value.
#pragma once

#include <cstdint>

namespace lookback {

struct ChannelValue {
    double value = 0;
    const char* unit = "V";
    int decimals = 3;  // 5 V / 255 is 19.6 mV a step
};

inline ChannelValue ValueOfLevel(int /*channel*/, std::uint8_t level) {
    return {level * 5.0 / 255.0, "V", 3};
}

}  // namespace lookback
