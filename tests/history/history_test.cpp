// SPDX-License-Identifier: GPL-3.0-or-later
// The history: its ring at the bound, the marks between reports, the summary against a direct
// minimum and maximum, the memory it takes, the feed from the handlers and a stretch as the
// text of a recording.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>

#include "history/history_csv.h"
#include "history/history_feed.h"
#include "history/report_history.h"
#include "recording/csv_format.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Counts every allocation of the test program, so a test can tell that a loop made none.
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using history::Levels;
using history::MarkKind;
using history::ReportHistory;

// Levels that differ from report to report and from channel to channel.
Levels Noise(std::uint64_t seq) {
    Levels levels;
    for (std::size_t k = 0; k < 8; ++k) {
        std::uint64_t x = seq * 0x9E3779B97F4A7C15ull + k * 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        // Kept in the middle, so that the spike below is the only report at 0 or 255.
        levels[k] = static_cast<std::uint8_t>(20 + x % 200);
    }
    return levels;
}

TEST(ReportHistoryTest, KeepsTheLastCapacityReportsInOrder) {
    ReportHistory history(100);
    for (std::uint64_t i = 0; i < 250; ++i) {
        history.AddReport(static_cast<std::int64_t>(1000 + 10 * i), Noise(i));
    }
    EXPECT_EQ(history.Begin(), 150u);
    EXPECT_EQ(history.End(), 250u);
    for (std::uint64_t seq = history.Begin(); seq < history.End(); ++seq) {
        ASSERT_EQ(history.At(seq).levels, Noise(seq)) << seq;
        ASSERT_EQ(history.At(seq).micros, static_cast<std::int64_t>(1000 + 10 * seq));
    }
    // Searches stay inside what is held.
    EXPECT_EQ(history.FirstAtOrAfter(0), 150u);
    EXPECT_EQ(history.FirstAtOrAfter(1000 + 10 * 200), 200u);
    EXPECT_EQ(history.FirstAtOrAfter(1000 + 10 * 200 + 1), 201u);
    EXPECT_EQ(history.FirstAtOrAfter(1000000), 250u);
}

TEST(ReportHistoryTest, ATimeThatGoesBackIsTakenAsTheLastOne) {
    ReportHistory history(10);
    history.AddReport(500, Noise(0));
    history.AddReport(400, Noise(1));
    history.AddReport(600, Noise(2));
    EXPECT_EQ(history.At(1).micros, 500);
    EXPECT_EQ(history.FirstAtOrAfter(501), 2u);
}

TEST(ReportHistoryTest, CapacityZeroKeepsNothing) {
    ReportHistory history(0);
    history.AddReport(1, Noise(0));
    history.AddMark(MarkKind::Unplugged, 2);
    EXPECT_TRUE(history.Empty());
    EXPECT_EQ(history.AllocatedBytes(),
              ReportHistory::kDefaultMarkCapacity * sizeof(history::Mark));
}

