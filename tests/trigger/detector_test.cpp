// SPDX-License-Identifier: GPL-3.0-or-later
// The crossing's rule (trigger/trigger.h) on sequences of reports one channel long: what counts,
// when, and at which interpolated time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trigger/trigger.h"

namespace trigger {
namespace {

// One step of a case: a report of channel C's level at `micros`, or a break (level < 0).
struct Step {
    std::int64_t micros;
    int level;
};
constexpr int kBreak = -1;
constexpr int kChannel = 2;  // C: a channel other than A, so that the channel is looked at

acquisition::Levels Report(int level) {
    acquisition::Levels levels{};
    levels.fill(static_cast<std::uint8_t>(255 - level));  // the other channels cross elsewhere
    levels[kChannel] = static_cast<std::uint8_t>(level);
    return levels;
}

// A square wave between `low` and `high`, `half` reports each, one report a millisecond.
std::vector<Step> Square(int low, int high, int half, int periods) {
    std::vector<Step> steps;
    for (int i = 0; i < 2 * half * periods; ++i) {
        steps.push_back({i * 1000, (i / half) % 2 == 0 ? low : high});
    }
    return steps;
}

// Noise from `low` to `high` counts: every value in the band, in any order of neighbours, at
// 1000 reports a second; every 16th report at one of the band's edges, in turn.
std::vector<Step> Noise(int low, int high, int reports) {
    std::vector<Step> steps;
    unsigned state = 12345;
    for (int i = 0; i < reports; ++i) {
        state = state * 1103515245 + 12345;
        const int value = i % 16 == 0 ? ((i / 16) % 2 == 0 ? low : high)
                                      : low + static_cast<int>((state >> 16) % (high - low + 1));
        steps.push_back({i * 1000, value});
    }
    return steps;
}

Settings With(Edge edge, double level, double hysteresis = Settings::kDefaultHysteresis,
              std::int64_t holdoff = 0, std::int64_t minDuration = 0) {
    Settings settings;
    settings.channel = kChannel;
    settings.edge = edge;
    settings.level = level;
    settings.hysteresis = hysteresis;
    settings.holdoffMicros = holdoff;
    settings.minDurationMicros = minDuration;
    return settings;
}

// The same for a channel whose value falls as its counts rise.
Settings Inverted(Settings settings) {
    settings.negativeGain = true;
    return settings;
}

std::vector<Event> Feed(const Settings& settings, const std::vector<Step>& steps) {
    Detector detector(settings);
    std::vector<Event> events;
    for (const Step& step : steps) {
        if (step.level == kBreak) {
            detector.Break();
            continue;
        }
        if (const auto event = detector.Feed(step.micros, Report(step.level))) {
            events.push_back(*event);
        }
    }
    return events;
}

std::string Describe(const std::vector<Event>& events) {
    std::string out;
    for (const Event& e : events) {
        out += std::to_string(e.micros) + (e.rising ? " rising, " : " falling, ");
    }
    return out.empty() ? "none" : out;
}

TEST(TriggerDetector, CountsWhatTheRuleSays) {
    struct Case {
        const char* what;
        Settings settings;
        std::vector<Step> steps;
        std::vector<Event> expected;
    };
    const Case cases[] = {
        // Hysteresis: noise of +-2 counts around the level arms nothing, on any edge, with a
        // whole or a fractional level.
        {"noise, rising", With(Edge::Rising, 128), Noise(126, 130, 20000), {}},
        {"noise, falling", With(Edge::Falling, 128), Noise(126, 130, 20000), {}},
        {"noise, either", With(Edge::Either, 128), Noise(126, 130, 20000), {}},
        {"noise, half a count", With(Edge::Either, 127.5), Noise(126, 129, 20000), {}},
        // ... where one count more beyond the hysteresis arms it.
        {"noise of 3, rising",
         With(Edge::Rising, 128),
         {{0, 125}, {1000, 130}, {2000, 126}, {3000, 130}},
         {{600, true}}},
        // Edges. A crossing lies where the line between the two reports meets the level:
        // 100 -> 150 through 127.5 at 27.5/50 of the way.
        {"rising", With(Edge::Rising, 127.5), {{0, 100}, {1000, 150}}, {{550, true}}},
        {"rising passes a fall",
         With(Edge::Rising, 127.5),
         {{0, 150}, {1000, 100}, {2000, 150}},
         {{1550, true}}},
        {"falling", With(Edge::Falling, 127.5), {{0, 150}, {1000, 100}}, {{450, false}}},
        {"falling passes a rise",
         With(Edge::Falling, 127.5),
         {{0, 100}, {1000, 150}, {2000, 100}},
         {{1450, false}}},
        {"either",
         With(Edge::Either, 127.5),
         {{0, 100}, {1000, 150}, {2000, 100}, {3000, 150}},
         {{550, true}, {1450, false}, {2550, true}}},
        // A negative gain: the edge is the value's, so a rising one is a fall of the counts,
        // armed above the level and the hysteresis, and said rising; minimum duration and
        // holdoff the same way round.
        {"negative gain, rising",
         Inverted(With(Edge::Rising, 127.5)),
         {{0, 100}, {1000, 150}, {2000, 100}},
         {{1450, true}}},
        {"negative gain, falling",
         Inverted(With(Edge::Falling, 127.5)),
         {{0, 150}, {1000, 100}, {2000, 150}},
         {{1550, false}}},
        {"negative gain, noise", Inverted(With(Edge::Either, 128)), Noise(126, 130, 20000), {}},
        {"negative gain, minimum duration",
         Inverted(With(Edge::Rising, 127.5, 2, 0, 1500)),
         {{0, 200}, {1000, 100}, {2000, 150}, {3000, 100}, {4000, 100}, {5000, 100}},
         {{2450, true}}},  // 22.5 / 50 of the way from 2 ms; the first fell back
        // A first report beyond the level is no crossing: nothing armed it.
        {"starts high", With(Edge::Rising, 127.5), {{0, 200}, {1000, 201}}, {}},
        // Interpolation: a report exactly at the level crosses at its own time; a slow ramp
        // crosses at the right fraction of a long gap; rounding to the nearest microsecond.
        {"at the level", With(Edge::Rising, 128), {{0, 100}, {1000, 128}}, {{1000, true}}},
        {"a quarter of the way",
         With(Edge::Rising, 125, 0),
         {{10000, 120}, {30000, 140}},
         {{15000, true}}},
        {"a third, rounded", With(Edge::Rising, 1, 0), {{0, 0}, {1000, 3}}, {{333, true}}},
        {"through the hysteresis in one step",
         With(Edge::Rising, 100, 10),
         {{0, 0}, {1000, 95}, {2000, 105}, {3000, 89}, {4000, 255}},
         {{1500, true}, {3066, true}}},  // 11 / 166 of the way
        // Holdoff: a square wave of 1 ms halves crosses every 2 ms; a holdoff of 3 ms takes
        // every second crossing, one of 4 ms too (a crossing at exactly the holdoff counts).
        {"holdoff 3 ms",
         With(Edge::Rising, 127.5, 2, 3000),
         Square(100, 150, 1, 5),
         {{550, true}, {4550, true}, {8550, true}}},
        {"holdoff 4 ms",
         With(Edge::Rising, 127.5, 2, 4000),
         Square(100, 150, 1, 5),
         {{550, true}, {4550, true}, {8550, true}}},
        {"no holdoff",
         With(Edge::Rising, 127.5),
         Square(100, 150, 1, 3),
         {{550, true}, {2550, true}, {4550, true}}},
        // A crossing in the holdoff disarms: the level stays up after it, and nothing counts
        // when the holdoff ends.
        {"holdoff disarms",
         With(Edge::Rising, 127.5, 2, 2000),
         {{0, 100}, {1000, 150}, {1500, 100}, {2000, 150}, {3000, 150}, {4000, 150}},
         {{550, true}}},
        // Minimum duration: a pulse of 2 reports (about 2 ms over the level) is passed over
        // with a minimum of 3 ms and the level stays armed: the next rise counts without a
        // new dip below the hysteresis; it counts with the first report 3 ms after its
        // crossing, at its crossing's time.
        {"minimum duration",
         With(Edge::Rising, 127.5, 2, 0, 3000),
         {{0, 100},
          {1000, 150},
          {2000, 150},
          {3000, 127},
          {4000, 150},
          {5000, 150},
          {6000, 150},
          {7000, 150},
          {8000, 150}},
         {{3022, true}}},  // 0.5 / 23 of the way: 21.7 us
        {"minimum duration, falling",
         With(Edge::Falling, 127.5, 2, 0, 1500),
         {{0, 200}, {1000, 100}, {2000, 100}, {3000, 100}},
         {{725, false}}},
        // Breaks: the two reports on either side of an unplug or a gap are never joined, the
        // level arms again after it, and a crossing waiting on its duration goes with it.
        {"break between", With(Edge::Rising, 127.5), {{0, 100}, {1, kBreak}, {1000, 150}}, {}},
        {"break, then armed again",
         With(Edge::Rising, 127.5),
         {{0, 100}, {1, kBreak}, {1000, 110}, {2000, 150}},
         {{1438, true}}},  // 17.5 / 40 of the way
        {"break while waiting",
         With(Edge::Rising, 127.5, 2, 0, 2000),
         {{0, 100}, {1000, 150}, {2000, 150}, {2001, kBreak}, {3000, 150}, {4000, 150}},
         {}},
        {"break, either",
         With(Edge::Either, 127.5),
         {{0, 200}, {1, kBreak}, {1000, 100}, {2000, 200}},
         {{1275, true}}},
        // The holdoff runs across a break.
        {"holdoff across a break",
         With(Edge::Rising, 127.5, 2, 5000),
         {{0, 100},
          {1000, 150},
          {1001, kBreak},
          {2000, 100},
          {3000, 150},
          {8000, 100},
          {9000, 150}},
         {{550, true}, {8550, true}}},
    };
    for (const Case& c : cases) {
        const std::vector<Event> got = Feed(c.settings, c.steps);
        EXPECT_EQ(got, c.expected)
            << c.what << ": got " << Describe(got) << ", expected " << Describe(c.expected);
    }
}

// Without the hysteresis the same noise triggers again and again: it is what the default of 2
// counts is for.
TEST(TriggerDetector, NoiseTriggersWithoutHysteresis) {
    EXPECT_GT(Feed(With(Edge::Rising, 128, 0), Noise(126, 130, 20000)).size(), 1000u);
    EXPECT_GT(Feed(With(Edge::Rising, 128, 1), Noise(126, 130, 20000)).size(), 1000u);
}

TEST(TriggerDetector, SettingsAreClampedAndNewSettingsForgetTheArming) {
    Settings wild;
    wild.channel = 9;
    wild.level = 400;
    wild.hysteresis = -3;
    wild.holdoffMicros = 60000000;
    wild.minDurationMicros = -1;
    wild.preTrigger = 1.5;
    const Settings clamped = Clamped(wild);
    EXPECT_EQ(clamped.channel, 0);
    EXPECT_EQ(clamped.level, 255);
    EXPECT_EQ(clamped.hysteresis, 0);
    EXPECT_EQ(clamped.holdoffMicros, Settings::kMaxHoldoffMicros);
    EXPECT_EQ(clamped.minDurationMicros, 0);
    EXPECT_EQ(clamped.preTrigger, 1.0);
    EXPECT_EQ(Clamped(Settings{}), Settings{});
    EXPECT_EQ(Settings{}.hysteresis, 2);
    EXPECT_EQ(Settings{}.preTrigger, 0.25);

    Detector detector(With(Edge::Rising, 127.5));
    EXPECT_FALSE(detector.Feed(0, Report(100)));
    detector.Configure(With(Edge::Rising, 127.5));
    EXPECT_FALSE(detector.Feed(1000, Report(150)));  // armed before Configure: forgotten

    EXPECT_EQ(ParseEdge("rising"), Edge::Rising);
    EXPECT_EQ(ParseEdge("falling"), Edge::Falling);
    EXPECT_EQ(ParseEdge("either"), Edge::Either);
    EXPECT_FALSE(ParseEdge("Rising"));
    EXPECT_FALSE(ParseEdge(""));
    for (Edge e : {Edge::Rising, Edge::Falling, Edge::Either}) EXPECT_EQ(ParseEdge(EdgeName(e)), e);
}

}  // namespace
}  // namespace trigger
