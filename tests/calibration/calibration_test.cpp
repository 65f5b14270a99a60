// SPDX-License-Identifier: GPL-3.0-or-later
// The calibration's rules: numbers as typed, what a channel may be set to, two points, the
// units the session format can take, and the recording's comment line read back.
#include "calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace calibration {
namespace {

// Table-driven checks of the calibration functions: nearly every test walks an array of inputs and
// expected results and puts the failing row into the message. Parsing and formatting of numbers
// come first, then the limits on a channel, the line through two points, the factor to volts, and
// last the comment line written by CommentText and read by ParseCommentText. A default Channel,
// written {}, is the board's range: 5/255 V per count, offset 0. The tests share no state and may
// run in any order.
TEST(Calibration, NumbersAsTyped) {
    // Blanks and tabs around a number are accepted, blanks inside it are not. 1e400 is well formed
    // but exceeds the largest double, about 1.8e308, so it is refused instead of becoming
    // infinity.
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
    for (const auto& [text, expected] : cases) {
        // Both sides are optionals, so one comparison covers both outcomes: nullopt equals only
        // nullopt, and a number must match exactly.
        EXPECT_EQ(ParseNumber(text), expected) << '"' << text << '"';
    }
}

TEST(Calibration, NumbersAreWrittenSoThatTheyReadBackTheSame) {
    // Each text carries just enough digits to give the same double again: 1/3 needs sixteen
    // threes, while -2.5 stays short.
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
        // Negative zero passes although its sign is dropped in the text, because -0.0 == 0.0.
        EXPECT_EQ(ParseNumber(FormatNumber(value)), value) << text;
    }
}

TEST(Calibration, WhatAChannelMayBeSetTo) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Channel channel;
        const char* problem;  // a part of the reason; empty: allowed
    };
    // The limit of 1e30 is on the values a channel can give, not on the gain alone: a gain of 1e27
    // reaches 2.55e29 at level 255 and is allowed, 1e29 reaches 2.55e31 and is refused. A unit's
    // length counts characters, not bytes.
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
        // Allowed channels need their own branch: searching for an empty text succeeds in any
        // string, so the check below would pass whatever the reason said.
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "") << c.channel.unit << " " << c.channel.gain;
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos)
                << "'" << problem << "' for " << c.channel.unit << " " << c.channel.gain;
        }
    }
}

TEST(Calibration, TwoPointsGiveTheLineThroughThem) {
    struct Case {
        double level1, value1, level2, value2;
        double gain, offset;
    };
    // For the sensor, the gain is (150 - -40) / (200 - 10) = 1 and the offset -40 - 10 * 1 = -50.
    // Swapping the points flips both signs in the quotient and gives the same line.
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
        // Fatal, because the lines below dereference the optional.
        ASSERT_TRUE(channel) << problem;
        // A tolerance is needed here since gains such as 1/51 have no exact double.
        EXPECT_NEAR(channel->gain, c.gain, 1e-12);
        EXPECT_NEAR(channel->offset, c.offset, 1e-12);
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
    // Equal levels would divide by zero, and equal values give 0 / 255 = 0. In the last row the
    // difference of the values, 2e308, already overflows a double.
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

TEST(Calibration, OnlyVoltagesConvertToVolts) {
    // The match is on the whole unit and on its case: "v" and "VV" are refused. Micro may be
    // written with u or µ.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"V", 1.0},           {"mV", 1e-3},        {"uV", 1e-6},         {"µV", 1e-6},
        {"kV", 1e3},          {"v", std::nullopt}, {"°C", std::nullopt}, {"bar", std::nullopt},
        {"VV", std::nullopt}, {"A", std::nullopt},
    };
    for (const auto& [unit, volts] : cases) EXPECT_EQ(VoltsPerUnit(unit), volts) << unit;
}

TEST(Calibration, TheRecordingsCommentLineReadsBackAsItWasWritten) {
    Channels channels;
    EXPECT_EQ(CommentText(0, channels[0]), "channel A: 0.0196078431372549 V per count, offset 0 V");
    // The units include a slash and a percent sign, and 1/3 only survives if all its digits are
    // written.
    const std::pair<int, Channel> cases[] = {
        {0, {}},
        {2, {1.0, -50.0, "°C"}},
        {7, {-0.001, 1e-7, "bar"}},
        {5, {1.0 / 3.0, 12345.678, "%RH"}},
        {1, {2.0, 0.0, "V/V"}},
    };
    for (const auto& [index, channel] : cases) {
        // Starts at -1, which is no channel, so that an index left unset is noticed even for
        // channel A, whose index is 0.
        int read = -1;
        const std::optional<Channel> back = ParseCommentText(CommentText(index, channel), &read);
        ASSERT_TRUE(back) << CommentText(index, channel);
        // Equality is exact, with no tolerance: a recording must give back the very calibration it
        // was made with.
        EXPECT_EQ(*back, channel);
        EXPECT_EQ(read, index);
    }
    const std::vector<std::string> all = CommentTexts(channels);
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[7], "channel H: 0.0196078431372549 V per count, offset 0 V");
}

TEST(Calibration, OtherCommentTextIsNotACalibration) {
    // The line is held to the form CommentText writes, more strictly than a typed number: "+1" and
    // doubled blanks are refused here, though ParseNumber takes a plus sign and blanks around a
    // number.
    const char* const cases[] = {
        "",
        "board unplugged",
        "channel",
        "channel A",
        "channel A:",
        "channel I: 1 V per count, offset 0 V",  // no ninth channel
        "channel a: 1 V per count, offset 0 V",
        "channel A 1 V per count, offset 0 V",
        "channel A: 1 V per count, offset 0 mV",  // two units
        "channel A: 1 V per count offset 0 V",
        "channel A: 1 V per count, offset 0",
        "channel A: 1 per count, offset 0 V",
        "channel A: 0 V per count, offset 0 V",  // a gain of 0
        "channel A: x V per count, offset 0 V",
        "channel A: +1 V per count, offset 0 V",
        "channel A:  1 V per count, offset 0 V",
        "channel A: 1 V per count, offset  0 V",
        "channel A: 1 m V per count, offset 0 m V",
        "channel A: 1 123456789 per count, offset 0 123456789",
        "channel A: 1e400 V per count, offset 0 V",
        "channel A: 1 V per count, offset 0 V per count, offset 0 V",
    };
    for (const char* text : cases) {
        int channel = -1;
        EXPECT_FALSE(ParseCommentText(text, &channel)) << text;
        // A refusal must leave the caller's index as it was, even where the channel letter itself
        // was readable.
        EXPECT_EQ(channel, -1) << text;
    }
}

}  // namespace
}  // namespace calibration
