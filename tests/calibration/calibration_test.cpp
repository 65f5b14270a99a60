// SPDX-License-Identifier: GPL-3.0-or-later
// The calibration's rules: numbers as typed, what a channel may be set to, two points, the
// units the session format can take, and the recording's comment line read back.
#include "calibration/calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace calibration {
namespace {

// Pins down the rules of a channel's calibration, a line of gain and offset that turns a level
// from 0 to 255 into a value with a unit. Text goes through ParseNumber, or through NumberProblem
// where the reason for a refusal is wanted, and two measured points go through FromTwoPoints.
// ChannelProblem and UnitProblem judge the resulting setting. CommentText writes a setting into a
// recording's comment line and ParseCommentText reads it back under the same rules, so a change to
// one side has to be matched on the other.
TEST(Calibration, NumbersAsTyped) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"0.5", 0.5},
        {" -2 ", -2.0},
        {"+3", 3.0},
        {"1e-3", 0.001},
        {".5", 0.5},
        {"5.", 5.0},
        {"\t7\t", 7.0},
        {"0", 0.0},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"abc", std::nullopt},
        {"1,5", std::nullopt},
        {"1.5V", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e400", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"1 2", std::nullopt},
    };
    // Blanks around a number are skipped, but the rest must be one complete decimal number. "1.5V"
    // is therefore refused rather than read as 1.5, and "1e400" is refused rather than turned into
    // infinity.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseNumber(text), expected) << '"' << text << '"';
    }
}

// The text has as many digits as it takes to get the same double back: 1/3 needs sixteen, while
// -2.5 stays short. Settings and comment lines depend on this for an exact round trip.
TEST(Calibration, NumbersAreWrittenSoThatTheyReadBackTheSame) {
    const std::pair<double, const char*> cases[] = {
        {5.0 / 255.0, "0.0196078431372549"},
        {0.0, "0"},
        {-0.0, "0"},
        {-2.5, "-2.5"},
        {1e-6, "1e-06"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1e29, "1e+29"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(FormatNumber(value), text);
        // Minus zero is written as "0" and still passes here, because 0.0 and -0.0 compare equal.
        EXPECT_EQ(ParseNumber(FormatNumber(value)), value) << text;
    }
}

TEST(Calibration, WhatAChannelMayBeSetTo) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Channel channel;
        const char* problem;  // a part of the reason; empty: allowed
    };
    // The bound applies to the value at level 255, not to the gain alone. A gain of 1e27 reaches
    // 2.55e29 and is allowed, while 1e29 reaches 2.55e31 and is refused. The first case is a
    // default channel, which must be allowed as it is.
    const Case cases[] = {
        {{}, ""},
        {{1.0, -50.0, "°C"}, ""},
        {{-0.5, 100.0, "bar"}, ""},
        {{1.0, 0.0, "µµµµµµµµ"}, ""},  // eight characters in sixteen bytes
        {{1.0, 0.0, "12345678"}, ""},
        {{1e27, 0.0, "V"}, ""},
        {{0.0, 1.0, "V"}, "a gain of 0"},
        {{-0.0, 1.0, "V"}, "a gain of 0"},
        {{nan, 0.0, "V"}, "must be numbers"},
        {{1.0, nan, "V"}, "must be numbers"},
        {{1e29, 0.0, "V"}, "beyond ±1e30"},
        {{1e-310, 0.0, "V"}, "too small"},
        {{1.0, -2e30, "V"}, "beyond ±1e30"},
        {{1.0, 0.0, ""}, "a unit is needed"},
        {{1.0, 0.0, "123456789"}, "at most 8 characters"},
        {{1.0, 0.0, "µµµµµµµµµ"}, "at most 8 characters"},
        {{1.0, 0.0, "m s"}, "no spaces"},
        {{1.0, 0.0, "V\t"}, "no spaces"},
        {{1.0, 0.0, "V\n"}, "no spaces"},
        {{1.0, 0.0, "\xff"}, "not valid text"},
        {{1.0, 0.0, "\xc3"}, "not valid text"},          // cut in the middle of a character
        {{1.0, 0.0, "\xc0\xb5"}, "not valid text"},      // overlong
        {{1.0, 0.0, "\xed\xa0\x80"}, "not valid text"},  // a UTF-16 surrogate
    };
    for (const Case& c : cases) {
        const std::string problem = ChannelProblem(c.channel);
        // An allowed channel needs its own comparison, because searching for an empty text
        // succeeds in whatever reason comes back.
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "") << c.channel.unit << " " << c.channel.gain;
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos)
                << "'" << problem << "' for " << c.channel.unit << " " << c.channel.gain;
        }
    }
}

