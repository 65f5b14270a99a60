// SPDX-License-Identifier: GPL-3.0-or-later
// A recording on disk as a report source, against the same rows and marks in the history: the
// rows one by one and in pieces, the searches, ranges and sums, the marks, a frame's columns and
// what the held view draws from them.
#include "file_view/file_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "history/report_history.h"
#include "lookback/span_traces.h"
#include "tests/recording/recording_files.h"
#include "tests/recording/summary_files.h"

namespace {

using file_view::FileSource;
using recording::testing::Brute;
using recording::testing::Recipe;

struct Fixture {
    explicit Fixture(const Recipe& recipe, int threads = 3) {
        path = folder.File("a.csv");
        std::ofstream(path, std::ios::binary) << recording::testing::MakeRecording(recipe);
        const recording::RecordingFile file = recording::RecordingFile::Open(path);
        brute = recording::testing::BrutePass(file);
        source = std::make_unique<FileSource>(path, file_view::Options{false, threads}, nullptr);
        source->WaitComplete();
        // The history of the same rows and marks (no jumps in these files: the same times).
        for (const recording::FileMark& mark : brute.marks) marksAt.push_back(mark.before);
        std::size_t m = 0;
        for (std::size_t i = 0; i <= brute.rows.size(); ++i) {
            for (; m < brute.marks.size() && brute.marks[m].before == i; ++m) {
                const recording::FileMark& mark = brute.marks[m];
                if (mark.kind != recording::Entry::Kind::Trigger) {
                    history.AddMark(mark.kind, mark.micros, mark.count, mark.interval);
                }
            }
            if (i < brute.rows.size())
                history.AddReport(brute.rows[i].micros, brute.rows[i].levels);
        }
    }
    recording::testing::ScratchFolder folder;
    std::string path;
    Brute brute;
    std::unique_ptr<FileSource> source;
    history::ReportHistory history{1 << 20};
    std::vector<std::uint64_t> marksAt;
};

const Recipe kNoJumps{.rows = 60000, .seed = 31, .marks = true, .jumps = false};

std::vector<history::Mark> MarksOf(const history::ReportSource& source, std::uint64_t from,
                                   std::uint64_t to) {
    std::vector<history::Mark> marks;
    source.VisitMarks(from, to, [&](const history::Mark& mark) { marks.push_back(mark); });
    return marks;
}

bool Same(const history::Mark& a, const history::Mark& b) {
    return a.kind == b.kind && a.micros == b.micros && a.count == b.count &&
           a.interval == b.interval && a.before == b.before;
}

TEST(FileSourceTest, AnswersAsTheHistoryOfTheSameRows) {
    // Without jumps in the file: the history holds the same rows at the same times.
    Recipe recipe = kNoJumps;
    Fixture f(recipe);
    const FileSource& file = *f.source;
    const history::ReportHistory& history = f.history;
    ASSERT_EQ(file.Error(), "");
    ASSERT_TRUE(file.Progress().complete);
    ASSERT_EQ(file.End(), history.End());
    ASSERT_EQ(file.End(), f.brute.rows.size());
    // Rows one by one, from the far end back (the blocks read out of order), and in pieces.
    for (std::uint64_t seq = file.End(); seq-- > 0;) {
        const history::Report r = file.ReportAt(seq);
        ASSERT_EQ(r.micros, history.At(seq).micros) << seq;
        ASSERT_EQ(r.levels, history.At(seq).levels) << seq;
    }
    std::vector<history::Report> buffer;
    for (std::uint64_t seq = 5; seq < file.End();) {
        const auto piece = file.Piece(seq, file.End(), buffer);
        ASSERT_FALSE(piece.empty());
        for (const history::Report& r : piece) {
            ASSERT_EQ(r.levels, history.At(seq).levels) << seq;
            ++seq;
        }
    }
    for (std::uint64_t seq = 0; seq < file.End(); seq += 97) {
        for (const std::int64_t t :
             {history.At(seq).micros, history.At(seq).micros + 1, history.At(seq).micros - 1}) {
            ASSERT_EQ(file.FirstAtOrAfter(t), history.FirstAtOrAfter(t)) << t;
        }
    }
    EXPECT_EQ(file.FirstAtOrAfter(INT64_MIN), 0u);
    EXPECT_EQ(file.FirstAtOrAfter(INT64_MAX), file.End());
    struct Stretch {
        std::uint64_t from, to;
    };
    for (const Stretch s : {Stretch{0, file.End()}, Stretch{3, 4}, Stretch{17, 4113},
                            Stretch{4096, 8192}, Stretch{12345, 54321}, Stretch{100, 116}}) {
        const history::Envelope a = file.Range(s.from, s.to);
        const history::Envelope b = history.Range(s.from, s.to);
        EXPECT_EQ(a.min, b.min) << s.from << " to " << s.to;
        EXPECT_EQ(a.max, b.max) << s.from << " to " << s.to;
        EXPECT_EQ(file.RangeSums(s.from, s.to).sum, history.RangeSums(s.from, s.to).sum);
        EXPECT_EQ(file.RangeSums(s.from, s.to).squares, history.RangeSums(s.from, s.to).squares);
    }
    // The marks, but the trigger lines, which break no trace and are told apart.
    const auto fileMarks = MarksOf(file, 0, file.End());
    const auto historyMarks = MarksOf(history, 0, history.End());
    ASSERT_EQ(fileMarks.size(), historyMarks.size());
    for (std::size_t i = 0; i < fileMarks.size(); ++i)
        EXPECT_TRUE(Same(fileMarks[i], historyMarks[i])) << i;
    for (std::uint64_t seq = 0; seq <= file.End(); ++seq) {
        ASSERT_EQ(file.MarkBefore(seq), history.MarkBefore(seq)) << seq;
    }
    std::size_t triggers = 0;
    file.VisitTriggerLines(0, file.End(), [&](const file_view::TriggerLine& line) {
        EXPECT_EQ(line.channel, 2);
        EXPECT_TRUE(line.rising);
        EXPECT_EQ(line.milliLevel, 127500);
        ++triggers;
    });
    EXPECT_EQ(triggers, file.Counts().triggers);
    EXPECT_GT(triggers, 0u);
}

// A frame's columns over views from a few reports a column (row by row, as the history) to the
// whole file (bounds on the summary's places): each column's envelope, first and last are its
// own rows', the columns follow one another, and no bound is more than a step off the exact.
TEST(FileSourceTest, ColumnsAtEveryZoom) {
    Fixture f(kNoJumps);
    const FileSource& file = *f.source;
    const history::ReportHistory& history = f.history;
    const std::int64_t first = history.At(0).micros;
    const std::int64_t last = history.At(history.End() - 1).micros;
    for (const std::int64_t span : std::initializer_list<std::int64_t>{
             500'000, 30'000'000, 33'000'000, 40'000'000, last - first + 1}) {
        for (const std::int64_t right : {first + span, (first + last + span) / 2, last + 1}) {
            SCOPED_TRACE("span " + std::to_string(span) + " right " + std::to_string(right));
            std::vector<std::int64_t> starts(501);
            for (int c = 0; c <= 500; ++c) starts[c] = right - span + span * c / 500;
            std::vector<history::Column> got(500), exact(500);
            file.Columns(starts, got);
            history.Columns(starts, exact);
            const bool rowByRow = exact.back().to - exact.front().from <= FileSource::kExactRows;
            ASSERT_EQ(got.front().from, exact.front().from);
            ASSERT_EQ(got.back().to, exact.back().to);
            for (std::size_t c = 0; c < 500; ++c) {
                const history::Column& g = got[c];
                if (c > 0) {
                    ASSERT_EQ(g.from, got[c - 1].to);
                }
                ASSERT_LE(g.from, g.to);
                const std::uint64_t off =
                    g.from > exact[c].from ? g.from - exact[c].from : exact[c].from - g.from;
                ASSERT_LE(off, rowByRow ? 0u : 15u) << c;
                if (g.from == g.to) continue;
                const history::Envelope e = history.Range(g.from, g.to);
                ASSERT_EQ(g.envelope.min, e.min) << c;
                ASSERT_EQ(g.envelope.max, e.max) << c;
                ASSERT_EQ(g.first, history.At(g.from).levels) << c;
                ASSERT_EQ(g.last, history.At(g.to - 1).levels) << c;
                ASSERT_EQ(g.markBefore, history.MarkBefore(g.from)) << c;
            }
        }
    }
}

// What the held view draws from the file: every spike of one report at every zoom, and the same
// segments and gaps as from the history where the view is read row by row.
TEST(FileSourceTest, TheHeldViewDrawsTheSame) {
    Fixture f({.rows = 50000,
               .seed = 32,
               .spikes = true,
               .marks = true,
               .jumps = false,
               .bad = false,
               .noise = false});
    const FileSource& file = *f.source;
    const history::ReportHistory& history = f.history;
    const std::int64_t first = history.At(0).micros;
    const std::int64_t last = history.At(history.End() - 1).micros;
    for (const std::int64_t span :
         std::initializer_list<std::int64_t>{2'000'000, 20'000'000, last - first + 1}) {
        for (std::int64_t right = first + span; right <= last + span; right += span / 2) {
            const lookback::ViewSpan view{right, span};
            lookback::SpanTraces a;
            lookback::SpanTraces b;
            lookback::TraceSpan(file, view, a);
            lookback::TraceSpan(history, view, b);
            if (b.to - b.from <= FileSource::kExactRows) {
                EXPECT_EQ(a.segments, b.segments) << view;
                EXPECT_EQ(a.gaps, b.gaps) << view;
                continue;
            }
            // Each channel's highest and lowest point drawn is the history's.
            for (int k = 0; k < acquisition::kChannels; ++k) {
                std::int16_t lowA = INT16_MAX, lowB = INT16_MAX, highA = 0, highB = 0;
                for (const auto& s : a.segments[k]) {
                    lowA = std::min({lowA, s.y1, s.y2});
                    highA = std::max({highA, s.y1, s.y2});
                }
                for (const auto& s : b.segments[k]) {
                    lowB = std::min({lowB, s.y1, s.y2});
                    highB = std::max({highB, s.y1, s.y2});
                }
                EXPECT_EQ(lowA, lowB) << view << " channel " << k;
                EXPECT_EQ(highA, highB) << view << " channel " << k;
            }
        }
    }
}

// A recording of a replay that was seeked: its rows go back in the file's time after each jump,
// and the source lays each stretch after the one before, so that times only rise; within a
// stretch they keep the file's differences, and FileMicros gives the file's time back.
TEST(FileSourceTest, JumpsAreLaidOneAfterAnother) {
    Fixture f(
        {.rows = 20000, .seed = 33, .spikes = false, .marks = true, .bad = false, .noise = false});
    const FileSource& file = *f.source;
    ASSERT_GT(file.Counts().jumps, 1u);
    std::int64_t previous = INT64_MIN;
    for (std::uint64_t seq = 0; seq < file.End(); ++seq) {
        const history::Report r = file.ReportAt(seq);
        ASSERT_GE(r.micros, previous) << seq;
        previous = r.micros;
        ASSERT_EQ(file.FileMicros(r.micros), f.brute.rows[seq].micros)
            << seq << " laid " << r.micros << " first " << file.FirstAtOrAfter(r.micros);
        ASSERT_EQ(file.FirstAtOrAfter(r.micros) <= seq, true);
        if (seq > 0 && !file.MarkBefore(seq)) {
            ASSERT_EQ(r.micros - file.ReportAt(seq - 1).micros,
                      f.brute.rows[seq].micros - f.brute.rows[seq - 1].micros);
        }
    }
}

// A file followed as it grows: `changed` says there is more, and the rows come in at Take(),
// not before, with Revision() moved.
TEST(FileSourceTest, AFollowedFileGrowsAtTake) {
    recording::testing::ScratchFolder folder;
    const std::string path = folder.File("day.csv.partial");
    const std::string whole = recording::testing::MakeRecording(
        {.rows = 2000, .seed = 34, .marks = false, .bad = false, .noise = false});
    const std::size_t half = whole.find('\n', whole.size() / 2) + 1;
    std::ofstream(path, std::ios::binary) << whole.substr(0, half);
    std::atomic<int> changed{0};
    FileSource file(path, file_view::Options{true, 2}, [&] { ++changed; });
    file.WaitComplete();
    ASSERT_TRUE(file.Progress().following);
    const std::uint64_t rows = file.End();
    const std::uint64_t revision = file.Revision();
    ASSERT_GT(rows, 800u);
    std::ofstream(path, std::ios::binary | std::ios::app) << whole.substr(half);
    // A `changed` may come before the growth is seen: the call for the first read's progress
    // can still be on its way when WaitComplete returns, and a poll may catch the append half
    // written. So each one is taken in turn until the rows are in, or 5 s have gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::uint64_t taken = rows;
    int seen = 0;
    while (file.End() <= rows + 800 && std::chrono::steady_clock::now() < deadline) {
        if (changed.load() == seen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        seen = changed.load();
        ASSERT_EQ(file.End(), taken);  // nothing moves until taken
        file.Take();
        taken = file.End();
    }
    ASSERT_GT(file.End(), rows + 800);
    EXPECT_NE(file.Revision(), revision);
    const history::Report last = file.ReportAt(file.End() - 1);
    EXPECT_GT(last.micros, file.ReportAt(rows - 1).micros);
}

}  // namespace
