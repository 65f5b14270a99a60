// SPDX-License-Identifier: GPL-3.0-or-later
// The recording reader's look-ahead: which row is the bad one where rows leap forward or step
// back, and that a reader put at any kept position decides alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "recording/recording_reader.h"
#include "tests/recording/reader_lines.h"

namespace recording {
namespace {

using testing::FileWith;
using testing::kFirstBodyLine;
using testing::kHead;

// Rows at `seconds`, in this order, each line a row unless it is text (a mark, a bad line).
struct Step {
    double seconds;
    const char* text = nullptr;
};

std::string BodyOf(const std::vector<Step>& steps) {
    std::string body;
    for (const Step& step : steps) {
        if (step.text) {
            body += std::string(step.text) + "\n";
            continue;
        }
        char row[64];
        std::snprintf(row, sizeof row, "%.6f,1,2,3,4,5,6,7,8\n", step.seconds);
        body += row;
    }
    return body;
}

std::vector<Step> Rows(double from, int count, double step = 1.0) {
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) steps.push_back({from + i * step});
    return steps;
}

// `count` rows from 0 s, a note after every second one: more lines than the reader keeps at
// once, and not in step with its ring of lines.
std::vector<Step> RowsAndNotes(int count) {
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        steps.push_back({static_cast<double>(i)});
        if (i % 2 == 1) steps.push_back({0, "# 1.0 a note"});
    }
    return steps;
}

std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Which rows are bad where rows leap forward or step back: an outlier that the rows after it
// contradict is the bad row, not the rows after it.
TEST(RecordingReader, ALeapThatTheRowsAfterItContradictIsTheBadRow) {
    constexpr double kYear = 31536000;
    using E = LineError;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<std::size_t, LineError>> bad;  // by index into steps
    };
    const Case cases[] = {
        {"one row a year ahead",
         Join({Rows(0, 5), {{kYear}}, Rows(5, 20)}),
         {{5, E::AheadOfLaterRows}}},
        {"one row back", Join({Rows(0, 5), {{2.5}}, Rows(5, 20)}), {{5, E::TimeGoesBack}}},
        {"a leap the rows after it follow", Join({Rows(0, 5), Rows(kYear, 20)}), {}},
        {"a step back nothing recovers from",
         Join({Rows(10, 20), Rows(0, 12)}),
         {{20, E::TimeGoesBack},
          {21, E::TimeGoesBack},
          {22, E::TimeGoesBack},
          {23, E::TimeGoesBack},
          {24, E::TimeGoesBack},
          {25, E::TimeGoesBack},
          {26, E::TimeGoesBack},
          {27, E::TimeGoesBack},
          {28, E::TimeGoesBack},
          {29, E::TimeGoesBack},
          {30, E::TimeGoesBack},
          {31, E::TimeGoesBack}}},
        // With no good row before them, the first rows are weighed against the rows after
        // them alone.
        {"a step back after the first few rows",
         Join({Rows(10, 3), Rows(0, 12)}),
         {{0, E::AheadOfLaterRows}, {1, E::AheadOfLaterRows}, {2, E::AheadOfLaterRows}}},
        {"a run of outliers",
         Join({Rows(0, 5), Rows(kYear, 4), Rows(5, 30)}),
         {{5, E::AheadOfLaterRows},
          {6, E::AheadOfLaterRows},
          {7, E::AheadOfLaterRows},
          {8, E::AheadOfLaterRows}}},
        {"the last row a year ahead", Join({Rows(0, 20), {{kYear}}}), {}},
        {"the last but one a year ahead",
         Join({Rows(0, 20), {{kYear}}, {{20}}}),
         {{20, E::AheadOfLaterRows}}},
        {"the first row a year ahead", Join({{{kYear}}, Rows(0, 20)}), {{0, E::AheadOfLaterRows}}},
        {"marks and bad lines among the rows after it",
         Join({Rows(0, 5),
               {{kYear},
                {0, "# 5.5 board unplugged"},
                {0, "garbage"},
                {0, "# 6.0 board plugged in"}},
               Rows(6, 20)}),
         {{5, E::AheadOfLaterRows}, {7, E::FieldCount}}},
        {"a small outlier up",
         Join({Rows(0, 5, 0.001), {{0.5}}, Rows(0.005, 20, 0.001)}),
         {{5, E::AheadOfLaterRows}}},
        {"an outlier down, then one up",
         Join({Rows(0, 5), {{1}}, {{kYear}}, Rows(5, 20)}),
         {{5, E::TimeGoesBack}, {6, E::AheadOfLaterRows}}},
        // The row before it weighs it within its lines, and no further.
        {"one row a year ahead, 300 lines of rows and notes and 63 empty lines on",
         Join({RowsAndNotes(200), std::vector<Step>(63, Step{0, ""}), {{kYear}}, Rows(200, 20)}),
         {{363, E::AheadOfLaterRows}}},
        {"beyond the range", Join({Rows(0, 5), {{1e10}}, Rows(5, 5)}), {{5, E::TimeOutOfRange}}},
        // Longer than half the rows weighed: a leap the rows after it follow, as far as the
        // reader can tell; the rows after the run are then the bad ones.
        {"a run of 9 outliers",
         Join({Rows(0, 2), Rows(kYear, 9), Rows(2, 2)}),
         {{11, E::TimeGoesBack}, {12, E::TimeGoesBack}}},
    };
    for (const Case& c : cases) {
        RecordingFile file = FileWith(kHead + BodyOf(c.steps));
        ASSERT_TRUE(file.Ok()) << c.name;
        RecordingReader reader(file);
        std::vector<Position> before;
        std::vector<Line> lines;
        Line line;
        for (;;) {
            before.push_back(reader.Here());
            if (!reader.Next(line)) break;
            line.text = {};
            lines.push_back(line);
        }
        std::size_t index = 0;
        std::vector<std::pair<std::size_t, LineError>> bad;
        for (const Line& got : lines) {
            // Marks are one line each too.
            index = got.number - kFirstBodyLine;
            if (got.kind == Line::Kind::Bad) bad.emplace_back(index, got.error);
            if (got.kind == Line::Kind::Row || got.error == E::TimeGoesBack ||
                got.error == E::AheadOfLaterRows) {
                EXPECT_EQ(got.micros, std::llround(c.steps[index].seconds * 1e6)) << c.name;
            }
        }
        EXPECT_EQ(bad, c.bad) << c.name;
        // A reader put at any position kept (the seek index's, a seek's) reads on alike.
        for (std::size_t from = 0; from < lines.size(); ++from) {
            RecordingReader again(file.Descriptor(), before[from]);
            for (std::size_t i = from; i < lines.size(); ++i) {
                ASSERT_TRUE(again.Next(line)) << c.name;
                ASSERT_EQ(line.kind, lines[i].kind) << c.name << " from " << from << " at " << i;
                ASSERT_EQ(line.error, lines[i].error) << c.name << " from " << from;
            }
            EXPECT_FALSE(again.Next(line)) << c.name;
        }
    }
}

}  // namespace
}  // namespace recording
