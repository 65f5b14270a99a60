// SPDX-License-Identifier: GPL-3.0-or-later
// What one channel of the virtual board shows over time.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace board {

enum class WaveKind { Constant, Sine, Triangle, Square, Ramp, Noise };

struct Waveform {
    WaveKind kind = WaveKind::Constant;
    double periodSeconds = 1.0;  // not used by Constant and Noise
    std::uint8_t level = 0;      // Constant; Noise's middle with a spread
    std::uint8_t spread = 0;     // Noise: 0 for the whole range, else level +- spread
};

// The channel's reading `seconds` after the stream started, over the board's whole range 0 to
// 255. Noise draws from `random`; every other kind depends on the time alone.
std::uint8_t LevelAt(const Waveform& wave, double seconds, std::mt19937& random);

// Parses "const:LEVEL", "sine[:PERIOD]", "triangle[:PERIOD]", "square[:PERIOD]",
// "ramp[:PERIOD]", "noise" (0 to 255) or "noise:LEVEL:SPREAD" (LEVEL - SPREAD to LEVEL +
// SPREAD, each as often; a trigger's noise around its level); PERIOD in seconds (default 1).
// nullopt on anything else.
std::optional<Waveform> ParseWaveform(std::string_view text);

std::string DescribeWaveform(const Waveform& wave);

}  // namespace board
