// SPDX-License-Identifier: GPL-3.0-or-later
// `pelidron --measure`: the built program on a recording made here with the recorder's own
// lines, over the whole of it and over stretches, against the figures the window's code gives
// for the same rows (the history's scan and the rows' stream), and with --spectrum the peaks
// the window's spectrum gives; then its refusals, each one line with status 2.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "measure/recording_periodogram.h"
#include "measure/statistics.h"
#include "measure/statistics_csv.h"
#include "recording/csv_format.h"
#include "tests/recording/recording_files.h"
#include "tools/board/waveform.h"

namespace {

using recording::Entry;

// What one run leaves behind: its exit status and whatever the command line let through to the
// pipe. The status stays -1 unless the program exits by itself, so a failed start or a death by
// signal matches neither the 0 nor the 2 the tests expect.
struct Outcome {
    int status = -1;
    std::string out;
};

// popen hands the line to a shell, so callers quote paths and choose with redirections which
// stream is captured: the pipe carries only the command's standard output.
Outcome RunProgram(const std::string& arguments) {
    Outcome outcome;
    FILE* pipe = ::popen((std::string(PELIDRON_PROGRAM) + " " + arguments).c_str(), "r");
    if (!pipe) return outcome;
    char buffer[4096];
    // Read to the end before pclose: a program still writing could otherwise block on a full pipe
    // or be ended by its closing. A read of 0 bytes ends the loop.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        outcome.out.append(buffer, n);
    }
    // pclose gives a wait status, not an exit code, hence the macros.
    const int raw = ::pclose(pipe);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return outcome;
}

// 4 s at 1000 reports a second: A a 10 Hz sine, B a 5 Hz square in mA, C flat; 3 reports
// missing at 1.5 s, a possible loss at 3.0005 s, unplugged after the last row.
std::vector<Entry> Entries() {
    // The seed is fixed, so each call yields the same rows and a test may call this again instead
    // of passing the entries on.
    std::vector<Entry> entries;
    std::mt19937 random(3);
    for (int i = 0; i < 4000; ++i) {
        const std::int64_t micros = i * 1000;
        if (i == 1500) {
            Entry mark;
            mark.kind = Entry::Kind::Dropped;
            // Half a step before the row, so the mark falls strictly between two rows: 1.4995 s
            // lies after the row at 1.499 s and before the one at 1.5 s.
            mark.micros = micros - 500;
            mark.count = 3;
            entries.push_back(mark);
        }
        if (i == 3001) {
            Entry mark;
            mark.kind = Entry::Kind::Silence;
            mark.micros = micros - 500;
            mark.count = 250000;
            mark.interval = 1000;
            entries.push_back(mark);
        }
        Entry row;
        row.micros = micros;
        const double t = static_cast<double>(micros) / 1e6;
        row.levels[0] = board::LevelAt({board::WaveKind::Sine, 0.1}, t, random);
        // The period of 0.2 s makes the 5 Hz. Halved and raised by 20, even a level of 255 comes
        // to 147 and still fits a byte.
        row.levels[1] = board::LevelAt({board::WaveKind::Square, 0.2}, t, random) / 2 + 20;
        row.levels[2] = 77;
        entries.push_back(row);
    }
    Entry unplugged;
    unplugged.kind = Entry::Kind::Unplugged;
    // The last row is at 3.999 s, so this mark has rows before it and none after, the case the
    // stretches below must tell apart.
    unplugged.micros = 4000100;
    entries.push_back(unplugged);
    return entries;
}

// Only B differs from the defaults. The tests write these channels into the file's header and also
// give them to the window's code, so B's figures agree only if the program takes its calibration
// from the file.
calibration::Channels Calibration() {
    calibration::Channels channels = calibration::kDefaultChannels;
    channels[1] = {0.5, -10.0, "mA"};
    return channels;
}

// Header and rows come from the recording code's own formatters, so the program is fed the format
// as that code writes it, not a copy of it kept here.
std::string RecordingText(const std::vector<Entry>& entries) {
    recording::RecordingHeader header{"pelidron",
                                      "1.0.0",
                                      0x1784,
                                      0x07D8,
                                      "2027-01-02T10:00:00.000+01:00",
                                      calibration::CommentTexts(Calibration())};
    std::string text = recording::FormatHeader(header);
    for (const Entry& e : entries) recording::AppendEntry(text, e);
    return text;
}

