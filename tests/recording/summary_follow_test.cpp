// SPDX-License-Identifier: GPL-3.0-or-later
// The summary's scan over a file that changes while it is viewed, and its stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "recording/file_rows.h"
#include "recording/summary_scan.h"
#include "tests/recording/recording_files.h"
#include "tests/recording/summary_files.h"

namespace recording::testing {
namespace {

using namespace std::chrono_literals;

void Append(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

// Waits up to 5 s for `done(progress)`.
template <typename Done>
bool WaitFor(const SummaryScan& scan, Done&& done) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
        if (done(scan.Progress())) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// The rows of `text` after its head, each ending in '\n', from row `from` to `to`.
std::string RowsOf(const std::string& text, std::size_t from, std::size_t to) {
    std::size_t at = text.find(std::string(kColumnHeader)) + kColumnHeader.size() + 1;
    std::string out;
    std::size_t row = 0;
    while (at < text.size() && row < to) {
        const std::size_t end = text.find('\n', at) + 1;
        if (row >= from) out += text.substr(at, end - at);
        ++row;
        at = end;
    }
    return out;
}

// Grown in steps, the last one cut mid-row and finished later, then the file renamed (as the
// logger finishes its .partial): rows are summarised as the lines after them come, the
// half-written row never as a bad line, and at the rename the rest is read to the end; the
// summary is then the one the finished file gives.
TEST(SummaryFollowTest, RowsComeAsTheFileGrows) {
    ScratchFolder folder;
    const std::string path = folder.File("day.csv.partial");
    const std::string whole =
        MakeRecording({.rows = 3000, .seed = 21, .bad = false, .noise = false});
    const std::string head =
        whole.substr(0, whole.find(std::string(kColumnHeader)) + kColumnHeader.size() + 1);
    Append(path, head + RowsOf(whole, 0, 1000));
    ScanOptions options;
    options.follow = true;
    options.threads = 2;
    options.pollMillis = 10;
    SummaryScan scan(path, options);
    ASSERT_EQ(scan.Error(), "");
    scan.WaitComplete();
    EXPECT_TRUE(scan.Progress().following);
    EXPECT_FALSE(scan.Progress().complete);
    const std::uint64_t first = scan.Progress().rows;
    // The rows whose look-ahead is not yet written wait.
    EXPECT_LT(first, 1000u);
    EXPECT_GT(first, 1000u - 100);

    std::string rest = RowsOf(whole, 1000, 3000);
    const std::size_t cut = rest.find('\n', rest.size() / 2) + 5;  // inside a row
    Append(path, rest.substr(0, cut));
    EXPECT_TRUE(WaitFor(scan, [&](const ScanProgress& p) { return p.rows > 1900; }));
    EXPECT_EQ(scan.Store().Read([](const FileSummary& s) { return s.Counts().badLines; }), 0u);
    Append(path, rest.substr(cut));
    const std::string done = folder.File("day.csv");
    ASSERT_EQ(std::rename(path.c_str(), done.c_str()), 0);
    EXPECT_TRUE(WaitFor(scan, [](const ScanProgress& p) { return p.complete; }));
    EXPECT_EQ(scan.Progress().change, ScanProgress::Change::Gone);
    EXPECT_FALSE(scan.Progress().following);

    const RecordingFile file = RecordingFile::Open(done);
    const Brute brute = BrutePass(file);
    scan.Store().Read([&](const FileSummary& summary) {
        EXPECT_EQ(summary.Counts(), brute.counts);
        EXPECT_EQ(summary.Marks(), brute.marks);
        FileRows rows(scan.File().Descriptor());
        for (std::uint64_t from = 0; from < brute.rows.size(); from += 16) {
            const std::uint64_t to = std::min<std::uint64_t>(from + 16, brute.rows.size());
            ASSERT_EQ(RangeOf(summary, rows, from, to), BruteRange(brute, from, to)) << from;
        }
    });
}

struct ChangeCase {
    const char* name;
    bool follow;
    bool replace;  // another file put at the name, else the file cut short
    ScanProgress::Change said;
};

class SummaryChangeTest : public ::testing::TestWithParam<ChangeCase> {};

// Cut short or replaced while viewed, followed or not: said, and the summary kept.
TEST_P(SummaryChangeTest, IsNoticed) {
    const ChangeCase& c = GetParam();
    ScratchFolder folder;
    const std::string path = folder.File("a.csv");
    const std::string text = MakeRecording({.rows = 2000, .seed = 22});
    Append(path, text);
    ScanOptions options;
    options.follow = c.follow;
    options.pollMillis = 10;
    SummaryScan scan(path, options);
    scan.WaitComplete();
    const std::uint64_t rows = scan.Progress().rows;
    ASSERT_GT(rows, 1000u);
    if (c.replace) {
        const std::string other = folder.File("b.csv");
        Append(other, text);
        ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    } else {
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(text.size() / 2)), 0);
    }
    EXPECT_TRUE(WaitFor(scan, [&](const ScanProgress& p) { return p.change == c.said; }));
    // Followed, the name's new file is another: the rest of the one viewed is read to its end.
    if (c.follow && c.replace) {
        EXPECT_GT(scan.Progress().rows, rows);
    } else {
        EXPECT_EQ(scan.Progress().rows, rows);
    }
    EXPECT_FALSE(scan.Progress().following);
    if (!c.replace) {
        // The rows the file no longer holds are not made up.
        scan.Store().Read([&](const FileSummary& summary) {
            FileRows fileRows(scan.File().Descriptor());
            EXPECT_FALSE(fileRows.Read(summary, rows - 20, rows, [](auto, const auto&) {}));
        });
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SummaryChangeTest,
    ::testing::Values(ChangeCase{"cut_short", false, false, ScanProgress::Change::CutShort},
                      ChangeCase{"cut_short_followed", true, false, ScanProgress::Change::CutShort},
                      ChangeCase{"replaced", false, true, ScanProgress::Change::Replaced},
                      ChangeCase{"replaced_followed", true, true, ScanProgress::Change::Replaced}),
    [](const auto& info) { return std::string(info.param.name); });

// Stopped while its one piece is read: it returns well before a whole read would have (the
// same file read whole in the same run is the measure), with the summary incomplete.
TEST(SummaryStopTest, StopsPromptly) {
    ScratchFolder folder;
    const std::string path = folder.File("big.csv");
    const std::string text =
        MakeRecording({.rows = 20000, .seed = 23, .marks = false, .bad = false, .noise = false});
    const std::string part = RowsOf(text, 0, 20000);
    Append(path, text);
    std::string body;
    for (int i = 0; i < 40; ++i) body += part;  // times repeat: bad rows, read all the same
    Append(path, body);
    ScanOptions options;
    options.threads = 1;
    options.piecesPerThread = 1;
    const auto wholeStart = std::chrono::steady_clock::now();
    {
        SummaryScan whole(path, options);
        whole.WaitComplete();
        ASSERT_TRUE(whole.Progress().complete);
    }
    const auto wholeTook = std::chrono::steady_clock::now() - wholeStart;
    SummaryScan scan(path, options);
    std::this_thread::sleep_for(wholeTook / 10);
    const auto start = std::chrono::steady_clock::now();
    scan.Stop();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(scan.Progress().complete);
    EXPECT_EQ(scan.Progress().bytesRead, 0u);
    EXPECT_LT(took, wholeTook / 4)
        << "a whole read took " << std::chrono::duration<double>(wholeTook).count() << " s";
}

}  // namespace
}  // namespace recording::testing
