// SPDX-License-Identifier: GPL-3.0-or-later
// The sweep's arithmetic, without Qt: set-up, segments, wrap and the level-to-height rounding.
#include "display/sweep.h"

#include <gtest/gtest.h>

namespace {

// Channels count from 1 here, so `levels` is indexed 1 to 8, while a step's `segments` run from 0
// to 7.
acquisition::ChannelLevels AllLevels(std::uint8_t level) {
    acquisition::ChannelLevels levels;
    for (int k = 1; k <= 8; ++k) levels[k] = level;
    return levels;
}

struct HeightCase {
    int channel;
    std::uint8_t level;
    std::int16_t y;
};

class TraceHeight : public testing::TestWithParam<HeightCase> {};

TEST_P(TraceHeight, IsBaselineMinusHalfTheLevelRoundedHalfToEven) {
    const HeightCase c = GetParam();
    EXPECT_EQ(TraceY(c.channel, c.level), c.y);
}

// Odd levels land on exact halves, which tell half-to-even from other roundings. Channel 1 at
// level 3 gives 160 - 1.5 = 158.5, so 158 where rounding half up gives 159; level 5 gives 157.5,
// so 158 where cutting off gives 157.
INSTANTIATE_TEST_SUITE_P(Levels, TraceHeight,
                         testing::Values(HeightCase{1, 0, 160}, HeightCase{1, 1, 160},    // 159.5
                                         HeightCase{1, 3, 158},                           // 158.5
                                         HeightCase{1, 5, 158},                           // 157.5
                                         HeightCase{1, 127, 96},                          // 96.5
                                         HeightCase{1, 128, 96}, HeightCase{1, 129, 96},  // 95.5
                                         HeightCase{1, 255, 32}, HeightCase{2, 255, 32},
                                         HeightCase{3, 255, 184}, HeightCase{4, 0, 312},
                                         HeightCase{5, 255, 344}, HeightCase{6, 2, 471},
                                         HeightCase{7, 255, 504}, HeightCase{8, 255, 504}));

TEST(Sweep, FirstTickStartsEveryTraceAtItsBaselineAndColumnStart) {
    TraceStates traces;
    acquisition::ChannelLevels levels;
    const std::uint8_t values[] = {0, 1, 127, 128, 254, 255, 3, 200};
    for (int k = 1; k <= 8; ++k) levels[k] = values[k - 1];

    const SweepStep step = AdvanceSweep(traces, levels);

    EXPECT_FALSE(step.clear);
    // Channels pair up on the baselines 160, 312, 472 and 632, the odd one of a pair starting at x
    // 0 and the even one at 500. Channel 5 at level 254 ends at 472 - 127 = 345; channel 6 at 255
    // comes to 344.5, rounded to 344.
    const TraceSegment expected[] = {
        {0, 160, 1, 160}, {500, 160, 501, 160}, {0, 312, 1, 248}, {500, 312, 501, 248},
        {0, 472, 1, 345}, {500, 472, 501, 344}, {0, 632, 1, 630}, {500, 632, 501, 532},
    };
    for (int k = 1; k <= 8; ++k) {
        EXPECT_EQ(step.segments[k - 1], expected[k - 1]) << "channel " << k;
        // The state must end up holding the segment just returned, because the next tick draws on
        // from X and Y.
        EXPECT_EQ(traces[k].PrevX, expected[k - 1].x1);
        EXPECT_EQ(traces[k].PrevY, expected[k - 1].y1);
        EXPECT_EQ(traces[k].X, expected[k - 1].x2);
        EXPECT_EQ(traces[k].Y, expected[k - 1].y2);
    }
}

TEST(Sweep, EachTickContinuesFromTheLastPointOnePixelFurther) {
    TraceStates traces;
    AdvanceSweep(traces, AllLevels(0));
    const SweepStep step = AdvanceSweep(traces, AllLevels(255));
    EXPECT_FALSE(step.clear);
    // The first tick left channel 1 at (1, 160); level 255 then gives 160 - 127.5 = 32.5, rounded
    // to 32.
    EXPECT_EQ(step.segments[0], (TraceSegment{1, 160, 2, 32}));
    EXPECT_EQ(step.segments[1], (TraceSegment{501, 160, 502, 32}));
    EXPECT_EQ(step.segments[2], (TraceSegment{1, 312, 2, 184}));
    EXPECT_EQ(step.segments[7], (TraceSegment{501, 632, 502, 504}));
}

TEST(Sweep, WrapsOnTheTickAfterChannelOneReaches500) {
    TraceStates traces;
    // The first tick already moves x from 0 to 1, so 500 ticks bring channel 1 to 500. Level 100
    // on the last tick alone leaves the height 160 - 50 = 110, which differs from both the
    // baseline and the 140 that level 40 gives next.
    for (int tick = 1; tick <= SweepWidth; ++tick) {
        const SweepStep step = AdvanceSweep(traces, AllLevels(tick == SweepWidth ? 100 : 0));
        ASSERT_FALSE(step.clear) << "tick " << tick;
    }
    ASSERT_EQ(traces[1].X, 500);
    ASSERT_EQ(traces[2].X, 1000);

    // The wrap keeps the heights: the new sweep starts where the old one ended (level 100).
    const SweepStep wrap = AdvanceSweep(traces, AllLevels(40));
    EXPECT_TRUE(wrap.clear);
    EXPECT_EQ(wrap.segments[0], (TraceSegment{0, 110, 1, 140}));
    EXPECT_EQ(wrap.segments[1], (TraceSegment{500, 110, 501, 140}));
    EXPECT_EQ(wrap.segments[6], (TraceSegment{0, 582, 1, 612}));
    EXPECT_EQ(wrap.segments[7], (TraceSegment{500, 582, 501, 612}));

    // Then 499 ticks without a clear, and the next wrap 500 ticks after the first.
    int clears = 0;
    // The wrap tick itself drew to x 1, so 499 more end at 500 and the one after them wraps.
    for (int tick = 1; tick < SweepWidth; ++tick)
        clears += AdvanceSweep(traces, AllLevels(0)).clear;
    EXPECT_EQ(clears, 0);
    EXPECT_TRUE(AdvanceSweep(traces, AllLevels(0)).clear);
}

TEST(Sweep, OnlyChannelOnesXDecidesSetUpAndWrap) {
    TraceStates traces;
    AdvanceSweep(traces, AllLevels(0));
    // Disturb another channel's x: the first-tick set-up must not run again, and channel 3
    // simply goes on from where it is.
    traces[3].X = 0;
    const SweepStep step = AdvanceSweep(traces, AllLevels(0));
    EXPECT_FALSE(step.clear);
    EXPECT_EQ(step.segments[2], (TraceSegment{0, 312, 1, 312}));
    // Channel 3 would draw the same segment after a second set-up; channel 2 going on from 501,
    // not 500, shows that none ran.
    EXPECT_EQ(step.segments[1], (TraceSegment{501, 160, 502, 160}));
}

}  // namespace