TEST(ReportHistoryTest, SummaryGivesTheDirectMinimumMaximumAndSums) {
    struct Case {
        std::size_t capacity;
        std::uint64_t added;
        std::uint64_t spike;  // the one report at 255 on A and 0 on B
        std::uint64_t from;   // offsets from Begin()
        std::uint64_t to;
    };
    const Case cases[] = {
        {5000, 3000, 1000, 0, 3000},        // all of it, not yet wrapped
        {5000, 3000, 1000, 1000, 1001},     // the spike alone
        {5000, 3000, 1000, 999, 1000},      // just before it
        {5000, 3000, 1000, 1001, 2999},     // just after it
        {5000, 12345, 9000, 0, 5000},       // wrapped: the whole ring
        {5000, 12345, 9000, 7, 4093},       // edges inside summary entries at every level
        {5000, 12345, 9000, 1655, 1656},    // the spike at Begin() + 1655
        {5000, 12345, 9000, 255, 257},      // across a step of 256
        {5000, 12345, 9000, 4095, 4097},    // across a step of 4096
        {70000, 200000, 131071, 0, 70000},  // four levels, the spike at a step's last report
        {70000, 200000, 131071, 1071, 1072}, {70000, 200000, 131071, 3, 69999},
    };
    for (const Case& c : cases) {
        ReportHistory history(c.capacity);
        for (std::uint64_t i = 0; i < c.added; ++i) {
            Levels levels = Noise(i);
            if (i == c.spike) {
                levels[0] = 255;
                levels[1] = 0;
            }
            history.AddReport(static_cast<std::int64_t>(i), levels);
        }
        const std::uint64_t from = history.Begin() + c.from;
        const std::uint64_t to = history.Begin() + c.to;
        history::Envelope direct;
        direct.min.fill(255);
        direct.max.fill(0);
        for (std::uint64_t seq = from; seq < to; ++seq) {
            for (std::size_t k = 0; k < 8; ++k) {
                direct.min[k] = std::min(direct.min[k], history.At(seq).levels[k]);
                direct.max[k] = std::max(direct.max[k], history.At(seq).levels[k]);
            }
        }
        history::Sums sums{};
        for (std::uint64_t seq = from; seq < to; ++seq) {
            for (std::size_t k = 0; k < 8; ++k) {
                sums.sum[k] += history.At(seq).levels[k];
                sums.squares[k] += history.At(seq).levels[k] * history.At(seq).levels[k];
            }
        }
        const history::Sums summed = history.RangeSums(from, to);
        EXPECT_EQ(summed.sum, sums.sum) << c.capacity << " " << c.from << ".." << c.to;
        EXPECT_EQ(summed.squares, sums.squares) << c.capacity << " " << c.from << ".." << c.to;
        const history::Envelope summary = history.Range(from, to);
        EXPECT_EQ(summary.min, direct.min) << c.capacity << " " << c.from << ".." << c.to;
        EXPECT_EQ(summary.max, direct.max) << c.capacity << " " << c.from << ".." << c.to;
        const bool spikeInside = c.spike >= from && c.spike < to;
        EXPECT_EQ(summary.max[0] == 255, spikeInside) << c.from << ".." << c.to;
        EXPECT_EQ(summary.min[1] == 0, spikeInside) << c.from << ".." << c.to;
    }
}

TEST(ReportHistoryTest, MarksLieBetweenReportsAndGoWithThem) {
    ReportHistory history(10, 3);
    history.AddReport(0, Noise(0));
    history.AddMark(MarkKind::Unplugged, 5);
    history.AddMark(MarkKind::Plugged, 8);
    history.AddReport(10, Noise(1));
    history.AddMark(MarkKind::Dropped, 20, 7);
    history.AddReport(20, Noise(2));
    EXPECT_FALSE(history.MarkBefore(0));
    EXPECT_TRUE(history.MarkBefore(1));
    EXPECT_TRUE(history.MarkBefore(2));

    std::vector<history::Mark> seen;
    history.ForEachMark(0, 2, [&](const history::Mark& m) { seen.push_back(m); });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, MarkKind::Unplugged);
    EXPECT_EQ(seen[1].kind, MarkKind::Plugged);
    EXPECT_EQ(seen[1].before, 1u);
    EXPECT_EQ(seen[2].kind, MarkKind::Dropped);
    EXPECT_EQ(seen[2].count, 7u);
    EXPECT_EQ(seen[2].before, 2u);

    // A fourth mark pushes out the oldest of three.
    history.AddMark(MarkKind::Unplugged, 25);
    seen.clear();
    history.ForEachMark(0, 100, [&](const history::Mark& m) { seen.push_back(m); });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, MarkKind::Plugged);
    EXPECT_EQ(seen[2].before, 3u);

    // Once the reports after them are gone, so are the marks.
    for (int i = 3; i < 12; ++i) history.AddReport(10 * i, Noise(i));
    EXPECT_EQ(history.Begin(), 2u);
    seen.clear();
    history.ForEachMark(0, 100, [&](const history::Mark& m) { seen.push_back(m); });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, MarkKind::Dropped);  // before report 2, the oldest held
    history.AddReport(120, Noise(12));
    seen.clear();
    history.ForEachMark(0, 100, [&](const history::Mark& m) { seen.push_back(m); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].before, 3u);
}

