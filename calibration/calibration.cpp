// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace calibration {

namespace {

// Only spaces and tabs go; a line end stays and makes ParseNumber refuse the text. The view is
// narrowed in place, so the result still points into the caller's characters.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The number of characters of valid UTF-8, or -1 for text that is not.
int Utf8Characters(std::string_view text) {
    int count = 0;
    // count goes up once per character while i jumps over all its bytes: "°C" is the bytes C2 B0
    // 43, so i goes 0, 2, 3 and the count is 2.
    for (std::size_t i = 0; i < text.size(); ++count) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
        } else if (lead >= 0xE0) {
            // Leads from 0xF5 up also land in this branch, as they failed the test for four bytes,
            // and get length 0, which means invalid.
            length = lead <= 0xEF ? 3 : 0;
        } else if (lead >= 0xC2) {
            length = 2;
        } else if (lead >= 0x80) {
            length = 0;  // a continuation byte, or an overlong lead
        }
        // This has to come before the loop below: it keeps text[i + k] inside the view when the
        // text ends in the middle of a character.
        if (length == 0 || i + length > text.size()) return -1;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return -1;
        }
        // Overlong forms, UTF-16 surrogates and code points beyond U+10FFFF.
        const unsigned char second = length > 1 ? static_cast<unsigned char>(text[i + 1]) : 0;
        // The loop above has accepted any continuation byte; these four leads allow only part of
        // that range for the second one. E0 80 80, for example, has the right shape but is an
        // overlong form.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
            return -1;
        }
        i += length;
    }
    return count;
}

}  // namespace