// The whole reason is compared here, including the code point it names, so a change of wording has
// to be made in these cases too.
TEST(Calibration, UnitsByTheirCharactersUnicodeCategories) {
    struct Case {
        const char* unit;
        const char* problem;  // the whole reason; empty: allowed
    };
    // A combining mark is refused only at the start of a unit: U+0301 before "V" fails, while the
    // Devanagari unit passes because its marks follow letters. Letters of other scripts, signs and
    // punctuation are allowed.
    const Case cases[] = {
        {"°C", ""},
        {"µV", ""},       // U+00B5, the micro sign
        {"\u03bcV", ""},  // U+03BC, the Greek letter mu
        {"Ω", ""},        // U+03A9
        {"\u2126", ""},   // U+2126, the ohm sign
        {"%RH", ""},
        {"m/s²", ""},
        {"kg·m", ""},   // U+00B7, a middle dot
        {"Па", ""},     // Cyrillic
        {"度", ""},     // Han
        {"डिग्री", ""},  // Devanagari with its vowel signs (combining marks) inside
        {"V,9", ""},    // a comma is a sign like any other
        {"\u00a0V", "a unit has no spaces, control or invisible characters (U+00A0 is a space)"},
        {"V\u3000", "a unit has no spaces, control or invisible characters (U+3000 is a space)"},
        {"V\u2028", "a unit has no spaces, control or invisible characters (U+2028 ends a line)"},
        {"V\u2029", "a unit has no spaces, control or invisible characters (U+2029 ends a line)"},
        {"V\u0085",
         "a unit has no spaces, control or invisible characters (U+0085 is a control character)"},
        {"V\x1b[2J",
         "a unit has no spaces, control or invisible characters (U+001B is a control character)"},
        {"V\x7f",
         "a unit has no spaces, control or invisible characters (U+007F is a control character)"},
        {"\u202eV",
         "a unit has no spaces, control or invisible characters (U+202E is an "
         "invisible format character)"},
        {"V\u200b",
         "a unit has no spaces, control or invisible characters (U+200B is an "
         "invisible format character)"},
        {"\ufeffV",
         "a unit has no spaces, control or invisible characters (U+FEFF is an "
         "invisible format character)"},
        {"V\u00ad",
         "a unit has no spaces, control or invisible characters (U+00AD is an "
         "invisible format character)"},
        {"\ue000",
         "a unit has no spaces, control or invisible characters (U+E000 is a "
         "private-use character)"},
        {"V\U0010FFFD",
         "a unit has no spaces, control or invisible characters (U+10FFFD is a "
         "private-use character)"},
        {"\xcd\xb8V",
         "a unit has no spaces, control or invisible characters (U+0378 is not an "
         "assigned character)"},
        {"\u0301V",
         "a unit has no spaces, control or invisible characters (U+0301 is a "
         "combining mark, which cannot come first)"},
        {"\ufffdC",
         "a unit has no U+FFFD, which stands for text that was not UTF-8 (a file saved "
         "as Latin-1?)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnitProblem(c.unit), c.problem) << c.unit;
        // What the channel's rule refuses, the recording's comment line cannot bring back.
        const Channel channel{1.0, 0.0, c.unit};
        int index = -1;
        // CommentText writes the refused units too, so the refusal has to come from
        // ParseCommentText. Reading must succeed exactly where UnitProblem gives no reason.
        EXPECT_EQ(ParseCommentText(CommentText(3, channel), &index).has_value(), *c.problem == '\0')
            << c.unit;
    }
}

// A double holds far smaller and larger numbers than a float32, so a setting that is fine in
// double could turn into infinity or lose digits in the export. The bounds leave room for the
// conversion to volts as well.
TEST(Calibration, GainsAndOffsetsAFloat32CanCarry) {
    struct Case {
        double gain, offset;
        const char* problem;  // the whole reason; empty: allowed
    };
    // The largest allowed pair lands on the bound itself: 1e29 / 255 × 255 + 9e29 is 1e30. For a
    // gain of -1e28 and an offset of -1e30, level 255 gives -3.55e30, and the reason names its
    // size without the sign. An offset may be 0, but a gain may not.
    const Case cases[] = {
        {1e-30, 0.0, ""},
        {-1e-30, 1e-30, ""},
        {1e30 / 255, 0.0, ""},
        {1e29 / 255, 9e29, ""},
        {1.0, -1e-30, ""},
        {1e-310, 0.0,
         "a gain of 1e-310 is too small: from 1e-30 to 1e30 in size, which the sigrok export's "
         "float32 values can carry"},
        {-9.9e-31, 0.0,
         "a gain of -9.9e-31 is too small: from 1e-30 to 1e30 in size, which the sigrok export's "
         "float32 values can carry"},
        {1.0, 1e-40,
         "an offset of 1e-40 is too small: 0 or from 1e-30 to 1e30 in size, which the sigrok "
         "export's float32 values can carry"},
        {1e30, 0.0,
         "values beyond ±1e30 cannot be stored (gain × 255 + offset reaches 2.55e+32), nor "
         "carried by the sigrok export's float32 values"},
        {-1e28, -1e30,
         "values beyond ±1e30 cannot be stored (gain × 255 + offset reaches 3.55e+30), nor "
         "carried by the sigrok export's float32 values"},
    };
    for (const Case& c : cases) {
        const Channel channel{c.gain, c.offset, "V"};
        EXPECT_EQ(ChannelProblem(channel), c.problem) << c.gain << " " << c.offset;
        // The float32 promise holds only for allowed settings, so refused ones stop here.
        if (*c.problem != '\0') continue;
        // Every level's value in every voltage unit a session file takes is a normal float32.
        for (const char* unit : {"V", "mV", "uV", "µV", "\u03bcV", "kV"}) {
            // Levels 0 and 255 are the ends of the range, and 1 and 254 are their neighbours. With
            // an offset of 0, level 1 gives the smallest value that is not zero: a gain of 1e-30
            // in microvolts becomes 1e-36, still above the smallest normal float32, about 1.2e-38.
            for (const int level : {0, 1, 254, 255}) {
                // The product is formed in double and narrowed once at the end, so only the final
                // value has to fit a float32.
                const float value =
                    static_cast<float>(channel.Value(level) * VoltsPerUnit(unit).value());
                // Zero is accepted separately because std::isnormal is false for it. It does
                // occur: a gain of -1e-30 with an offset of 1e-30 gives 0 at level 1.
                EXPECT_TRUE(value == 0 || std::isnormal(value))
                    << c.gain << " " << c.offset << " " << unit << " " << level;
            }
        }
    }
}

// Text that is no number and a number that does not fit get different reasons. "-1e-400" is out of
// range instead of quietly becoming 0, and "1e400x" is no number at all, so the form of the whole
// text decides before the size does.
TEST(Calibration, TheReasonANumberIsRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"0.5", ""},
        {"abc", "the gain is not a number with a decimal point (such as 0.5, -2 or 1e-3)"},
        {"", "the gain is not a number with a decimal point (such as 0.5, -2 or 1e-3)"},
        {"inf", "the gain is not a number with a decimal point (such as 0.5, -2 or 1e-3)"},
        {"1,5", "the gain is not a number with a decimal point (such as 0.5, -2 or 1e-3)"},
        {"1e400",
         "the gain is out of range: from 1e-30 to 1e30 in size, which the sigrok "
         "export's float32 values can carry"},
        {"-1e-400",
         "the gain is out of range: from 1e-30 to 1e30 in size, which the sigrok "
         "export's float32 values can carry"},
        {"1e400x", "the gain is not a number with a decimal point (such as 0.5, -2 or 1e-3)"},
    };
    // The first argument is the name the reason starts with; the comment lines use "offset" in the
    // same place.
    for (const auto& [text, problem] : cases) EXPECT_EQ(NumberProblem("gain", text), problem);
}

