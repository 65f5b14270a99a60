// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings for the summary's tests, made from a seed, and the summary a plain pass over every
// row makes: every line read with one recording::RecordingReader from the start, every level of
// every row looked at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "recording/csv_format.h"
#include "recording/file_summary.h"
#include "recording/recording_reader.h"

namespace recording::testing {

struct Recipe {
    int rows = 2000;
    std::uint32_t seed = 1;
    bool spikes = true;    // now and then one row of 255 or 0 among levels of 100 to 140
    bool marks = true;     // unplug/plug, reports missing, a silence, a trigger
    bool jumps = true;     // with marks: now and then a replay's jump back to 0.5 s
    bool bad = true;       // rows of the wrong shape, a row back in time, a wild row ahead
    bool noise = true;     // empty lines, comments without a time, a line over 4096 bytes
    bool crlf = false;     // every line ends in CR LF
    bool cutLast = false;  // the last line has no line end
    int setBackAt = -1;    // from this row on the clock is set back by 1000 s (all bad after)
    int gapAt = -1;        // before this row no report came for two hours
};

inline std::string MakeRecording(const Recipe& recipe) {
    std::mt19937 random(recipe.seed);
    const std::string end = recipe.crlf ? "\r\n" : "\n";
    std::string text = "# pelidron 1.0.0" + end + "# board: USB 1784:07d8" + end +
                       "# started: 2026-12-22T07:01:02+01:00" + end + std::string(kColumnHeader) +
                       end;
    std::int64_t micros = 1000;
    for (int i = 0; i < recipe.rows; ++i) {
        const unsigned pick = random() % 1000;
        std::string line;
        if (recipe.marks && pick < 6) {
            static const char* const kMarks[] = {
                "board unplugged",
                "board plugged in",
                "3 reports missing here: the HID library's queue was full",
                "no report for 812.500 ms, the stream's interval is 1.000 ms: a possible loss",
                "trigger on C rising through 127.500",
                "1 report missing here: read from the board, not yet by the program, when reading "
                "ended"};
            AppendComment(line, micros, kMarks[pick]);
            line.pop_back();
            text += line + end;
            line.clear();
        } else if (recipe.marks && recipe.jumps && pick == 6) {
            AppendComment(line, micros, std::string(kJumpedTo) + "0.500000");
            line.pop_back();
            text += line + end;
            line.clear();
            micros = 500000;
        }
        if (recipe.bad && pick >= 990) {
            switch (pick % 4) {
                case 0:
                    text += "1.0,2,3" + end;
                    break;
                case 1:
                    text += "x,1,2,3,4,5,6,7,8" + end;
                    break;
                case 2:
                    line.clear();
                    AppendRow(line, micros - 100, {1, 2, 3, 4, 5, 6, 7, 8});  // back in time
                    line.pop_back();
                    text += line + end;
                    break;
                case 3:
                    line.clear();
                    AppendRow(line, micros + 900000000, {9, 9, 9, 9, 9, 9, 9, 9});  // wild
                    line.pop_back();
                    text += line + end;
                    break;
            }
        }
        if (recipe.noise && pick >= 980 && pick < 985) {
            text += (pick % 2 ? "" : "# a comment, no time") + end;
        }
        if (recipe.noise && pick == 985) text += std::string(5000, '7') + end;
        acquisition::Levels levels;
        for (auto& level : levels) level = static_cast<std::uint8_t>(100 + random() % 41);
        if (recipe.spikes && random() % 97 == 0) {
            levels[random() % acquisition::kChannels] = random() % 2 ? 255 : 0;
        }
        if (i == recipe.gapAt) micros += 7200000000;
        std::int64_t time = micros;
        if (recipe.setBackAt >= 0 && i >= recipe.setBackAt) time -= 1000000000;
        line.clear();
        AppendRow(line, time, levels);
        line.pop_back();
        text += line + end;
        micros += 1000;
    }
    if (recipe.cutLast) text += "9.99,1,2";  // cut off mid-row
    return text;
}

struct BruteRow {
    std::int64_t micros;
    std::uint64_t offset;
    acquisition::Levels levels;
};

struct Brute {
    std::vector<BruteRow> rows;
    std::vector<FileMark> marks;
    std::vector<std::string> told;
    SummaryCounts counts;
};

// Every line of `file` through one reader; the marks as the summary keeps them.
inline Brute BrutePass(const RecordingFile& file) {
    Brute brute;
    RecordingReader reader(file);
    Line line;
    std::uint64_t toldCount = 0;
    while (reader.Next(line)) {
        if (line.kind == Line::Kind::Row) {
            brute.rows.push_back({line.micros, line.offset, line.levels});
            continue;
        }
        if (line.kind == Line::Kind::Bad) {
            ++brute.counts.badLines;
            if (toldCount < 100) brute.told.push_back(Describe(line) + "; skipped");
            if (++toldCount == 100)
                brute.told.push_back("further bad lines are not told, only counted");
            continue;
        }
        FileMark mark;
        if (!MarkOf(line, mark)) continue;
        mark.before = brute.rows.size();
        brute.marks.push_back(mark);
        ++brute.counts.marks;
        brute.counts.unplugged += mark.kind == Entry::Kind::Unplugged;
        brute.counts.jumps += mark.kind == Entry::Kind::Jump;
        brute.counts.triggers += mark.kind == Entry::Kind::Trigger;
        brute.counts.possibleLosses += mark.kind == Entry::Kind::Silence;
        if (mark.kind == Entry::Kind::Dropped || mark.kind == Entry::Kind::Unread) {
            brute.counts.missing += mark.count;
        }
    }
    EXPECT_EQ(reader.ReadError(), "");
    brute.counts.rows = brute.rows.size();
    return brute;
}

inline RowEnvelope BruteRange(const Brute& brute, std::uint64_t from, std::uint64_t to) {
    RowEnvelope envelope = EmptyEnvelope();
    for (std::uint64_t i = from; i < to; ++i) Widen(envelope, brute.rows[i].levels);
    return envelope;
}

inline RowSums BruteSums(const Brute& brute, std::uint64_t from, std::uint64_t to) {
    RowSums sums;
    for (std::uint64_t i = from; i < to; ++i) AddTo(sums, brute.rows[i].levels);
    return sums;
}

}  // namespace recording::testing
