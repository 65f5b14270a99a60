// SPDX-License-Identifier: GPL-3.0-or-later
// The replay in words: speeds, m:ss.s, and the notice's second line and tooltip.
#include "replay/replay_text.h"

#include <gtest/gtest.h>

namespace replay {
namespace {

using namespace std::chrono_literals;

// Checks the text side of a replay in both directions: speeds and times are formatted for display,
// and typed text is parsed back into numbers. The tests are tables of input and expected result,
// walked in a loop that names the failing row. The notice test builds one running status, alters a
// copy for each row and describes it at a fixed moment, so no real time passes.
TEST(ReplayText, SpeedsAndTimes) {
    // The number is a power of two: "16" gives 4 because 2^4 = 16, and "0.5" gives -1. An x may
    // stand before the number but not after it, and 32 and 1/8 are refused although they are
    // powers of two.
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
    for (int e = ReplayClock::kSlowest; e <= ReplayClock::kFastest; ++e) {
        // Formatted speeds carry the x prefix, so this round trip also needs the parser to accept
        // it at each exponent.
        EXPECT_EQ(ParseSpeed(SpeedText(e)), e) << SpeedText(e);
    }
    EXPECT_EQ(SpeedText(-2), "x1/4");
    EXPECT_EQ(SpeedText(4), "x16");
    // Tenths are cut off, not rounded, so 99999 microseconds still shows 0:00.0. Minutes run on
    // past 59 with no hours field: 25300.9 s is 421 * 60 + 40.9. A negative time shows as zero.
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
    // Exponent 1 is double speed, so 6.25 s after t0 the replay has moved 12.5 s, from 2 s to 14.5
    // s. The notice counts from firstMicros, hence 0:12.5.
    status.clock.Start(t0, 2000000, 1);
    struct Case {
        const char* name;
        std::function<void(ReplayStatus&)> change;
        std::uint64_t lost;
        bool loop;
        const char* word;
        std::vector<std::string> parts;
        const char* details;
    };
    const Case cases[] = {
        {"running",
         [](ReplayStatus&) {},
         0,
         false,
         "REPLAY",
         {"0:12.5 / 1:30.0", "x2"},
         "0:12.5 of 1:30.0 at x2"},
        {"paused",
         [&](ReplayStatus& s) { s.clock.Pause(t0 + 6250ms); },
         0,
         false,
         "PAUSED",
         {"0:12.5 / 1:30.0", "x2"},
         "0:12.5 of 1:30.0 at x2, paused (Space goes on)"},
        {"length not yet known",
         [](ReplayStatus& s) { s.lengthKnown = false; },
         0,
         false,
         "REPLAY",
         {"0:12.5 / ?", "x2"},
         "0:12.5 of ? at x2"},
        {"bad lines and lost reports, looping",
         [](ReplayStatus& s) { s.badLines = 3; },
         12,
         true,
         "REPLAY",
         {"0:12.5 / 1:30.0", "x2", "LOOP", "3 bad", "12 lost"},
         "0:12.5 of 1:30.0 at x2; --loop: it starts again from the top at its end; 3 bad lines "
         "skipped; 12 reports not read in time"},
        {"one of each",
         [](ReplayStatus& s) { s.badLines = 1; },
         1,
         false,
         "REPLAY",
         {"0:12.5 / 1:30.0", "x2", "1 bad", "1 lost"},
         "0:12.5 of 1:30.0 at x2; 1 bad line skipped; 1 report not read in time"},
        {"ended",
         [](ReplayStatus& s) { s.ended = true; },
         0,
         false,
         "END",
         {"1:30.0 / 1:30.0"},
         "reached its end after 1:30.0 (0 plays it again, J goes 10 s back, \"Close recording\" "
         "on the menu goes back to the boards)"},
    };
    for (const Case& c : cases) {
        // A fresh copy keeps one row's change, such as a paused clock, out of the next.
        ReplayStatus changed = status;
        c.change(changed);
        const ReplayNotice notice = DescribeReplay(changed, t0 + 6250ms, c.lost, c.loop);
        EXPECT_EQ(notice.word, c.word) << c.name;
        EXPECT_EQ(notice.parts, c.parts) << c.name;
        EXPECT_EQ(notice.details, c.details) << c.name;
    }
}

TEST(ReplayText, GoToTakesATimeAsAUserTypesIt) {
    // Only the leading field may pass 59: "119:59.9" is 7199.9 s, while "1:60" is refused. Blanks
    // around the text are allowed, and either side of the decimal point may be empty, but a field
    // between or after colons may not.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"83.5", 83500000},
        {" 1:23.5 ", 83500000},
        {"119:59.9", 7199900000},
        {"1:02:03", 3723000000},
        {"0", 0},
        {".5", 500000},
        {"12.", 12000000},
        {"0:00.000001", 1},
        {"", std::nullopt},
        {"end", std::nullopt},  // the dialog's own word, not a time
        {"-5", std::nullopt},
        {"1:60", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"1::2", std::nullopt},
        {"1:", std::nullopt},
        {"1.2.3", std::nullopt},
        {"9999999999", std::nullopt},  // more seconds than any recording holds
        {"1e3", std::nullopt},
    };
    for (const auto& [text, micros] : cases) EXPECT_EQ(ParseClockText(text), micros) << text;
}

}  // namespace
}  // namespace replay