std::optional<double> ParseNumber(std::string_view text) {
    text = Trimmed(text);
    if (text.empty()) return std::nullopt;
    // from_chars takes no leading '+'; a user may well type one.
    if (text.front() == '+') {
        text.remove_prefix(1);
        // Without the test for '-', "+-5" would lose its plus here and be read as -5.
        if (text.empty() || text.front() == '-') return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // is compared too: "0,5" stops after the 0 and is refused. It also reads "inf" and "nan",
    // which isfinite turns away.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string FormatNumber(double value) {
    if (value == 0) return "0";  // also for -0
    char digits[32];
    // Without a precision, to_chars writes the fewest digits that read back as the same double.
    // The longest such text has 24 characters, so the buffer is large enough. No terminating zero
    // is written, hence the string built from two pointers.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

int Decimals(const Channel& channel) {
    const double step = std::abs(channel.gain);
    // A gain of 0, a NaN or an infinity has no usable logarithm. The test is written as !(step >
    // 0) because every comparison with a NaN is false.
    if (!(step > 0) || !std::isfinite(step)) return 3;
    // For 5 / 255 the logarithm is about -1.71, so ceil gives 2 and the result is 3. A gain of 100
    // gives -2 + 1 = -1, which the clamp raises to 0.
    return std::clamp(static_cast<int>(std::ceil(-std::log10(step))) + 1, 0, 9);
}

std::string UnitProblem(std::string_view unit) {
    if (unit.empty()) return "a unit is needed (for example V, mV, °C or bar)";
    const int characters = Utf8Characters(unit);
    // This must come before the length test, which the -1 for invalid text would pass.
    if (characters < 0) return "the unit is not valid text";
    if (characters > kMaxUnitCharacters) {
        return "a unit has at most " + std::to_string(kMaxUnitCharacters) + " characters";
    }
    for (char c : unit) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // The byte is compared unsigned, so the bytes of characters such as ° or µ, all 0x80 or
        // more, get through. As no unit holds a space, ParseCommentText cannot find its middle
        // phrase inside one.
        if (byte <= ' ' || byte == 0x7F) return "a unit has no spaces or control characters";
    }
    return {};
}

std::string ChannelProblem(const Channel& channel) {
    if (!std::isfinite(channel.gain) || !std::isfinite(channel.offset)) {
        return "the gain and the offset must be numbers";
    }
    if (channel.gain == 0) return "a gain of 0 gives every level the same value";
    // 255 is the highest level, so this sum bounds the size of Value for each level from 0 to 255,
    // whatever the signs. A gain of 1e28 gives 2.55e30 and is refused.
    const double highest = std::abs(channel.gain) * 255 + std::abs(channel.offset);
    // The negated comparison also catches a sum that is not a number.
    if (!(highest <= kMaxMagnitude)) return "values beyond ±1e30 cannot be stored";
    return UnitProblem(channel.unit);
}

std::optional<Channel> FromTwoPoints(double level1, double value1, double level2, double value2,
                                     std::string* problem) {
    // Equal levels would make the divisor below 0. `problem` is written without a test for null on
    // each failing path, so the caller must pass a string.
    if (level1 == level2) {
        *problem = "the two levels are the same";
        return std::nullopt;
    }
    if (value1 == value2) {
        *problem = "the two values are the same: a gain of 0";
        return std::nullopt;
    }
    Channel channel;
    // The points 100 -> 20 and 200 -> 70 give a gain of 50 / 100 = 0.5 and an offset of 20 - 0.5 x
    // 100 = -30. The unit keeps Channel's default, so a caller should take only the gain and the
    // offset from the result.
    channel.gain = (value2 - value1) / (level2 - level1);
    channel.offset = value1 - channel.gain * level1;
    // Finite points can still overflow: 1e308 less -1e308 is already infinite.
    if (!std::isfinite(channel.gain) || !std::isfinite(channel.offset)) {
        *problem = "these points give no finite gain";
        return std::nullopt;
    }
    return channel;
}

std::optional<double> VoltsPerUnit(std::string_view unit) {
    struct Scale {
        std::string_view unit;
        double volts;
    };
    static constexpr Scale kScales[] = {
        {"V", 1.0}, {"mV", 1e-3}, {"uV", 1e-6}, {"µV", 1e-6}, {"kV", 1e3},
    };
    for (const Scale& scale : kScales) {
        // The match is exact and case counts, so "mv" is no voltage here.
        if (scale.unit == unit) return scale.volts;
    }
    return std::nullopt;
}

std::string CommentText(int channel, const Channel& calibration) {
    return std::string("channel ") + Letter(channel) + ": " + FormatNumber(calibration.gain) + " " +
           calibration.unit + " per count, offset " + FormatNumber(calibration.offset) + " " +
           calibration.unit;
}

std::vector<std::string> CommentTexts(const Channels& channels) {
    std::vector<std::string> texts;
    for (int channel = 0; channel < kChannels; ++channel) {
        texts.push_back(CommentText(channel, channels[static_cast<std::size_t>(channel)]));
    }
    return texts;
}

std::optional<Channel> ParseCommentText(std::string_view text, int* channel) {
    constexpr std::string_view kStart = "channel ";
    constexpr std::string_view kMiddle = " per count, offset ";
    // The 3 stands for the letter and the ": " after it; with that many characters present, the
    // letter can be read below without a further check.
    if (text.size() < kStart.size() + 3 || text.substr(0, kStart.size()) != kStart) {
        return std::nullopt;
    }
    const char letter = text[kStart.size()];
    // Letter(kChannels) is 'I', one past the last channel's letter.
    if (letter < 'A' || letter >= Letter(kChannels) || text.substr(kStart.size() + 1, 2) != ": ") {
        return std::nullopt;
    }
    text.remove_prefix(kStart.size() + 3);
    const std::size_t middle = text.find(kMiddle);
    if (middle == std::string_view::npos) return std::nullopt;
    // "<gain> <unit>" before the middle, "<offset> <unit>" after it, the same unit twice.
    const std::string_view first = text.substr(0, middle);
    const std::string_view second = text.substr(middle + kMiddle.size());
    const std::size_t firstSpace = first.find(' ');
    const std::size_t secondSpace = second.find(' ');
    if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view unit = first.substr(firstSpace + 1);
    if (second.substr(secondSpace + 1) != unit) return std::nullopt;
    // ParseNumber allows spaces around a number; the line has exactly one.
    const std::string_view gainText = first.substr(0, firstSpace);
    const std::string_view offsetText = second.substr(0, secondSpace);
    // FormatNumber writes no leading '+', but ParseNumber would accept one, so it is ruled out
    // here. An empty text comes from a second space before the number.
    if (gainText.empty() || offsetText.empty() || gainText.front() == '+' ||
        offsetText.front() == '+') {
        return std::nullopt;
    }
    const std::optional<double> gain = ParseNumber(gainText);
    const std::optional<double> offset = ParseNumber(offsetText);
    if (!gain || !offset) return std::nullopt;
    Channel result{*gain, *offset, std::string(unit)};
    // `channel` is set only after this last check, so the caller's number is untouched whenever
    // the result is empty.
    if (!ChannelProblem(result).empty()) return std::nullopt;
    *channel = letter - 'A';
    return result;
}

}  // namespace calibration