// The gain is the difference of the values over the difference of the levels, and the offset is
// what remains at level 0. For (10, -40) and (200, 150) that is 190 / 190 = 1 and -40 - 10 = -50.
// Swapping the points changes both signs and so gives the same line.
TEST(Calibration, TwoPointsGiveTheLineThroughThem) {
    struct Case {
        double level1, value1, level2, value2;
        double gain, offset;
    };
    const Case cases[] = {
        {0, 0, 255, 5, 5.0 / 255.0, 0},       // the board's range
        {51, 1, 204, 4, 1.0 / 51.0, 0},       // two known voltages inside it
        {10, -40, 200, 150, 1, -50},          // a temperature sensor
        {200, 150, 10, -40, 1, -50},          // the points in either order
        {0, 100, 255, 0, -100.0 / 255, 100},  // falling
        {12.5, 1, 13.5, 2, 1, -11.5},         // levels read as averages
    };
    for (const Case& c : cases) {
        std::string problem;
        const std::optional<Channel> channel =
            FromTwoPoints(c.level1, c.value1, c.level2, c.value2, &problem);
        // The test has to stop here on a refusal, because the lines below dereference the channel.
        ASSERT_TRUE(channel) << problem;
        EXPECT_NEAR(channel->gain, c.gain, 1e-12);
        EXPECT_NEAR(channel->offset, c.offset, 1e-12);
        // Putting both levels back in shows that the line passes through the points, whatever the
        // expected gain and offset say. The tolerance allows for rounding in the division.
        EXPECT_NEAR(channel->Value(c.level1), c.value1, 1e-12);
        EXPECT_NEAR(channel->Value(c.level2), c.value2, 1e-12);
        EXPECT_EQ(problem, "");
    }
}

