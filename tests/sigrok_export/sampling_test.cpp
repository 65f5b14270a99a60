// SPDX-License-Identifier: GPL-3.0-or-later
// Rows to samples at one rate: the median report rate, how many samples a stretch has, and
// which row each sample takes, checked against a plain search over the rows.
#include "sigrok_export/sampling.h"

#include <gtest/gtest.h>

#include <vector>

#include "sigrok_export/export_recording.h"

namespace sigrok_export {
namespace {

TEST(Sampling, TheMedianIntervalAndItsRate) {
    struct Case {
        std::vector<std::int64_t> intervals;
        std::optional<std::int64_t> median;
        std::uint32_t rate;
    };
    const Case cases[] = {
        {{1000, 1000, 1000}, 1000, 1000},
        {{990, 1010, 1000, 5000, 998}, 1000, 1000},  // jitter and one late report
        {{4970, 4980, 4990, 5030}, 4980, 201},       // lower median of an even count
        {{5000}, 5000, 200},
        {{1'500'000, 1'500'000}, 1'500'000, 1},  // two thirds of a hertz rounds to 1
        {{333'333}, 333'300, 3},                 // past 0.1 s, to 100 µs
        {{0, 0, 7}, 0, kMaxRate},                // reports stamped alike
        {{-5, 10}, 0, kMaxRate},                 // a negative interval counts as 0
        {{3'600'000'000}, 10'000'000, 1},        // past 10 s: "10 s or more"
        {{}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        IntervalHistogram histogram;
        for (std::int64_t interval : c.intervals) histogram.Add(interval);
        EXPECT_EQ(histogram.Median(), c.median) << c.intervals.size();
        EXPECT_EQ(histogram.Count(), c.intervals.size());
        if (c.median) {
            EXPECT_EQ(RateOf(*c.median), c.rate) << *c.median;
        }
    }
}

TEST(Sampling, AStretchHasTheSamplesAtOrBeforeItsLastRow) {
    struct Case {
        std::int64_t first, last;
        std::uint32_t rate;
        std::uint64_t samples;
    };
    const Case cases[] = {
        {0, 0, 1000, 1},     // one row
        {0, 999, 1000, 1},   // the second sample would be after the last row
        {0, 1000, 1000, 2},  // exactly on it
        {5'000'000, 6'000'000, 250, 251},
        {-2'000'000, 1'000'000, 3, 10},
        {0, 999'999'999'999, 1'000'000, 1'000'000'000'000},  // no overflow on the way
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SampleCount(c.first, c.last, c.rate), c.samples) << c.first << " " << c.last;
    }
}

// The levels of sample i as defined: the latest row at or before first + i / rate.
std::vector<std::uint8_t> ByDefinition(const std::vector<Row>& rows, std::uint32_t rate) {
    std::vector<std::uint8_t> samples;
    const std::uint64_t count = SampleCount(rows.front().micros, rows.back().micros, rate);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t level = 0;
        for (const Row& row : rows) {
            if ((row.micros - rows.front().micros) * static_cast<std::int64_t>(rate) <=
                static_cast<std::int64_t>(i) * 1'000'000) {
                level = row.levels[0];
            }
        }
        samples.push_back(level);
    }
    return samples;
}

Row At(std::int64_t micros, std::uint8_t level) {
    return Row{micros, acquisition::Levels{level, 0, 0, 0, 0, 0, 0,
                                           static_cast<std::uint8_t>(255 - level)}};
}

TEST(Sampling, EachSampleTakesTheLatestRowAtOrBeforeIt) {
    struct Case {
        const char* what;
        std::vector<Row> rows;
        std::uint32_t rate;
        std::vector<std::uint8_t> samples;  // channel A's
    };
    const Case cases[] = {
        {"one row", {At(7, 42)}, 1000, {42}},
        {"rows on the samples", {At(0, 1), At(1000, 2), At(2000, 3)}, 1000, {1, 2, 3}},
        {"jitter", {At(0, 1), At(990, 2), At(2010, 3), At(2990, 4)}, 1000, {1, 2, 2}},
        {"faster than the rows: held", {At(0, 1), At(1000, 2)}, 4000, {1, 1, 1, 1, 2}},
        {"slower: rows between samples passed over",
         {At(0, 1), At(400, 2), At(800, 3), At(1000, 4), At(1600, 5), At(2100, 6)},
         1000,
         {1, 4, 5}},
        {"two rows at one time: the later one", {At(0, 1), At(1000, 2), At(1000, 3)}, 1000, {1, 3}},
        {"a start that is not 0", {At(-1500, 9), At(-500, 8), At(600, 7)}, 1000, {9, 8, 8}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ByDefinition(c.rows, c.rate), c.samples) << c.what << ": the table itself";
        const std::uint64_t count =
            SampleCount(c.rows.front().micros, c.rows.back().micros, c.rate);
        std::size_t next = 0;
        StretchSampler sampler(count, c.rate, [&]() -> std::optional<Row> {
            if (next == c.rows.size()) return std::nullopt;
            return c.rows[next++];
        });
        // Two samples at a time, so that a row can fall due across two calls.
        std::vector<std::uint8_t> got;
        std::vector<acquisition::Levels> out(2);
        while (const std::size_t filled = sampler.Fill(out)) {
            for (std::size_t i = 0; i < filled; ++i) {
                got.push_back(out[i][0]);
                EXPECT_EQ(out[i][7], 255 - out[i][0]) << c.what << ": all eight channels";
            }
        }
        EXPECT_EQ(got, c.samples) << c.what;
        EXPECT_EQ(sampler.Remaining(), 0u) << c.what;
    }
}

TEST(Sampling, ALongStretchInChunksIsTheSameAsByDefinition) {
    std::vector<Row> rows;
    std::int64_t t = 0;
    for (int i = 0; i < 2000; ++i) {
        t += 700 + (i * 7919) % 900;  // irregular intervals, 0.7 to 1.6 ms
        rows.push_back(At(t, static_cast<std::uint8_t>(i * 37)));
    }
    for (const std::uint32_t rate : {1u, 333u, 1000u, 2500u}) {
        const std::vector<std::uint8_t> expected = ByDefinition(rows, rate);
        std::size_t next = 0;
        StretchSampler sampler(expected.size(), rate, [&]() -> std::optional<Row> {
            return next == rows.size() ? std::nullopt : std::optional(rows[next++]);
        });
        std::vector<acquisition::Levels> out(97);
        std::vector<std::uint8_t> got;
        while (const std::size_t filled = sampler.Fill(out)) {
            for (std::size_t i = 0; i < filled; ++i) got.push_back(out[i][0]);
        }
        EXPECT_EQ(got, expected) << rate;
    }
}

TEST(Sampling, TheFilesAreNumberedBeforeTheirEnding) {
    const std::tuple<const char*, std::size_t, const char*> cases[] = {
        {"out.sr", 1, "out.sr"}, {"out.sr", 2, "out-2.sr"}, {"dir/a.b.sr", 12, "dir/a.b-12.sr"},
        {"out", 3, "out-3"},     {".sr", 2, ".sr-2"},
    };
    for (const auto& [output, index, name] : cases) EXPECT_EQ(OutputName(output, index), name);
}

}  // namespace
}  // namespace sigrok_export