TEST(MeasureCommand, PrintsTheFiguresTheWindowsCodeGives) {
    const recording::testing::ScratchFolder folder;
    const std::vector<Entry> entries = Entries();
    const std::string path = folder.File("signal.csv");
    std::ofstream(path) << RecordingText(entries);

    // Rows lie 1 ms apart and both ends count: 0.2 to 1.2 s takes rows 200 to 1200, 1001 of them.
    // An end that is not given is held here as -1e9 or 1e9, beyond any row.
    struct Case {
        std::string stretch;  // the arguments after the file
        double from, to;      // seconds, both included
        std::uint64_t reports;
        const char* flags;
    };
    const Case cases[] = {
        {"", -1e9, 1e9, 4000, "unplugged; 3 reports missing; possible loss"},
        {" --from 0.2 --to 1.2", 0.2, 1.2, 1001, ""},
        {" --from 1 --to 2", 1.0, 2.0, 1001, "3 reports missing"},
        {" --to 1.4995", -1e9, 1.4995, 1500, ""},
        {" --from 2.5", 2.5, 1e9, 1500, "unplugged; possible loss"},
        {" --from 2.5 --to 3.5", 2.5, 3.5, 1001, "possible loss"},
        {" --from 5", 5.0, 1e9, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stretch);
        // Standard error is dropped, so the output compared below is the CSV alone.
        const Outcome run = RunProgram("--measure '" + path + "'" + c.stretch + " 2>/dev/null");
        EXPECT_EQ(run.status, 0);
        // The same rows and the marks between them (or after the last with no row after
        // them), through the window's code.
        const auto isRow = [](const Entry& e) { return e.kind == Entry::Kind::Report; };
        const auto within = [&](const Entry& e) {
            // Dividing whole microseconds by 1e6 gives the double nearest the decimal, the same
            // one the literal 1.2 gives, so the row at 1200000 compares equal to the bound and is
            // kept.
            const double t = static_cast<double>(e.micros) / 1e6;
            return isRow(e) && t >= c.from && t <= c.to;
        };
        // Searching backwards finds the last row inside; the entries from rbegin up to it are
        // those that follow it in the file. With no row inside, rowAfterLast is false.
        const auto last = std::find_if(entries.rbegin(), entries.rend(), within);
        const bool rowAfterLast =
            last != entries.rend() && std::any_of(entries.rbegin(), last, isRow);
        std::vector<Entry> inside;
        history::ReportHistory history;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (isRow(e) && !within(e)) continue;
            if (!isRow(e)) {
                const auto after = entries.begin() + static_cast<std::ptrdiff_t>(i);
                const bool rowBefore = std::any_of(entries.begin(), after, within);
                const bool rowAfter = std::any_of(after, entries.end(), within);
                // A mark needs a row inside before it, and after it either a row inside or no
                // further row in the whole file. With --to 1.4995 the missing reports' mark is
                // left out, as row 1500 follows outside; with --from 2.5 the unplugging stays, as
                // nothing follows row 3999.
                if (!rowBefore || !(rowAfter || !rowAfterLast)) continue;
            }
            inside.push_back(e);
            if (isRow(e)) {
                history.AddReport(e.micros, e.levels);
            } else {
                history.AddMark(e.kind, e.micros, e.count, e.interval);
            }
        }
        // The source replays the kept entries in file order from the start on every call.
        const measure::Measurement rows = measure::MeasureEntries(
            [&](const measure::EntryCallback& fn) {
                for (const Entry& e : inside) fn(e);
            },
            Calibration());
        EXPECT_EQ(run.out, measure::CsvText(rows));
        EXPECT_EQ(rows.reports, c.reports);
        EXPECT_EQ(measure::Describe(rows.flags), c.flags);
        // The history holds only the kept entries, so its whole span is the stretch, and its scan
        // must find the same levels as the stream.
        const measure::Measurement held =
            measure::Measure(history, measure::Span::Whole(), Calibration());
        EXPECT_EQ(held.levels, rows.levels);
        // Passes over only the empty stretch. The shortest of the others spans 1 s, ten periods of
        // A and five of B.
        if (c.reports >= 1000) {
            ASSERT_TRUE(rows.channels[0].hertz && rows.channels[1].hertz);
            EXPECT_NEAR(*rows.channels[0].hertz, 10.0, 0.01);
            EXPECT_NEAR(*rows.channels[1].hertz, 5.0, 0.005);
            EXPECT_NEAR(*rows.channels[1].dutyPercent, 50.0, 0.5);
            EXPECT_EQ(rows.channels[1].unit, "mA");
            // C never leaves level 77, so it has no period and no frequency to give.
            EXPECT_FALSE(rows.channels[2].hertz);
        }
    }
}

