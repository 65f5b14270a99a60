// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/even_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace measure {
namespace {

using recording::Entry;

// 2000 reports a millisecond apart, stamped as `stamp` says (report k's time by default k ms),
// with `marks` before the reports they name.
SpanReports Stream(const std::function<std::int64_t(std::size_t)>& stamp,
                   std::vector<std::pair<std::size_t, Entry::Kind>> marks = {},
                   std::size_t count = 2000) {
    SpanReports r;
    std::size_t next = 0;
    for (std::size_t k = 0; k < count; ++k) {
        while (next < marks.size() && marks[next].first == k) {
            Entry mark;
            mark.kind = marks[next].second;
            mark.count = 3;
            r.Add(mark);
            ++next;
        }
        Entry row;
        row.micros = stamp(k);
        row.levels.fill(static_cast<std::uint8_t>(k));
        r.Add(row);
    }
    while (next < marks.size()) {
        Entry mark;
        mark.kind = marks[next++].second;
        r.Add(mark);
    }
    return r;
}

std::int64_t Regular(std::size_t k) {
    return static_cast<std::int64_t>(k) * 1000;
}

// Report k's jitter, the same for every call: uniform in [-most, most] us.
std::int64_t Jitter(std::size_t k, int most) {
    static const std::vector<int> drawn = [] {
        std::mt19937 random(11);
        std::uniform_int_distribution<int> unit(-1000, 1000);
        std::vector<int> v(2000);
        for (int& j : v) j = unit(random);
        return v;
    }();
    return drawn[k % drawn.size()] * most / 1000;
}

TEST(EvenGrid, WhatMakesASpanUneven) {
    struct Case {
        const char* name;
        std::function<std::int64_t(std::size_t)> stamp;
        std::vector<std::pair<std::size_t, Entry::Kind>> marks;
        std::uint64_t marksInside;
        std::uint64_t gaps;
        std::uint64_t gapReports;
        const char* text;  // null: not compared (the longest gap's jitter)
    };
    const Case cases[] = {
        {"regular", Regular, {}, 0, 0, 0, "even"},
        // Jitter of up to ±300 us about the step: never a gap.
        {"jitter", [](std::size_t k) { return Regular(k) + Jitter(k, 300); }, {}, 0, 0, 0, "even"},
        // A reader 30 ms late: 30 reports in a burst just after, then on time again.
        {"late_reader_catches_up",
         [](std::size_t k) { return k >= 1000 && k < 1030 ? Regular(1030) : Regular(k); },
         {},
         0,
         0,
         0,
         "even"},
        // 50 reports the board sent that nobody read: the later ones are 50 steps behind.
        {"reports_lost",
         [](std::size_t k) { return Regular(k < 1000 ? k : k + 50); },
         {},
         0,
         1,
         50,
         "uneven: 1 gap of up to 51.0 ms (about 50 reports)"},
        // 5 reports lost among stamps jittered by up to ±300 us: still 5 steps behind.
        {"lost_among_jitter",
         [](std::size_t k) { return Regular(k < 1200 ? k : k + 5) + Jitter(k, 300); },
         {},
         0,
         1,
         5,
         nullptr},
        // A pause of 10 s just before the last report: nothing after it to catch up with.
        {"pause_at_the_end",
         [](std::size_t k) { return Regular(k) + (k == 1999 ? 10000000 : 0); },
         {},
         0,
         1,
         10000,
         "uneven: 1 gap of up to 10001.0 ms (about 10000 reports)"},
        {"two_gaps",
         [](std::size_t k) { return Regular(k + (k >= 500) * 10 + (k >= 1500) * 5); },
         {},
         0,
         2,
         15,
         "uneven: 2 gaps of up to 11.0 ms (about 15 reports)"},
        {"unplugged_and_plugged",
         Regular,
         {{700, Entry::Kind::Unplugged}, {700, Entry::Kind::Plugged}},
         2,
         0,
         0,
         "uneven: 2 marks"},
        {"missing", Regular, {{10, Entry::Kind::Dropped}}, 1, 0, 0, "uneven: 1 mark"},
        {"jump", Regular, {{10, Entry::Kind::Jump}}, 1, 0, 0, "uneven: 1 mark"},
        // A recording starts with "board plugged in" and may end with "unplugged": they part
        // no two reports.
        {"marks_at_the_ends",
         Regular,
         {{0, Entry::Kind::Plugged}, {2000, Entry::Kind::Unplugged}},
         0,
         0,
         0,
         "even"},
        // A gap across a mark is the mark's, not counted twice.
        {"gap_with_its_mark",
         [](std::size_t k) { return Regular(k < 1000 ? k : k + 5000); },
         {{1000, Entry::Kind::Silence}},
         1,
         0,
         0,
         "uneven: 1 mark"},
    };
    for (const Case& c : cases) {
        const GridInfo g = LayOnGrid(Stream(c.stamp, c.marks));
        EXPECT_EQ(g.points, 2000u) << c.name;
        EXPECT_EQ(g.marks, c.marksInside) << c.name;
        EXPECT_EQ(g.gaps, c.gaps) << c.name;
        EXPECT_EQ(g.gapReports, c.gapReports) << c.name;
        EXPECT_EQ(g.Even(), c.marksInside == 0 && c.gaps == 0) << c.name;
        if (c.text) {
            EXPECT_EQ(Describe(g), c.text) << c.name;
        }
        EXPECT_NEAR(g.rateHz, 1000.0, 0.5) << c.name;
        EXPECT_NEAR(g.stepMicros, 1000.0, 30.0) << c.name;
    }
}

TEST(EvenGrid, RateFromTheRegularIntervals) {
    // 1000.4 us a step: the median says 1000, the rate is from the mean.
    const GridInfo g = LayOnGrid(
        Stream([](std::size_t k) { return static_cast<std::int64_t>(std::llround(k * 1000.4)); }));
    EXPECT_NEAR(g.rateHz, 1e6 / 1000.4, 1e-3);
    EXPECT_TRUE(g.Even());
}

TEST(EvenGrid, TooFewReports) {
    EXPECT_EQ(LayOnGrid(Stream(Regular, {}, 0)).rateHz, 0.0);
    EXPECT_EQ(LayOnGrid(Stream(Regular, {}, 1)).rateHz, 0.0);
    EXPECT_EQ(LayOnGrid(Stream(Regular, {}, 2)).rateHz, 1000.0);
    // Bursts: every interval 0 but one.
    const GridInfo burst = LayOnGrid(Stream([](std::size_t) { return std::int64_t{5}; }, {}, 10));
    EXPECT_EQ(burst.stepMicros, 1.0);
}

TEST(EvenGrid, CopiedFromTheHistory) {
    history::ReportHistory h(1000, 16);
    acquisition::Levels levels{};
    for (int k = 0; k < 1500; ++k) {  // 500 evicted
        if (k == 1200) h.AddMark(history::MarkKind::Dropped, k * 1000, 4);
        if (k == 1300) h.AddMark(history::MarkKind::Unplugged, k * 1000);
        levels.fill(static_cast<std::uint8_t>(k));
        h.AddReport(k * 1000, levels);
    }
    const SpanReports all = CopyReports(h, 0, 99999);
    ASSERT_EQ(all.size(), 1000u);
    EXPECT_EQ(all.micros.front(), 500000);
    EXPECT_EQ(all.levels.back()[3], static_cast<std::uint8_t>(1499));
    const GridInfo g = LayOnGrid(all);
    EXPECT_EQ(g.missingMarks, 1u);
    EXPECT_EQ(g.missingReports, 4u);
    EXPECT_EQ(g.plugMarks, 1u);
    // A span that begins at a mark's report leaves the mark out: it parts none of its reports.
    const SpanReports part = CopyReports(h, 1200, 1300);
    EXPECT_EQ(part.size(), 100u);
    EXPECT_TRUE(LayOnGrid(part).Even());
    EXPECT_FALSE(LayOnGrid(CopyReports(h, 1199, 1301)).Even());
    EXPECT_EQ(LayOnGrid(CopyReports(h, 1199, 1301)).marks, 2u);
    // Into arrays a result handed back, larger and with marks of their own: as a new copy.
    SpanReports reused = all;
    CopyReports(h, 1250, 1350, reused);
    const SpanReports fresh = CopyReports(h, 1250, 1350);
    EXPECT_EQ(reused.micros, fresh.micros);
    EXPECT_EQ(reused.levels, fresh.levels);
    ASSERT_EQ(reused.marks.size(), 1u);
    EXPECT_EQ(reused.marks[0].before, 50u);
    EXPECT_EQ(reused.marks[0].kind, Entry::Kind::Unplugged);
}

}  // namespace
}  // namespace measure
