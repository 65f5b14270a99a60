// SPDX-License-Identifier: GPL-3.0-or-later
// Silences between arrivals long enough that the kernel's queue of 64 may have overflowed are
// marked; the bursts and jitter of a healthy stream, and the start of a new one, are not.
#include "recording/gap_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace recording {
namespace {

using std::chrono::microseconds;

// Feeds made-up arrival times to a GapWatch and collects the silences it reports. A Step stands
// for a run of arrivals with the same gap, Marks plays the steps in order through one watch, and
// the table gives the silences expected. No test waits for real time, so a stall of 70 s costs
// nothing.
struct Step {
    std::int64_t gapMicros;  // since the arrival before
    int times = 1;
};

struct Mark {
    std::size_t arrival;  // index of the arrival the silence ends at
    std::uint64_t micros;
    std::uint64_t interval;
    bool operator==(const Mark&) const = default;
};

// Arrivals are numbered from 0 across all steps. The default restartAt of -1 matches no arrival,
// so the watch is then never restarted.
std::vector<Mark> Marks(const std::vector<Step>& steps, int restartAt = -1) {
    GapWatch watch;
    std::vector<Mark> marks;
    auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    std::size_t index = 0;
    for (const Step& step : steps) {
        for (int i = 0; i < step.times; ++i, ++index) {
            // The restart has to come before the arrival is handed over, so that the gap leading
            // up to it is not measured.
            if (static_cast<int>(index) == restartAt) watch.Restart();
            t += microseconds(step.gapMicros);
            if (auto silence = watch.Arrived(t)) {
                marks.push_back({index, silence->micros, silence->interval});
            }
        }
    }
    return marks;
}

TEST(GapWatch, MarksOnlySilencesTheKernelsQueueCannotHaveCovered) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Mark> marks;
        int restartAt = -1;
    };
    // The limit follows the stream: at 1000 µs, 64 intervals are 64 ms, so 100 ms is marked and 60
    // ms is not. At 20 µs they would be 1.28 ms, yet 10 ms stays unmarked and 65 ms does not, so
    // very short intervals do not lower the limit that far. For the indexes, {0} is arrival 0 and
    // {1000, 200} covers 1 to 200, so the stall ends at 201.
    const Case cases[] = {
        {"a steady stream", {{0}, {1000, 500}}, {}},
        {"a stall of 100 intervals, then the kernel's burst",
         {{0}, {1000, 200}, {100000}, {3, 63}, {1000, 200}},
         {{201, 100000, 1000}}},
        {"a stall the kernel's queue covers (60 intervals)",
         {{0}, {1000, 200}, {60000}, {3, 60}, {1000, 100}},
         {}},
        {"two stalls",
         {{0}, {1000, 100}, {250000}, {1000, 100}, {80000}, {1000, 10}},
         {{101, 250000, 1000}, {202, 80000, 1000}}},
        {"jitter: alternating 0.5 and 1.5 ms",
         {{0},
          {500},
          {1500},
          {500},
          {1500},
          {500},
          {1500},
          {500},
          {1500},
          {500},
          {1500},
          {500},
          {1500},
          {500},
          {1500},
          {500},
          {1500},
          {500},
          {1500}},
         {}},
        {"too early to know the interval", {{0}, {1000, 10}, {500000}, {1000, 5}}, {}},
        {"a slow board: 1 report a second", {{0}, {1000000, 40}}, {}},
        {"a slow board stalled for 70 s",
         {{0}, {1000000, 40}, {70000000}, {1000000, 3}},
         {{41, 70000000, 1000000}}},
        {"a burst microseconds apart, then 10 ms: shorter than any board's 64 intervals",
         {{0}, {20, 300}, {10000}, {20, 10}},
         {}},
        {"the same burst, then 65 ms: a full-speed board may have lost some",
         {{0}, {20, 300}, {65000}, {20, 10}},
         {{301, 65000, 20}}},
        {"the first arrival after a re-plug has nothing before it",
         {{0}, {1000, 100}, {900000}, {1000, 20}},
         {},
         101},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Marks(c.steps, c.restartAt), c.marks) << c.name;
    }
}

}  // namespace
}  // namespace recording
