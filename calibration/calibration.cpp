// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/calibration.h"

#include <QChar>
#include <QtGlobal>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "process/text.h"

namespace calibration {

// In volts, through the largest and smallest of VoltsPerUnit's units.
static_assert(kMinMagnitude * 1e-6 > std::numeric_limits<float>::min());
// 1e30 kV is 1e33 V, below a float's 3.4e38; 1e-30 µV is 1e-36 V, above its smallest normal
// 1.2e-38. The factors repeat the ends of kScales by hand, so a smaller or larger unit added there
// must be put in here too.
static_assert(kMaxMagnitude * 1e3 < std::numeric_limits<float>::max());

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The code points of valid UTF-8; empty with `valid` false for text that is not.
std::vector<char32_t> CodePoints(std::string_view text, bool* valid) {
    std::vector<char32_t> points;
    *valid = false;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = lead <= 0xEF ? 3 : 0;
        } else if (lead >= 0xC2) {
            length = 2;
        } else if (lead >= 0x80) {
            length = 0;  // a continuation byte, or an overlong lead
        }
        // Checked before the tail bytes are read, so a sequence cut off by the end of the text is
        // refused rather than read past.
        if (length == 0 || i + length > text.size()) return {};
        // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. "°" is C2 B0: 0xC2 & 0x1F is 2, and (2 << 6) | 0x30 gives U+00B0.
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return {};
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and code points beyond U+10FFFF.
        const unsigned char second = length > 1 ? static_cast<unsigned char>(text[i + 1]) : 0;
        // The lead and tail bytes of these are well formed, so only the range of the second byte
        // tells them: E0 80 80 would otherwise decode to U+0000.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
            return {};
        }
        points.push_back(point);
        i += length;
    }
    *valid = true;
    return points;
}

std::string CodePointName(char32_t point) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(point));
    return name;
}

// What kind of character cannot stand in a unit, by its Unicode category; empty for one that
// can. A unit is one word on one line of a recording, read back by the same rule.
const char* RefusedKind(char32_t point, bool first) {
    switch (QChar::category(point)) {
        case QChar::Separator_Space:
            return QT_TRANSLATE_NOOP("calibration", "%1 is a space");
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return QT_TRANSLATE_NOOP("calibration", "%1 ends a line");
        case QChar::Other_Control:
            return QT_TRANSLATE_NOOP("calibration", "%1 is a control character");
        case QChar::Other_Format:
            return QT_TRANSLATE_NOOP("calibration", "%1 is an invisible format character");
        case QChar::Other_Surrogate:  // not reached: not valid UTF-8
        case QChar::Other_PrivateUse:
            return QT_TRANSLATE_NOOP("calibration", "%1 is a private-use character");
        case QChar::Other_NotAssigned:
            return QT_TRANSLATE_NOOP("calibration", "%1 is not an assigned character");
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            // A mark after another character joins it and is taken: "e" with U+0301 passes, U+0301
            // alone does not.
            return first ? QT_TRANSLATE_NOOP("calibration",
                                             "%1 is a combining mark, which cannot come first")
                         : "";
        default:
            return "";
    }
}

std::string TooSmall(bool offset, double value) {
    return process::Filled(
        offset ? process::Translate("calibration",
                                    "an offset of %1 is too small: 0 or from 1e-30 to 1e30 in "
                                    "size, which the sigrok export's float32 values can carry")
               : process::Translate("calibration",
                                    "a gain of %1 is too small: from 1e-30 to 1e30 in size, which "
                                    "the sigrok export's float32 values can carry"),
        {FormatNumber(value)});
}

}  // namespace