TEST(MeasureCommand, SpectrumPeaksBesideTheFigures) {
    const recording::testing::ScratchFolder folder;
    const std::vector<Entry> entries = Entries();
    const std::string path = folder.File("signal.csv");
    std::ofstream(path) << RecordingText(entries);
    const Outcome run = RunProgram("--measure '" + path + "' --spectrum 512 2>/dev/null");
    EXPECT_EQ(run.status, 0);
    // The whole file: its rows and every mark, through the window's code.
    const measure::EntrySource all = [&](const measure::EntryCallback& fn) {
        for (const Entry& e : entries) fn(e);
    };
    const measure::Measurement figures = measure::MeasureEntries(all, Calibration());
    const measure::ExtraColumns peaks = measure::RecordingSpectrumColumns(all, Calibration(), 512);
    // Stops here on an error, before the rows are read.
    ASSERT_EQ(peaks.error, "");
    // Each line is the plain figures' row with the spectrum's columns joined on, under a header
    // joined the same way.
    std::string expected = measure::CsvHeader() + "," + measure::SpectrumCsvHeader() + "\n";
    for (int c = 0; c < 8; ++c) {
        expected +=
            measure::CsvRow(figures, c) + "," + peaks.rows[static_cast<std::size_t>(c)] + "\n";
    }
    EXPECT_EQ(run.out, expected);
    // A's 10 Hz sine and B's 5 Hz square first, in bins of 1.95 Hz (9.77 and 5.86 Hz shown to
    // the hertz); the marks between the rows flag the grid.
    const std::string a = peaks.rows[0];
    // The text before the first peak: 1000 / 512 is 1.953125 Hz a bin, printed with six digits.
    // The file has three marks but the grid counts two, since the unplugging after the last row
    // parts no reports.
    EXPECT_EQ(a.substr(0, a.find(",10,")), "512,1000,1.95312,Hz,uneven: 2 marks") << a;
    EXPECT_EQ(peaks.rows[1].find("512,1000,1.95312,Hz,uneven: 2 marks,6,"), 0u) << peaks.rows[1];
    EXPECT_NE(peaks.rows[1].find(",Hz,dB re 1 mA"), std::string::npos) << peaks.rows[1];
}

TEST(MeasureCommand, BadArgumentsAndFilesAreOneLineWithStatus2) {
    const recording::testing::ScratchFolder folder;
    // A valid recording, so that a refusal in the cases using it comes from the other arguments or
    // from its 4000 rows being too few.
    const std::string good = folder.File("good.csv");
    std::ofstream(good) << RecordingText(Entries());
    const std::string other = folder.File("other.txt");
    std::ofstream(other) << "not a recording\n";
    // Each text is only a part of the line expected. The sizes refused include 100, no power of
    // two, and 131072, the next power above the largest allowed; from 3 s on only rows 3000 to
    // 3999 remain, too few for 2048.
    const struct {
        std::string arguments;
        const char* says;
    } cases[] = {
        {"--measure", "Missing value after '--measure'"},
        {"--measure ''", "--measure needs a recording"},
        {"--from 1", "--from goes with --measure FILE"},
        {"--to 1", "--to goes with --measure FILE"},
        {"--measure " + good + " --from x",
         "--from takes a time in seconds from -1e9 to 1e9, not 'x'"},
        {"--measure " + good + " --to 2e9", "--to takes a time in seconds"},
        {"--measure " + good + " --to nan", "--to takes a time in seconds"},
        {"--measure " + good + " --from 3 --to 2", "--from 3 is later than --to 2"},
        {"--measure " + good + " --from 1 --from 2", "--from is given more than once"},
        {"--measure " + good + " --record x.csv", "--measure opens no window"},
        {"--measure " + good + " --export-sr " + good + " x.sr", "--measure opens no window"},
        {"--measure " + good + " --events " + good + " --trigger A,rising,2.5",
         "--measure opens no window"},
        {"--measure " + good + " extra", "unexpected argument 'extra'"},
        {"--spectrum 512", "--spectrum goes with --measure FILE"},
        {"--measure " + good + " --spectrum 100",
         "--spectrum N: N must be a power of two from 64 to 65536, not '100'"},
        {"--measure " + good + " --spectrum 131072", "not '131072'"},
        {"--measure " + good + " --spectrum x", "not 'x'"},
        {"--measure " + good + " --spectrum -64", "not '-64'"},
        {"--measure " + good + " --spectrum 64 --spectrum 128",
         "--spectrum is given more than once"},
        {"--measure " + good + " --spectrum 8192",
         "the span holds 4000 reports, fewer than the 8192 points of N"},
        {"--measure " + good + " --from 3 --spectrum 2048",
         "the span holds 1000 reports, fewer than the 2048 points of N"},
        {"--measure " + folder.File("missing.csv"), "cannot measure "},
        {"--measure " + other, "cannot measure "},
        {"--measure " + folder.Path().string(), "cannot measure "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The order matters: standard error is first pointed at the pipe, then standard output
        // alone is sent away, so only the messages are captured.
        const Outcome run = RunProgram(c.arguments + " 2>&1 >/dev/null");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        // Counting newlines holds the refusal to a single, finished line, with no usage text after
        // it.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    }
}

}  // namespace
