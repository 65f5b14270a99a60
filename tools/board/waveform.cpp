// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/board/waveform.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace board {
namespace {

// Turns waveform text into a Waveform, computes a level from 0 to 255 from it at a given time, and
// writes it back as text. ParseWaveform enforces what LevelAt relies on, above all a period that
// is positive and finite, since LevelAt divides by it. The periodic kinds reduce the time to a
// phase within one period, while noise ignores the time and advances the caller's generator.
// DescribeWaveform uses the parser's own names and argument order.
std::uint8_t FromUnit(double unit) {
    const double scaled = std::round(unit * 255.0);
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0, 255.0));
}

// The whole text has to be the number: from_chars stops at the first character it cannot use, so
// "12x" leaves end short of the text and gives nullopt. Empty text, a leading space or plus sign,
// and "-1" for an unsigned type fail too.
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::uint8_t LevelAt(const Waveform& wave, double seconds, std::mt19937& random) {
    const double cycles = seconds / wave.periodSeconds;
    // With a period of 2 s, 5 s is 2.5 cycles and a phase of 0.5.
    const double phase = cycles - std::floor(cycles);  // 0 <= phase < 1
    switch (wave.kind) {
        case WaveKind::Constant:
            return wave.level;
        case WaveKind::Sine:
            // Shifted from -1..1 to 0..1: phase 0 gives 127.5, rounded to 128, phase 0.25 gives
            // 255 and phase 0.75 gives 0.
            return FromUnit(0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * phase));
        case WaveKind::Triangle:
            return FromUnit(phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
        case WaveKind::Square:
            return phase < 0.5 ? 255 : 0;
        case WaveKind::Ramp:
            // 256 steps of equal length, so that every level from 0 to 255 is held as long.
            return static_cast<std::uint8_t>(std::min(255.0, std::floor(phase * 256.0)));
        case WaveKind::Noise:
            if (wave.spread == 0) return static_cast<std::uint8_t>(random() & 0xFF);
            // The modulus counts both ends: level 100 with spread 3 draws 97 to 103. Draws beyond
            // the range pile up at its ends: level 1 with spread 3 turns -2, -1 and 0 all into 0.
            return static_cast<std::uint8_t>(std::clamp(
                wave.level - wave.spread + static_cast<int>(random() % (2u * wave.spread + 1)), 0,
                255));
    }
    return 0;
}

std::optional<Waveform> ParseWaveform(std::string_view text) {
    // Without a colon this is npos, and substr then takes the whole text as the name.
    const std::size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    const bool hasArgument = colon != std::string_view::npos;
    const std::string_view argument = hasArgument ? text.substr(colon + 1) : std::string_view();

    Waveform wave;
    if (name == "const") {
        if (!hasArgument) return std::nullopt;
        const auto level = ParseNumber<unsigned>(argument);
        if (!level || *level > 255) return std::nullopt;
        wave.kind = WaveKind::Constant;
        wave.level = static_cast<std::uint8_t>(*level);
        return wave;
    }
    if (name == "noise") {
        wave.kind = WaveKind::Noise;
        if (!hasArgument) return wave;
        const std::size_t second = argument.find(':');
        if (second == std::string_view::npos) return std::nullopt;
        const auto level = ParseNumber<unsigned>(argument.substr(0, second));
        const auto spread = ParseNumber<unsigned>(argument.substr(second + 1));
        // A spread of 0 is refused because LevelAt reads it as the whole range and would ignore
        // the level.
        if (!level || !spread || *level > 255 || *spread < 1 || *spread > 255) return std::nullopt;
        wave.level = static_cast<std::uint8_t>(*level);
        wave.spread = static_cast<std::uint8_t>(*spread);
        return wave;
    }
    if (name == "sine") {
        wave.kind = WaveKind::Sine;
    } else if (name == "triangle") {
        wave.kind = WaveKind::Triangle;
    } else if (name == "square") {
        wave.kind = WaveKind::Square;
    } else if (name == "ramp") {
        wave.kind = WaveKind::Ramp;
    } else {
        return std::nullopt;
    }
    if (hasArgument) {
        const auto period = ParseNumber<double>(argument);
        // from_chars also accepts "nan" and "inf": the negated comparison refuses the first,
        // isfinite the second.
        if (!period || !(*period > 0.0) || !std::isfinite(*period)) return std::nullopt;
        wave.periodSeconds = *period;
    }
    return wave;
}

std::string DescribeWaveform(const Waveform& wave) {
    char period[32];
    // %g keeps six significant digits, so a period of 1.2345678 is shown as 1.23457.
    std::snprintf(period, sizeof period, "%g", wave.periodSeconds);
    switch (wave.kind) {
        case WaveKind::Constant:
            return "const:" + std::to_string(wave.level);
        case WaveKind::Sine:
            return std::string("sine:") + period;
        case WaveKind::Triangle:
            return std::string("triangle:") + period;
        case WaveKind::Square:
            return std::string("square:") + period;
        case WaveKind::Ramp:
            return std::string("ramp:") + period;
        case WaveKind::Noise:
            if (wave.spread == 0) return "noise";
            return "noise:" + std::to_string(wave.level) + ":" + std::to_string(wave.spread);
    }
    return "?";
}

}  // namespace board
