// SPDX-License-Identifier: GPL-3.0-or-later
// What a channel's level means: value = gain x level + offset, in the channel's unit. By default
// the board's 0 to 5 V input read into 8 bits: 5 V / 255 per count, offset 0, unit "V".
// Plain values and text, no files (Qt only for its Unicode tables), so that every rule can be
// checked by itself. Pure functions, callable from any thread; a text that does not read gives
// no value and a problem in words (NumberProblem, ChannelProblem), never a half-made one.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/board.h"

namespace calibration {

using acquisition::kChannels;
inline constexpr int kMaxUnitCharacters = 8;
// The sizes a gain, an offset and gain x 255 + offset may have (an offset may also be 0). The
// sigrok export writes each value in volts as a float32, whose normal numbers run from 1.2e-38
// to 3.4e38: with µV to kV (1e-6 to 1e3 V) these bounds stay inside that, where a gain of
// 1e-310 became 0 in every sample. Nothing this board measures comes near either bound.
inline constexpr double kMinMagnitude = 1e-30;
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
// anything else, an infinity or a NaN included. `outOfRange`, if given, is set when the text is
// a number beyond what a double holds (1e400, 1e-400).
std::optional<double> ParseNumber(std::string_view text, bool* outOfRange = nullptr);

// Why the text of a gain or offset (`what`: "gain", "offset") cannot be used, where ParseNumber
// takes none: "the gain is not a number", or the bounds above for 1e400.
std::string NumberProblem(std::string_view what, std::string_view text);

// The shortest text that reads back as the same double: 0.0196078431372549, 0, -2.5, 1e-06.
std::string FormatNumber(double value);

// Why a channel's setting cannot be used, e.g. "a gain of 0 gives every level the same value";
// empty when it can. A unit is refused by its characters' Unicode categories: no separator (a
// space of any kind, U+2028), no control (U+0085), no format character (U+200B, U+202E), no
// private-use or unassigned one, and no combining mark first (it would sit on the space before
// the unit in a recording's comment line), nor U+FFFD (bytes that were not UTF-8); letters of
// any script, digits, signs and symbols (°, µ, Ω, %, /, ²) are taken.
std::string UnitProblem(std::string_view unit);
std::string ChannelProblem(const Channel& channel);

// The gain and offset through two points "level -> value"; empty with `problem` set when the
// points give none (the same level twice, or the same value twice: a gain of 0).
std::optional<Channel> FromTwoPoints(double level1, double value1, double level2, double value2,
                                     std::string* problem);

// How many volts one of `unit` is: 1 for "V", 0.001 for "mV", 1e-6 for "uV" or "µV" (with the
// micro sign or the Greek mu), 1000 for "kV"; empty for a unit that is not a voltage.
std::optional<double> VoltsPerUnit(std::string_view unit);

// The text of a recording's comment line (without "# " and the line end):
// "channel A: 0.0196078431372549 V per count, offset 0 V".
std::string CommentText(int channel, const Channel& calibration);

// CommentText of every channel, A first.
std::vector<std::string> CommentTexts(const Channels& channels);

// Reads what CommentText wrote back; empty for any other text, and for a setting that
// ChannelProblem refuses. `channel` is set to 0 to 7. `problem`, if given, is set to
// the reason when the text has CommentText's form but its numbers do not read or its setting
// is refused (a recording made before a bound, such as a gain of 1e-310), and `channel` then
// too.
std::optional<Channel> ParseCommentText(std::string_view text, int* channel,
                                        std::string* problem = nullptr);

}  // namespace calibration