TEST(Calibration, TwoPointsThatGiveNoLineAreRefused) {
    struct Case {
        double level1, value1, level2, value2;
        const char* problem;
    };
    // Equal levels would divide by zero, and equal values give a gain of 0, which no channel may
    // have. In the last case the values differ by 2e308, more than a double can hold, so the gain
    // is not finite.
    const Case cases[] = {
        {100, 1, 100, 2, "the two levels are the same"},
        {0, 3, 255, 3, "a gain of 0"},
        {0, -1e308, 1e-300, 1e308, "no finite gain"},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_FALSE(FromTwoPoints(c.level1, c.value1, c.level2, c.value2, &problem));
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

// A unit must match exactly, including its case: "v" and "VV" give nothing. An empty result means
// the unit is not a voltage, which differs from a factor of 1.
TEST(Calibration, OnlyVoltagesConvertToVolts) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"V", 1.0},           {"mV", 1e-3},        {"uV", 1e-6},         {"µV", 1e-6},
        {"\u03bcV", 1e-6},  // the Greek mu, which the units' table takes as well
        {"kV", 1e3},          {"v", std::nullopt}, {"°C", std::nullopt}, {"bar", std::nullopt},
        {"VV", std::nullopt}, {"A", std::nullopt},
    };
    for (const auto& [unit, volts] : cases) EXPECT_EQ(VoltsPerUnit(unit), volts) << unit;
}