TEST(ReportHistoryTest, TenMinutesAtTheBoardsFastestFitSixteenMiB) {
    const ReportHistory history;
    EXPECT_GE(history.Capacity(), 10u * 60 * 1000);
    EXPECT_LE(history.AllocatedBytes(), 16u << 20);
    std::printf("history: %zu reports in %zu bytes\n", history.Capacity(),
                history.AllocatedBytes());
}

// The resident set of this process, from /proc/self/statm (its second field, in pages).
std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(ReportHistoryTest, TheRingIsTakenFromTheSystemOnlyAsReportsComeIn) {
    // --history 600 allocates 586 MiB up front; it is memory only once reports are written.
    const std::size_t before = ResidentBytes();
    ReportHistory history(6'000'000);
    const std::size_t made = ResidentBytes();
    EXPECT_LT(made - before, history.AllocatedBytes() / 4)
        << "resident " << before << " -> " << made << " for " << history.AllocatedBytes();
    for (std::uint64_t i = 0; i < 2'000'000; ++i) {
        history.AddReport(static_cast<std::int64_t>(i), Noise(i));
    }
    EXPECT_GT(ResidentBytes() - made, 2'000'000u * sizeof(history::Report) / 2)
        << "the measure sees the pages written";
}

TEST(ReportHistoryTest, TheMarksAreTakenFromTheSystemOnlyAsMarksCome) {
    // A window that never saw a board adds no mark: its marks' ring must not be memory yet.
    const std::size_t before = ResidentBytes();
    ReportHistory history(1000, 1'000'000);
    const std::size_t made = ResidentBytes();
    const std::size_t marksBytes = 1'000'000 * sizeof(history::Mark);
    EXPECT_LT(made - before, marksBytes / 4) << "resident " << before << " -> " << made;
    for (std::uint64_t i = 0; i < 1'500'000; ++i) {
        history.AddMark(MarkKind::Dropped, static_cast<std::int64_t>(i), i);
    }
    EXPECT_GT(ResidentBytes() - made, marksBytes / 2) << "the measure sees the pages written";
    // Full and wrapped around: the newest million, oldest first.
    std::vector<std::uint64_t> counts;
    history.ForEachMark(0, 0, [&](const history::Mark& m) { counts.push_back(m.count); });
    ASSERT_EQ(counts.size(), 1'000'000u);
    EXPECT_EQ(counts.front(), 500'000u);
    EXPECT_EQ(counts.back(), 1'499'999u);
}

TEST(ReportHistoryTest, AReportAllocatesNothing) {
    ReportHistory history(1000);
    history::HistoryFeed feed(history);
    std::array<std::uint8_t, hid::kReadBufferSize> report{};
    const auto t0 = std::chrono::steady_clock::now();
    const long before = allocations.load();
    for (int i = 0; i < 5000; ++i) {  // wraps five times
        report[1] = static_cast<std::uint8_t>(i);
        feed.OnReport(report, {t0 + std::chrono::milliseconds(i), i % 100 == 0 ? 3u : 0u});
        if (i % 500 == 0) {
            feed.OnBoardUnplugged(t0 + std::chrono::milliseconds(i), std::nullopt);
            feed.OnBoardPlugged(t0 + std::chrono::milliseconds(i), std::nullopt);
        }
    }
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(history.End(), 5000u);
}

TEST(HistoryFeedTest, TakesReportsAndMarksAsARecordingDoes) {
    ReportHistory history(100);
    history::HistoryFeed feed(history);
    const auto t0 = std::chrono::steady_clock::now();
    std::array<std::uint8_t, hid::kReadBufferSize> report{99, 1, 2, 3, 4, 5, 6, 7, 255};
    feed.OnReport(report, {t0, 0});
    feed.OnBoardUnplugged(t0 + std::chrono::microseconds(500), std::nullopt);
    feed.OnBoardPlugged(t0 + std::chrono::microseconds(1000), std::nullopt);
    feed.OnReport(report, {t0 + std::chrono::microseconds(1500), 4});
    ASSERT_EQ(history.End(), 2u);
    EXPECT_EQ(history.At(0).levels, (Levels{1, 2, 3, 4, 5, 6, 7, 255}));  // byte 0 left out
    EXPECT_EQ(history.At(1).micros - history.At(0).micros, 1500);
    std::vector<history::Mark> marks;
    history.ForEachMark(0, 2, [&](const history::Mark& m) { marks.push_back(m); });
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].kind, MarkKind::Unplugged);
    EXPECT_EQ(marks[1].kind, MarkKind::Plugged);
    EXPECT_EQ(marks[2].kind, MarkKind::Dropped);
    EXPECT_EQ(marks[2].count, 4u);
    EXPECT_EQ(marks[2].micros, history.At(1).micros);
    for (const history::Mark& m : marks) EXPECT_EQ(m.before, 1u);
}

