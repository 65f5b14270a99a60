// SPDX-License-Identifier: GPL-3.0-or-later
// What a channel's level means: value = gain x level + offset, in the channel's unit. By default
// the board's 0 to 5 V input read into 8 bits: 5 V / 255 per count, offset 0, unit "V".
// Plain values and text, no Qt and no files, so that every rule can be checked by itself.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calibration {

inline constexpr int kChannels = 8;  // "KANAL A" to "KANAL H"
inline constexpr int kMaxUnitCharacters = 8;
// Larger values have no float32 (the sigrok session format) and no use for this board.
inline constexpr double kMaxMagnitude = 1e30;

struct Channel {
    double gain = 5.0 / 255.0;  // unit per count
    double offset = 0.0;        // unit
    std::string unit = "V";     // UTF-8

    double Value(double level) const { return gain * level + offset; }
    bool operator==(const Channel&) const = default;
};

using Channels = std::array<Channel, kChannels>;
inline const Channels kDefaultChannels{};

// Decimals that show a value to a tenth of one count's step: 3 for 5 V / 255 (19.6 mV a
// step), 1 for 1 °C a count; 0 to 9.
int Decimals(const Channel& channel);

// 'A' for channel 0 up to 'H' for channel 7.
inline char Letter(int channel) {
    return static_cast<char>('A' + channel);
}

// A decimal number with a point ("0.5", "-2", "1e-3"), spaces around it allowed; empty for
// anything else, an infinity or a NaN included.
std::optional<double> ParseNumber(std::string_view text);

// The shortest text that reads back as the same double: 0.0196078431372549, 0, -2.5, 1e-06.
std::string FormatNumber(double value);

// Why a channel's setting cannot be used, e.g. "a gain of 0 gives every level the same value";
// empty when it can.
std::string UnitProblem(std::string_view unit);
std::string ChannelProblem(const Channel& channel);

// The gain and offset through two points "level -> value"; empty with `problem` set when the
// points give none (the same level twice, or the same value twice: a gain of 0).
std::optional<Channel> FromTwoPoints(double level1, double value1, double level2, double value2,
                                     std::string* problem);

// How many volts one of `unit` is: 1 for "V", 0.001 for "mV", 1e-6 for "uV" or "µV", 1000 for
// "kV"; empty for a unit that is not a voltage.
std::optional<double> VoltsPerUnit(std::string_view unit);

// The text of a recording's comment line (without "# " and the line end):
// "channel A: 0.0196078431372549 V per count, offset 0 V".
std::string CommentText(int channel, const Channel& calibration);

// CommentText of every channel, A first.
std::vector<std::string> CommentTexts(const Channels& channels);

// Reads what CommentText wrote back; empty for any other text, and for a setting that
// ChannelProblem refuses. `channel` is set to 0 to 7.
std::optional<Channel> ParseCommentText(std::string_view text, int* channel);

}  // namespace calibration