// The index becomes a letter, 0 for A up to 7 for H, and reading turns it back.
TEST(Calibration, TheRecordingsCommentLineReadsBackAsItWasWritten) {
    Channels channels;
    EXPECT_EQ(CommentText(0, channels[0]), "channel A: 0.0196078431372549 V per count, offset 0 V");
    const std::pair<int, Channel> cases[] = {
        {0, {}},
        {2, {1.0, -50.0, "°C"}},
        {7, {-0.001, 1e-7, "bar"}},
        {5, {1.0 / 3.0, 12345.678, "%RH"}},
        {1, {2.0, 0.0, "V/V"}},
    };
    for (const auto& [index, channel] : cases) {
        int read = -1;
        const std::optional<Channel> back = ParseCommentText(CommentText(index, channel), &read);
        ASSERT_TRUE(back) << CommentText(index, channel);
        // The comparison is exact, so even a gain of 1/3 must survive being written as text. This
        // rests on the digits FormatNumber keeps.
        EXPECT_EQ(*back, channel);
        EXPECT_EQ(read, index);
    }
    const std::vector<std::string> all = CommentTexts(channels);
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[7], "channel H: 0.0196078431372549 V per count, offset 0 V");
}

// The form is strict: single spaces, a letter from A to H, and the same unit in both places. "+1"
// does not have the form, although ParseNumber accepts a leading plus. A line that has the form
// but holds a refused number or unit gives a reason.
TEST(Calibration, OtherCommentTextIsNotACalibration) {
    // The reason, where a line has the form of a calibration but its setting is refused (a
    // recording made before a bound): the export says it instead of "no calibration".
    const struct {
        const char* text;
        const char* problem;  // how the reason starts; "": none given
    } cases[] = {
        {"", ""},
        {"board unplugged", ""},
        {"channel", ""},
        {"channel A", ""},
        {"channel A:", ""},
        {"channel I: 1 V per count, offset 0 V", ""},  // no ninth channel
        {"channel a: 1 V per count, offset 0 V", ""},
        {"channel A 1 V per count, offset 0 V", ""},
        {"channel A: 1 V per count, offset 0 mV", ""},  // two units
        {"channel A: 1 V per count offset 0 V", ""},
        {"channel A: 1 V per count, offset 0", ""},
        {"channel A: 1 per count, offset 0 V", ""},
        {"channel A: 0 V per count, offset 0 V", "a gain of 0 gives every level the same value"},
        {"channel A: x V per count, offset 0 V", "the gain is not a number"},
        {"channel A: 1 V per count, offset y V", "the offset is not a number"},
        {"channel A: +1 V per count, offset 0 V", ""},
        {"channel A:  1 V per count, offset 0 V", ""},
        {"channel A: 1 V per count, offset  0 V", ""},
        {"channel A: 1 m V per count, offset 0 m V", "a unit has no spaces"},
        {"channel A: 1 123456789 per count, offset 0 123456789", "a unit has at most 8"},
        {"channel A: 1e400 V per count, offset 0 V", "the gain is out of range"},
        {"channel A: 1e-310 V per count, offset 0 V", "a gain of 1e-310 is too small"},  // zeros
        {"channel A: 1e-35 V per count, offset 0 V", "a gain of 1e-35 is too small"},
        {"channel A: 1 V\u2028 per count, offset 0 V\u2028",  // a line end inside the unit
         "a unit has no spaces, control or invisible characters (U+2028 ends a line)"},
        {"channel A: 1 V per count, offset 0 V per count, offset 0 V", ""},
    };
    for (const auto& c : cases) {
        int channel = -1;
        EXPECT_FALSE(ParseCommentText(c.text, &channel)) << c.text;
        // Without a place for the reason, a refusal leaves the index untouched, even where the
        // line has the form of a calibration.
        EXPECT_EQ(channel, -1) << c.text;
        std::string problem;
        EXPECT_FALSE(ParseCommentText(c.text, &channel, &problem)) << c.text;
        // Every text starts with an empty one, so the second half is needed to show that no reason
        // is given where none is expected.
        EXPECT_TRUE(problem.starts_with(c.problem) && problem.empty() == (*c.problem == '\0'))
            << c.text << ": " << problem;
        // When a reason is given, the index is set as well, so the caller can tell which channel
        // it concerns. The refused settings here are for channel A, hence 0.
        EXPECT_EQ(channel, *c.problem == '\0' ? -1 : 0) << c.text;
    }
}

}  // namespace
}  // namespace calibration