TEST(HistoryFeedTest, ASilenceFarBeyondTheStreamsIntervalIsMarkedAsAPossibleLoss) {
    ReportHistory history(100);
    history::HistoryFeed feed(history);
    const auto t0 = std::chrono::steady_clock::now();
    std::array<std::uint8_t, hid::kReadBufferSize> report{};
    auto at = [&](int ms) { feed.OnReport(report, {t0 + std::chrono::milliseconds(ms), 0}); };
    for (int i = 0; i < 30; ++i) at(i);  // a stream of 1 ms
    at(29 + 63);                         // within the kernel's 64 reports: nothing marked
    at(29 + 63 + 200);                   // 200 ms: far beyond
    std::vector<history::Mark> marks;
    history.ForEachMark(0, 100, [&](const history::Mark& m) { marks.push_back(m); });
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].kind, MarkKind::Silence);
    EXPECT_EQ(marks[0].before, 31u);
    EXPECT_EQ(marks[0].count, 200000u);
    EXPECT_EQ(marks[0].interval, 1000u);
    // As a recording writes it.
    std::string text;
    for (const recording::Entry& entry :
         history::SpanEntries(history, history.At(31).micros, history.At(31).micros + 1)) {
        recording::AppendEntry(text, entry);
    }
    EXPECT_EQ(text.substr(0, text.find('\n') + 1).rfind("# 0.000000 no report for 200", 0), 0u)
        << text;

    // A re-plugged board starts a new stream: its first report follows no silence.
    feed.OnBoardUnplugged(t0 + std::chrono::milliseconds(300), std::nullopt);
    feed.OnBoardPlugged(t0 + std::chrono::milliseconds(4999), std::nullopt);
    at(5000);
    marks.clear();
    history.ForEachMark(32, 100, [&](const history::Mark& m) { marks.push_back(m); });
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].kind, MarkKind::Unplugged);
    EXPECT_EQ(marks[1].kind, MarkKind::Plugged);
}

