// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual board's own logic: waveforms, the pattern the rig's scenarios decode, and its
// command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/board/board_options.h"
#include "tools/board/board_report.h"
#include "tools/board/waveform.h"

namespace board {
namespace {

// Exercises the virtual board without any device: wave descriptions are parsed and sampled at
// chosen times, sequence numbers are packed into reports and read back, and command lines are
// turned into options or an error message. Wave text is parsed first, and the result is then
// sampled with a random engine that the caller owns. The engines have fixed seeds, so a run can be
// repeated. The option tests share one small helper and compare either part of the message or the
// resulting fields.
struct LevelCase {
    const char* wave;
    double seconds;
    int level;
};

// The number after the colon is the period in seconds, and 1 s applies without one. So "sine:2" at
// 0.5 s is a quarter of the way through and at its peak of 255, and "square:4" at 2.5 s is past
// its half at 2 s and gives 0. A ramp wraps at the end of its period: 0.999 s gives 255 and 1.0 s
// gives 0 again.
TEST(Waveform, LevelsOverOnePeriod) {
    // Each kind at the points of its period where a wrong formula shows: ends, middle, quarters.
    const LevelCase cases[] = {
        {"const:0", 3.7, 0},    {"const:255", 0.0, 255}, {"sine", 0.0, 128},
        {"sine", 0.25, 255},    {"sine", 0.75, 0},       {"sine:2", 0.5, 255},
        {"sine:2", 2.0, 128},   {"triangle", 0.0, 0},    {"triangle", 0.25, 128},
        {"triangle", 0.5, 255}, {"triangle", 0.75, 128}, {"square", 0.0, 255},
        {"square", 0.49, 255},  {"square", 0.5, 0},      {"square:4", 2.5, 0},
        {"ramp", 0.0, 0},       {"ramp", 0.5, 128},      {"ramp", 0.999, 255},
        {"ramp", 1.0, 0},       {"ramp:2", 1.0, 128},
    };
    std::mt19937 random(1);
    for (const auto& c : cases) {
        const auto wave = ParseWaveform(c.wave);
        // ASSERT rather than EXPECT, because the next line dereferences the result and must not
        // run when parsing failed.
        ASSERT_TRUE(wave) << c.wave;
        EXPECT_EQ(LevelAt(*wave, c.seconds, random), c.level)
            << c.wave << " at " << c.seconds << " s";
    }
}

TEST(Waveform, NoiseCoversTheRange) {
    const auto wave = ParseWaveform("noise");
    ASSERT_TRUE(wave);
    std::mt19937 random(7);
    // Starting at the opposite ends lets the first draw set both values.
    int low = 255, high = 0;
    for (int i = 0; i < 2000; ++i) {
        const int level = LevelAt(*wave, 0.0, random);
        low = std::min(low, level);
        high = std::max(high, level);
    }
    // The test asks only that some draw lands in the lowest eight levels and some in the highest
    // eight. With evenly spread noise, 2000 draws would miss one of these groups with a chance of
    // about e^-63.
    EXPECT_LT(low, 8);
    EXPECT_GT(high, 247);
}

TEST(Waveform, NoiseAroundALevelTakesEveryValueOfItsSpreadAndNoOther) {
    struct Case {
        const char* wave;
        // Both bounds are inclusive. For "noise:1:3" the plain spread would be -2 to 4, which
        // leaves 0 to 4.
        int low, high;
    };
    // At the range's ends the spread is cut off there.
    for (const Case c :
         {Case{"noise:128:2", 126, 130}, Case{"noise:1:3", 0, 4}, Case{"noise:254:2", 252, 255}}) {
        const auto wave = ParseWaveform(c.wave);
        ASSERT_TRUE(wave) << c.wave;
        // The description must give back the very text that was parsed, so the two formats have to
        // be changed together.
        EXPECT_EQ(DescribeWaveform(*wave), c.wave);
        std::mt19937 random(7);
        std::vector<int> seen(256, 0);
        // The level is used directly as an index, so it has to lie in 0 to 255 for the 256
        // counters.
        for (int i = 0; i < 2000; ++i) ++seen[LevelAt(*wave, 0.0, random)];
        for (int level = 0; level < 256; ++level) {
            const bool within = level >= c.low && level <= c.high;
            // Works in both directions: a level inside the bounds that never came up fails, and so
            // does one outside that did.
            EXPECT_EQ(seen[level] > 0, within) << c.wave << ": level " << level;
        }
    }
}

TEST(Waveform, RejectsWhatItCannotShow) {
    // Names are case-sensitive, and trailing text counts as an error. Plain "noise" is valid, but
    // once a level is given a spread of at least 1 must follow, so "noise:1" and "noise:128:0"
    // both fail.
    for (const char* text : {"const", "const:256", "const:-1", "const:1x", "sine:0", "sine:-2",
                             "sine:abc", "sine:", "noise:1", "noise:128:0", "noise:256:2",
                             "noise:128:", "noise:128:2:1", "saw", "", "Sine"}) {
        EXPECT_FALSE(ParseWaveform(text)) << "'" << text << "'";
    }
}

TEST(PatternReport, SequenceSurvivesTheTripAndDamageIsSeen) {
    // The values sit around the carry from one byte to the next (255, 256) and at both ends of 32
    // bits. 0x01020304 has four different bytes, so swapped bytes would show.
    for (std::uint32_t sequence : {0u, 1u, 255u, 256u, 4999u, 0x01020304u, 0xFFFFFFFFu}) {
        const Report report = PatternReport(sequence);
        EXPECT_EQ(PatternSequence(report), sequence);
        for (std::size_t i = 0; i < kReportSize; ++i) {
            Report damaged = report;
            // Flipping a single bit always changes the byte, so each position in the report has to
            // be covered by the decoder's check, not only those that hold the sequence.
            damaged[i] ^= 0x10;
            EXPECT_FALSE(PatternSequence(damaged)) << "sequence " << sequence << ", byte " << i;
        }
    }
}

// Lets the tests write arguments as a braced list. The views refer to string literals, which
// outlive the call.
ParsedOptions Parse(const std::vector<std::string_view>& args) {
    return ParseBoardOptions(args);
}

TEST(BoardOptions, BadArgumentsAreNamed) {
    struct Case {
        std::vector<std::string_view> args;
        const char* error;  // a part of the message
    };
    // Limits are tried just outside: 1001 for a rate of at most 1000, 256 for a level. The vendor
    // "10000" is read as hexadecimal, which makes it 65536, one more than four digits can hold.
    const Case cases[] = {
        {{"--rate", "0"}, "--rate"},
        {{"--rate", "1001"}, "1 to 1000"},
        {{"--rate"}, "needs a value"},
        {{"--rate", "fast"}, "'fast'"},
        {{"--levels", "1,2,3"}, "eight levels"},
        {{"--levels", "0,1,2,3,4,5,6,256"}, "0 to 255"},
        {{"--channel", "9=sine"}, "K from 1 to 8"},
        {{"--channel", "sine"}, "K=WAVE"},
        {{"--channel", "2=wobble"}, "--channel"},
        {{"--wave", "const:300"}, "--wave"},
        {{"--vendor", "10000"}, "hexadecimal"},
        {{"--plugged", "0"}, "--plugged"},
        {{"--unplugged", "-1"}, "--unplugged"},
        {{"--count", "0"}, "--count"},
        {{"--cycles", "3"}, "needs --plugged"},
        {{"--pattern=yes"}, "takes no value"},
        {{"--report-id", "0"}, "1 to 255"},
        {{"--report-id", "256"}, "1 to 255"},
        {{"--bogus"}, "unknown argument '--bogus'"},
        {{"extra"}, "unknown argument 'extra'"},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = Parse(c.args);
        EXPECT_FALSE(parsed.options) << c.error;
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << "got: " << parsed.error;
    }
}

TEST(BoardOptions, GoodArgumentsLandInTheirFields) {
    // Mixes "--name=value" with "--name value". Channel 3 is set twice, first to 127 by --levels
    // and then to a sine by --channel, and the later one must win without touching its neighbours.
    const ParsedOptions parsed = Parse({"--rate=250",
                                        "--levels",
                                        "0,1,127,128,254,255,3,200",
                                        "--channel",
                                        "3=sine:0.5",
                                        "--vendor",
                                        "0x1234",
                                        "--product",
                                        "abcd",
                                        "--pattern",
                                        "--count",
                                        "5000",
                                        "--start-on-signal",
                                        "--plugged",
                                        "1.5",
                                        "--unplugged",
                                        "0",
                                        "--cycles",
                                        "6",
                                        "--report-id",
                                        "7",
                                        "-q"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const BoardOptions& o = *parsed.options;
    EXPECT_EQ(o.rate, 250);
    EXPECT_EQ(o.waves[0].kind, WaveKind::Constant);
    EXPECT_EQ(o.waves[7].level, 200);
    // Channels count from 1 on the command line and from 0 here, so channel 3 is waves[2].
    EXPECT_EQ(o.waves[2].kind, WaveKind::Sine);
    EXPECT_DOUBLE_EQ(o.waves[2].periodSeconds, 0.5);
    EXPECT_EQ(o.waves[3].level, 128);
    EXPECT_EQ(o.vendorId, 0x1234);
    EXPECT_EQ(o.productId, 0xABCD);
    EXPECT_TRUE(o.pattern);
    EXPECT_EQ(o.count, 5000u);
    EXPECT_TRUE(o.startOnSignal);
    EXPECT_EQ(o.pluggedSeconds, 1.5);
    // Zero is accepted for the unplugged time, although --plugged refuses it.
    EXPECT_EQ(o.unpluggedSeconds, 0.0);
    EXPECT_EQ(o.cycles, 6);
    EXPECT_EQ(o.reportId, 7);
    EXPECT_TRUE(o.quiet);
}

TEST(BoardOptions, DefaultsAreTheBoard) {
    const ParsedOptions parsed = Parse({});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->rate, 100);
    EXPECT_EQ(parsed.options->vendorId, 0x1784);
    EXPECT_EQ(parsed.options->productId, 0x07D8);
    // Without the option the field stays empty, which is distinct from a time of zero.
    EXPECT_FALSE(parsed.options->pluggedSeconds);
    EXPECT_FALSE(parsed.options->reportId);
    EXPECT_TRUE(Parse({"-h"}).help);
}

}  // namespace
}  // namespace board
