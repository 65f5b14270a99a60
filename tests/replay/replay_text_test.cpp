// SPDX-License-Identifier: GPL-3.0-or-later
// The replay in words: speeds, m:ss.s, and the notice's second line and tooltip.
#include "replay_text.h"

#include <gtest/gtest.h>

namespace replay {
namespace {

using namespace std::chrono_literals;

TEST(ReplayText, SpeedsAndTimes) {
    // The expected number is a power of two: 1/4 is -2 and 16 is 4. 32 and 1/8 would be 5 and -3,
    // outside the range, and are refused here, whereas ReplayClock::Start clamps such exponents.
    const std::pair<const char*, std::optional<int>> speeds[] = {
        {"1/4", -2},
        {"x0.25", -2},
        {"0.5", -1},
        {"X1", 0},
        {"16", 4},
        {"32", std::nullopt},
        {"1/8", std::nullopt},
        {"", std::nullopt},
        {"2x", std::nullopt},
    };
    for (const auto& [text, exponent] : speeds) EXPECT_EQ(ParseSpeed(text), exponent) << text;
    // Whatever SpeedText writes must parse back to the same exponent, at both limits too.
    for (int e = ReplayClock::kSlowest; e <= ReplayClock::kFastest; ++e) {
        EXPECT_EQ(ParseSpeed(SpeedText(e)), e) << SpeedText(e);
    }
    EXPECT_EQ(SpeedText(-2), "x1/4");
    EXPECT_EQ(SpeedText(4), "x16");
    // Tenths are cut off, not rounded, so 59999999 stays 0:59.9 and never shows as 0:60.0. Minutes
    // run on past an hour: 25300.9 s is 421 minutes and 40.9 s. A negative time shows as zero.
    const std::pair<std::int64_t, const char*> times[] = {
        {0, "0:00.0"},
        {99999, "0:00.0"},
        {100000, "0:00.1"},
        {59999999, "0:59.9"},
        {60000000, "1:00.0"},
        {725000000, "12:05.0"},
        {25300900000, "421:40.9"},
        {-5, "0:00.0"},
    };
    for (const auto& [micros, text] : times) EXPECT_EQ(ClockText(micros), text) << micros;
}

TEST(ReplayText, TheNoticeSaysWhereTheReplayIsAndWhatWentWrong) {
    const auto t0 = ReplayClock::TimePoint{} + 100s;
    ReplayStatus status;
    status.begun = true;
    status.hasRows = true;
    status.firstMicros = 2000000;
    status.lengthKnown = true;
    status.lengthMicros = 90000000;
    // At t0 the file stands at its first row, 2 s. After 6.25 s at x2 it is at 14.5 s, which is
    // 12.5 s from that row, hence the 0:12.5 below.
    status.clock.Start(t0, 2000000, 1);
    struct Case {
        const char* name;
        std::function<void(ReplayStatus&)> change;
        std::uint64_t lost;
        const char* second;
        const char* details;
    };
    // The paused case stops the clock at the very moment it is described, so its position matches
    // the running one and only the details differ.
    const Case cases[] = {
        {"running", [](ReplayStatus&) {}, 0, "0:12.5 / 1:30.0 x2", "0:12.5 of 1:30.0 at x2"},
        {"paused", [&](ReplayStatus& s) { s.clock.Pause(t0 + 6250ms); }, 0, "0:12.5 / 1:30.0 x2",
         "0:12.5 of 1:30.0 at x2, paused"},
        {"length not yet known", [](ReplayStatus& s) { s.lengthKnown = false; }, 0, "0:12.5 / ? x2",
         "0:12.5 of ? at x2"},
        {"bad lines and lost reports", [](ReplayStatus& s) { s.badLines = 3; }, 12,
         "0:12.5 / 1:30.0 x2 3 bad 12 lost",
         "0:12.5 of 1:30.0 at x2; 3 bad lines skipped; 12 reports not read in time"},
        {"one of each", [](ReplayStatus& s) { s.badLines = 1; }, 1,
         "0:12.5 / 1:30.0 x2 1 bad 1 lost",
         "0:12.5 of 1:30.0 at x2; 1 bad line skipped; 1 report not read in time"},
        {"ended", [](ReplayStatus& s) { s.ended = true; }, 0, "END 1:30.0", "ended after 1:30.0"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one case's change out of the next.
        ReplayStatus changed = status;
        c.change(changed);
        const ReplayNotice notice = DescribeReplay(changed, t0 + 6250ms, c.lost);
        EXPECT_EQ(notice.second, c.second) << c.name;
        EXPECT_EQ(notice.details, c.details) << c.name;
    }
}

}  // namespace
}  // namespace replay