// A replay's reports carry the file's times: the history lays each stretch after the one
// before at the file's spacing, however fast they arrived, maps its times back to the file's,
// and a board's reports after a replay that ran ahead of the clock still come after it.
TEST(HistoryFeedTest, AReplaysStretchesKeepTheFileSpacingInOrder) {
    ReportHistory history(1000);
    history::HistoryFeed feed(history);
    const auto t0 = std::chrono::steady_clock::now();
    std::array<std::uint8_t, hid::kReadBufferSize> report{};
    auto replayed = [&](std::int64_t fileMicros, int arrivedMicros,
                        std::optional<hid::SourceJump> jump = std::nullopt) {
        hid::ReportInfo info(t0 + std::chrono::microseconds(arrivedMicros), 0);
        info.sourceMicros = fileMicros;
        info.jumpBefore = jump;
        feed.OnReport(report, info);
    };
    // 100 rows 10 ms apart in the file, arriving at x16 (625 us apart).
    for (int i = 0; i < 100; ++i) replayed(2'000'000 + i * 10'000, i * 625);
    const std::int64_t first = history.At(0).micros;
    EXPECT_EQ(first, history::Micros(t0));  // laid from when it came
    EXPECT_EQ(history.At(99).micros - first, 990'000);
    EXPECT_EQ(feed.Now(t0), history.At(99).micros) << "the file's clock, not the wall clock";
    // A seek back from 3.0 s to 0.5 s: just after, with the file's 10 ms from the last row.
    replayed(500'000, 62'000, hid::SourceJump{3'000'000, 500'000});
    replayed(510'000, 62'625);
    EXPECT_EQ(history.At(100).micros - history.At(99).micros, 10'000);
    EXPECT_EQ(history.At(101).micros - history.At(100).micros, 10'000);
    std::vector<history::Mark> marks;
    history.ForEachMark(0, 200, [&](const history::Mark& m) { marks.push_back(m); });
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].kind, MarkKind::Jump);
    EXPECT_EQ(marks[0].before, 100u);
    EXPECT_EQ(marks[0].from, 3'000'000);
    EXPECT_EQ(marks[0].to, 500'000);
    EXPECT_EQ(feed.FileMicrosAt(history.At(50).micros), 2'500'000);
    EXPECT_EQ(feed.FileMicrosAt(history.At(101).micros), 510'000);
    EXPECT_EQ(feed.FileMicrosAt(first - 1), std::nullopt);

    // As a saved view writes it: the file's times, and the jump between.
    std::string text;
    for (const recording::Entry& entry :
         history::SpanEntries(history, history.At(99).micros, history.At(101).micros + 1,
                              [&](std::int64_t m) { return feed.FileMicrosAt(m); })) {
        recording::AppendEntry(text, entry);
    }
    EXPECT_EQ(text,
              "2.990000,0,0,0,0,0,0,0,0\n# 3.000000 replay jumped from here to 0.500000\n"
              "0.500000,0,0,0,0,0,0,0,0\n0.510000,0,0,0,0,0,0,0,0\n");

    // The board again, arriving before the time the replay ran ahead to: after it all the same.
    feed.OnReport(report, {t0 + std::chrono::microseconds(63'000), 0});
    feed.OnReport(report, {t0 + std::chrono::microseconds(64'000), 0});
    EXPECT_GE(history.At(102).micros, history.At(101).micros);
    EXPECT_EQ(history.At(103).micros - history.At(102).micros, 1000);
    EXPECT_EQ(feed.FileMicrosAt(history.At(103).micros), std::nullopt);
    EXPECT_EQ(feed.Now(t0 + std::chrono::microseconds(64'000)), history.At(103).micros);
}

TEST(HistoryCsvTest, AStretchIsTheRowsAndMarksOfARecordingFromItsStart) {
    ReportHistory history(100);
    history.AddReport(1000000, {1, 1, 1, 1, 1, 1, 1, 1});  // before the stretch
    history.AddReport(2000000, {0, 127, 255, 3, 200, 1, 128, 254});
    history.AddMark(MarkKind::Dropped, 2500000, 2);
    history.AddReport(2500000, {9, 8, 7, 6, 5, 4, 3, 2});
    history.AddMark(MarkKind::Unplugged, 2700000);
    history.AddReport(3000000, {1, 2, 3, 4, 5, 6, 7, 8});  // at its end, not in it
    std::string text;
    for (const recording::Entry& entry : history::SpanEntries(history, 2000000, 3000000)) {
        recording::AppendEntry(text, entry);
    }
    EXPECT_EQ(text,
              "0.000000,0,127,255,3,200,1,128,254\n"
              "# 0.500000 2 reports missing here: the HID library's queue was full\n"
              "0.500000,9,8,7,6,5,4,3,2\n"
              "# 0.700000 board unplugged\n");
    EXPECT_TRUE(history::SpanEntries(history, 3000001, 4000000).empty());
}

}  // namespace