std::optional<double> ParseNumber(std::string_view text, bool* outOfRange) {
    // Cleared first, so that each early return below leaves the caller with false, not with an old
    // value.
    if (outOfRange) *outOfRange = false;
    text = Trimmed(text);
    if (text.empty()) return std::nullopt;
    // from_chars takes no leading '+'; a user may well type one.
    if (text.front() == '+') {
        text.remove_prefix(1);
        // With the plus gone from_chars would take the minus, and "+-2" would read as -2.
        if (text.empty() || text.front() == '-') return std::nullopt;
    }
    double value = 0;
    // from_chars ignores the locale and stops at the first character it cannot use: "1,5" gives 1
    // with `end` at the comma, which the test of `end` below turns into a refusal.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A range error still moves `end` past the number, so "1e400" is flagged, while "1e400x"
    // counts as no number at all.
    if (error == std::errc::result_out_of_range && end == text.data() + text.size() && outOfRange) {
        *outOfRange = true;
    }
    // from_chars also reads "inf" and "nan" without an error; isfinite keeps them out.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string FormatNumber(double value) {
    if (value == 0) return "0";  // also for -0
    char digits[32];
    // Without a precision to_chars writes the fewest digits that read back as the same double, at
    // most 24 characters, and no terminating zero, hence the string made from the two ends.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

int Decimals(const Channel& channel) {
    const double step = std::abs(channel.gain);
    if (!(step > 0) || !std::isfinite(step)) return 3;
    // 5.0 / 255 is 0.0196: -log10 of it is 1.71, rounded up 2, plus 1 gives 3. A gain of 100 comes
    // to -1 and is raised to 0; one of 1e-30 is cut to 9.
    return std::clamp(static_cast<int>(std::ceil(-std::log10(step))) + 1, 0, 9);
}

std::string NumberProblem(std::string_view what, std::string_view text) {
    bool outOfRange = false;
    if (ParseNumber(text, &outOfRange)) return {};
    const std::string name = what == "offset" ? process::Translate("calibration", "offset")
                                              : process::Translate("calibration", "gain");
    if (outOfRange) {
        return process::Filled(
            process::Translate("calibration",
                               "the %1 is out of range: from 1e-30 to 1e30 in size, which the "
                               "sigrok export's float32 values can carry"),
            {name});
    }
    // "1,5" is one in much of Europe: the form that is taken, said (in Turkish the window takes
    // the comma too).
    return process::Filled(
        process::Translate("calibration",
                           "the %1 is not a number with a decimal point (such as 0.5, -2 or 1e-3)"),
        {name});
}

std::string UnitProblem(std::string_view unit) {
    if (unit.empty()) {
        return process::Translate("calibration", "a unit is needed (for example V, mV, °C or bar)");
    }
    bool valid = false;
    const std::vector<char32_t> points = CodePoints(unit, &valid);
    if (!valid) return process::Translate("calibration", "the unit is not valid text");
    // Counts code points, not bytes: "°C" is 2 here though it takes 3 bytes. A combining mark
    // counts as one of its own.
    if (points.size() > static_cast<std::size_t>(kMaxUnitCharacters)) {
        return process::Filled(
            process::Translate("calibration", "a unit has at most %1 characters"),
            {std::to_string(kMaxUnitCharacters)});
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        // What Qt reads in place of bytes that are not UTF-8: a settings file saved as Latin-1
        // gave "\uFFFDC" for "°C" in every recording.
        if (points[i] == 0xFFFD) {
            return process::Translate("calibration",
                                      "a unit has no U+FFFD, which stands for text that was not "
                                      "UTF-8 (a file saved as Latin-1?)");
        }
        // U+FFFD has a symbol's category, which RefusedKind takes, so the test above is the one
        // that refuses it.
        const char* kind = RefusedKind(points[i], i == 0);
        if (*kind != '\0') {
            // Filled twice, the inner text first: the unit "m V" gives "U+0020 is a space", which
            // then goes into the parentheses of the outer text.
            return process::Filled(
                process::Translate("calibration",
                                   "a unit has no spaces, control or invisible characters (%1)"),
                {process::Filled(process::Translate("calibration", kind),
                                 {CodePointName(points[i])})});
        }
    }
    return {};
}

std::string ChannelProblem(const Channel& channel) {
    // Comes first because a NaN compares as false in the tests for 0 and for too small, and would
    // end up reported as a value beyond the upper bound.
    if (!std::isfinite(channel.gain) || !std::isfinite(channel.offset)) {
        return process::Translate("calibration", "the gain and the offset must be numbers");
    }
    if (channel.gain == 0) {
        return process::Translate("calibration", "a gain of 0 gives every level the same value");
    }
    if (std::abs(channel.gain) < kMinMagnitude) return TooSmall(false, channel.gain);
    if (channel.offset != 0 && std::abs(channel.offset) < kMinMagnitude) {
        return TooSmall(true, channel.offset);
    }
    // 255 is the highest 8-bit level, so no gain × level + offset exceeds this in size, whatever
    // the signs. With offset 0 a gain of 1e28 reaches 2.55e30 and is refused. A sum that overflows
    // to infinity fails the test as well.
    const double highest = std::abs(channel.gain) * 255 + std::abs(channel.offset);
    if (!(highest <= kMaxMagnitude)) {
        char reached[32];
        std::snprintf(reached, sizeof reached, "%.3g", highest);
        return process::Filled(
            process::Translate("calibration",
                               "values beyond ±1e30 cannot be stored (gain × 255 + offset "
                               "reaches %1), nor carried by the sigrok export's float32 values"),
            {reached});
    }
    return UnitProblem(channel.unit);
}

std::optional<Channel> FromTwoPoints(double level1, double value1, double level2, double value2,
                                     std::string* problem) {
    if (level1 == level2) {
        *problem = process::Translate("calibration", "the two levels are the same");
        return std::nullopt;
    }
    if (value1 == value2) {
        *problem = process::Translate("calibration", "the two values are the same: a gain of 0");
        return std::nullopt;
    }
    // The unit stays at the default "V", as two points say nothing of it. The bounds on size are
    // not tested here either; that is ChannelProblem's part.
    Channel channel;
    // The points 10 -> -5 and 210 -> 95 give a gain of 100 / 200 = 0.5 and an offset of -5 - 0.5 ×
    // 10 = -10. Their order does not matter, and the tests above keep the divisor from being 0.
    channel.gain = (value2 - value1) / (level2 - level1);
    channel.offset = value1 - channel.gain * level1;
    // A NaN in the points passes both equality tests above, and very large values can overflow the
    // arithmetic; both are caught here.
    if (!std::isfinite(channel.gain) || !std::isfinite(channel.offset)) {
        *problem = process::Translate("calibration", "these points give no finite gain");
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
        // The micro sign (U+00B5) and the Greek letter mu (U+03BC), which keyboards give alike.
        {"V", 1.0}, {"mV", 1e-3}, {"uV", 1e-6}, {"µV", 1e-6}, {"\u03bcV", 1e-6}, {"kV", 1e3},
    };
    // Compared byte for byte, so case counts: "mv" and "MV" give no value.
    for (const Scale& scale : kScales) {
        if (scale.unit == unit) return scale.volts;
    }
    return std::nullopt;
}

// ParseCommentText looks for these same words and single spaces, so a change to the text here must
// be made there too, or the lines no longer read back.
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

std::optional<Channel> ParseCommentText(std::string_view text, int* channel, std::string* problem) {
    constexpr std::string_view kStart = "channel ";
    constexpr std::string_view kMiddle = " per count, offset ";
    // The 3 are the letter, the colon and the space after it; with those sure to be there, the
    // reads just below stay inside the text.
    if (text.size() < kStart.size() + 3 || text.substr(0, kStart.size()) != kStart) {
        return std::nullopt;
    }
    const char letter = text[kStart.size()];
    if (letter < 'A' || letter >= Letter(kChannels) || text.substr(kStart.size() + 1, 2) != ": ") {
        return std::nullopt;
    }
    text.remove_prefix(kStart.size() + 3);
    const std::size_t middle = text.find(kMiddle);
    if (middle == std::string_view::npos) return std::nullopt;
    // "<gain> <unit>" before the middle, "<offset> <unit>" after it, the same unit twice.
    const std::string_view first = text.substr(0, middle);
    const std::string_view second = text.substr(middle + kMiddle.size());
    // The first space ends the number and all after it is the unit: "0.5 mV" splits into "0.5" and
    // "mV". A unit with a space of its own is kept whole and left for ChannelProblem to refuse.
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
    // FormatNumber writes neither an empty text nor a plus, so such a line is not CommentText's
    // and gets no `problem`.
    if (gainText.empty() || offsetText.empty() || gainText.front() == '+' ||
        offsetText.front() == '+') {
        return std::nullopt;
    }
    const std::optional<double> gain = ParseNumber(gainText);
    const std::optional<double> offset = ParseNumber(offsetText);
    if (!gain || !offset) {
        // The line has the right form by now, so a reason is given; a bad gain is named before a
        // bad offset. Without `problem`, `channel` is left as it was.
        if (problem) {
            *problem = NumberProblem(gain ? "offset" : "gain", gain ? offsetText : gainText);
            *channel = letter - 'A';
        }
        return std::nullopt;
    }
    Channel result{*gain, *offset, std::string(unit)};
    if (std::string refused = ChannelProblem(result); !refused.empty()) {
        if (problem) {
            *problem = std::move(refused);
            *channel = letter - 'A';
        }
        return std::nullopt;
    }
    *channel = letter - 'A';
    return result;
}

}  // namespace calibration
