// SPDX-License-Identifier: GPL-3.0-or-later
// The summary of a whole recording against a plain pass over every row, for one thread and
// for many with the file split anywhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "recording/file_rows.h"
#include "recording/summary_scan.h"
#include "tests/recording/recording_files.h"
#include "tests/recording/summary_files.h"

namespace recording::testing {
namespace {

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Everything the summary answers, checked against the plain pass: counts, marks, told lines,
// the envelope of every step of every level, the sums of every 4096 rows and of stretches with
// ragged ends, each row read back from the file, and the row at each row's time.
void ExpectSummaryIs(const SummaryScan& scan, const Brute& brute, const std::string& what) {
    SCOPED_TRACE(what);
    scan.Store().Read([&](const FileSummary& summary) {
        FileRows rows(scan.File().Descriptor());
        const std::uint64_t n = brute.rows.size();
        ASSERT_EQ(summary.Rows(), n);
        EXPECT_EQ(summary.Counts(), brute.counts);
        EXPECT_EQ(summary.Marks(), brute.marks);
        EXPECT_EQ(summary.ToldLines(), brute.told);
        for (std::uint64_t step = 16; step <= 65536; step *= 16) {
            for (std::uint64_t from = 0; from < n; from += step) {
                const std::uint64_t to = std::min(n, from + step);
                bool whole = false;
                ASSERT_EQ(RangeOf(summary, rows, from, to, &whole), BruteRange(brute, from, to))
                    << "step " << step << " rows " << from << " to " << to;
                ASSERT_TRUE(whole);
            }
        }
        for (std::uint64_t from = 0; from < n; from += 4096) {
            const std::uint64_t to = std::min(n, from + 4096);
            ASSERT_EQ(SumsOf(summary, rows, from, to), BruteSums(brute, from, to)) << from;
        }
        for (std::uint64_t from = 0; from < n; from += n / 7 + 1) {
            for (const std::uint64_t length : {1, 15, 17, 300, 5000}) {
                const std::uint64_t to = std::min(n, from + length);
                ASSERT_EQ(RangeOf(summary, rows, from, to), BruteRange(brute, from, to));
                ASSERT_EQ(SumsOf(summary, rows, from, to), BruteSums(brute, from, to));
            }
        }
        std::uint64_t expected = 0;
        EXPECT_TRUE(rows.Read(summary, 0, n, [&](std::uint64_t row, const Line& line) {
            ASSERT_EQ(row, expected);
            ASSERT_EQ(line.micros, brute.rows[row].micros) << row;
            ASSERT_EQ(line.offset, brute.rows[row].offset) << row;
            ASSERT_EQ(line.levels, brute.rows[row].levels) << row;
            ++expected;
        }));
        EXPECT_EQ(expected, n);
        // The row at each row's time, within the rows before the first jump.
        std::uint64_t rising = n;
        for (const FileMark& mark : brute.marks) {
            if (mark.kind == Entry::Kind::Jump) {
                rising = std::min(rising, mark.before);
                break;
            }
        }
        const auto bruteFirst = [&](std::int64_t micros) {
            std::uint64_t row = 0;
            while (row < rising && brute.rows[row].micros < micros) ++row;
            return row;
        };
        for (std::uint64_t row = 0; row < rising; row += 7) {
            for (const std::int64_t micros :
                 {brute.rows[row].micros, brute.rows[row].micros + 1, brute.rows[row].micros - 1}) {
                ASSERT_EQ(rows.FirstAtOrAfter(summary, micros, 0, rising), bruteFirst(micros))
                    << micros;
            }
        }
    });
}

struct Case {
    const char* name;
    Recipe recipe;
};

const Case kCases[] = {
    {"plain rows",
     {.rows = 5000, .seed = 3, .spikes = false, .marks = false, .bad = false, .noise = false}},
    {"spikes of one report",
     {.rows = 70000, .seed = 4, .marks = false, .bad = false, .noise = false}},
    {"marks, bad rows and noise", {.rows = 20000, .seed = 5}},
    {"CRLF and a last line cut off", {.rows = 9000, .seed = 6, .crlf = true, .cutLast = true}},
    {"a clock set back, bad to the end", {.rows = 6000, .seed = 7, .setBackAt = 3000}},
    {"a gap of two hours", {.rows = 5000, .seed = 8, .gapAt = 2500}},
    {"no rows", {.rows = 0}},
};

class SummaryCaseTest : public ::testing::TestWithParam<Case> {};

TEST_P(SummaryCaseTest, EqualsThePlainPassForAnyThreads) {
    ScratchFolder folder;
    const std::string path = folder.File("a.csv");
    WriteFile(path, MakeRecording(GetParam().recipe));
    const RecordingFile file = RecordingFile::Open(path);
    ASSERT_TRUE(file.Ok()) << file.Error();
    const Brute brute = BrutePass(file);
    for (const int threads : {1, 2, 3, 4, 8}) {
        ScanOptions options;
        options.threads = threads;
        SummaryScan scan(path, options);
        ASSERT_EQ(scan.Error(), "");
        scan.WaitComplete();
        ASSERT_TRUE(scan.Progress().complete);
        EXPECT_EQ(scan.Progress().rows, brute.rows.size());
        ExpectSummaryIs(scan, brute, std::to_string(threads) + " threads");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SummaryCaseTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
});

// Splits at every byte of a stretch that holds a mark, a comment, bad rows and a long line,
// one and two at a time, and at the ends.
TEST(SummarySplitTest, AnySplitGivesThePlainPass) {
    ScratchFolder folder;
    const std::string path = folder.File("a.csv");
    const std::string text = MakeRecording({.rows = 400, .seed = 11});
    WriteFile(path, text);
    const RecordingFile file = RecordingFile::Open(path);
    const Brute brute = BrutePass(file);
    const std::uint64_t body = file.Head().bodyOffset;
    std::vector<std::vector<std::uint64_t>> splits{
        {body}, {text.size()}, {text.size() - 1}, {body + 1, text.size() - 2}};
    for (std::uint64_t at = body; at < text.size(); at += 5) splits.push_back({at});
    for (std::uint64_t at = body; at + 500 < text.size(); at += 97) {
        splits.push_back({at, at + 41, at + 500});
    }
    for (const auto& split : splits) {
        ScanOptions options;
        options.threads = static_cast<int>(split.size()) + 1;
        options.splits = split;
        SummaryScan scan(path, options);
        scan.WaitComplete();
        ExpectSummaryIs(scan, brute, "split at " + std::to_string(split.front()));
        if (HasFailure()) return;
    }
}

// Pieces of nothing but comments between two splits, bad lines after them: each bad line told
// with its own line number.
TEST(SummarySplitTest, PiecesOfCommentsOnlyKeepTheLineNumbers) {
    ScratchFolder folder;
    const std::string path = folder.File("a.csv");
    std::string text =
        MakeRecording({.rows = 40, .seed = 13, .marks = false, .bad = false, .noise = false});
    std::vector<std::uint64_t> splits;
    for (int i = 0; i < 6; ++i) {
        splits.push_back(text.size() + 2);
        text += "# a comment, no time\n\n";
    }
    text += "1.0,2\nx,1,2,3,4,5,6,7,8\n0.000001,1,1,1,1,1,1,1,1\n";
    WriteFile(path, text);
    const RecordingFile file = RecordingFile::Open(path);
    const Brute brute = BrutePass(file);
    ASSERT_EQ(brute.told.size(), 3u);
    for (std::size_t count = 1; count <= splits.size(); ++count) {
        ScanOptions options;
        options.threads = 4;
        options.splits.assign(splits.begin(), splits.begin() + static_cast<std::ptrdiff_t>(count));
        SummaryScan scan(path, options);
        scan.WaitComplete();
        ExpectSummaryIs(scan, brute, std::to_string(count) + " splits");
    }
}

// A line of junk over 4 GiB long among the rows (a crash's hole in a sparse file, which takes
// no room on disk): the places after it lie further from the one before than 32 bits hold.
TEST(SummarySplitTest, PlacesPastAHoleOfFiveGiB) {
    ScratchFolder folder;
    const std::string path = folder.File("a.csv");
    const std::string text =
        MakeRecording({.rows = 600, .seed = 14, .marks = false, .bad = false, .noise = false});
    const std::size_t cut = text.find('\n', text.size() / 2) + 1;
    {
        std::ofstream out(path, std::ios::binary);
        out << text.substr(0, cut) << "x";
    }
    const off_t hole = off_t{5} << 30;
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut) + 1 + hole), 0);
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << "\n" << text.substr(cut);
    }
    const RecordingFile file = RecordingFile::Open(path);
    const Brute brute = BrutePass(file);
    ASSERT_EQ(brute.counts.badLines, 1u);  // the long line
    for (const int threads : {1, 3}) {
        ScanOptions options;
        options.threads = threads;
        SummaryScan scan(path, options);
        scan.WaitComplete();
        ExpectSummaryIs(scan, brute, std::to_string(threads) + " threads");
    }
}

// A split inside the bad rows of a clock set back: the state guessed from just before the
// split is wrong (no good row there), and the piece is read again from the true one.
TEST(SummarySplitTest, AWrongGuessIsReadAgain) {
    ScratchFolder folder;
    const std::string path = folder.File("a.csv");
    const std::string text = MakeRecording(
        {.rows = 3000, .seed = 12, .marks = false, .bad = false, .noise = false, .setBackAt = 500});
    WriteFile(path, text);
    const RecordingFile file = RecordingFile::Open(path);
    const Brute brute = BrutePass(file);
    ASSERT_EQ(brute.rows.size(), 500u);
    ScanOptions options;
    options.threads = 3;
    options.splits = {text.size() / 2, text.size() * 3 / 4};
    SummaryScan scan(path, options);
    scan.WaitComplete();
    EXPECT_EQ(scan.Redone(), 2);
    ExpectSummaryIs(scan, brute, "set back");
}

}  // namespace
}  // namespace recording::testing
