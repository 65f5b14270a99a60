// SPDX-License-Identifier: GPL-3.0-or-later
// The recording reader: what each line of a body gives, rows' times, jumps, reading on from a
// kept position, and what a bad line is told as.
#include "recording/recording_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recording/reader_lines.h"

namespace recording {
namespace {

using testing::Bad;
using testing::ExpectSame;
using testing::FileWith;
using testing::kFirstBodyLine;
using testing::kHead;
using testing::Mark;
using testing::ReadAll;
using testing::Row;

// Each case makes its own file and its own reader, so the time of one case's row can't make the
// next case's row count as going back.
TEST(RecordingReader, EachKindOfLine) {
    struct Case {
        std::string line;         // without its line end
        std::vector<Line> gives;  // empty: passed over
    };
    const acquisition::Levels some{127, 64, 255, 3, 141, 128, 127, 255};
    // Times are rounded to whole microseconds first and held against the limit after that:
    // 0.0000005 s gives 1, 1.2345674999 s gives 1234567, 999999999.9999996 s rounds up to the
    // limit and is good, while -1000000000.0000005 s rounds to one microsecond past it and is bad.
    // In Bad, the second argument is the field at fault, 0 for the time and 1 to 8 for the levels,
    // and the third is how many fields were found. The count is judged before the fields: "hello"
    // is told as one field, not as a bad number. The line with a NUL needs its length of 20 given,
    // or the string would end at the NUL.
    const Case cases[] = {
        {"0.004711,127,64,255,3,141,128,127,255", {Row(4711, some)}},
        {"0.004711,127,64,255,3,141,128,127,255\r", {Row(4711, some)}},
        {"12,0,0,0,0,0,0,0,0", {Row(12000000, {})}},
        {"0.0000005,0,0,0,0,0,0,0,007", {Row(1, {0, 0, 0, 0, 0, 0, 0, 7})}},
        {"1.9999996,0,0,0,0,0,0,0,0", {Row(2000000, {})}},
        {"1.2345674999,0,0,0,0,0,0,0,0", {Row(1234567, {})}},
        {"-0.5,0,0,0,0,0,0,0,0", {Row(-500000, {})}},
        // Times within 10^9 s either way: the nanoseconds between any two fit int64 at x1/4.
        {"1000000000,0,0,0,0,0,0,0,0", {Row(kTimeLimitMicros, {})}},
        {"999999999.9999996,0,0,0,0,0,0,0,0", {Row(kTimeLimitMicros, {})}},
        {"-1000000000.000000,0,0,0,0,0,0,0,0", {Row(-kTimeLimitMicros, {})}},
        {"1000000000.000001,0,0,0,0,0,0,0,0", {Bad(LineError::TimeOutOfRange)}},
        {"-1000000000.0000005,0,0,0,0,0,0,0,0", {Bad(LineError::TimeOutOfRange)}},
        {"10000000000,0,0,0,0,0,0,0,0", {Bad(LineError::TimeOutOfRange)}},
        {"999999999999.999999,0,0,0,0,0,0,0,0", {Bad(LineError::TimeOutOfRange)}},
        {"99999999999999999999999,0,0,0,0,0,0,0,0", {Bad(LineError::TimeOutOfRange)}},
        {"# 10000000000 board unplugged", {Bad(LineError::TimeOutOfRange)}},
        {"# -99999999999999999999 possible loss", {Bad(LineError::TimeOutOfRange)}},
        {"# 1000000000 board plugged in", {Mark(Line::Kind::Plugged, kTimeLimitMicros)}},
        {"# 3.200114 board unplugged", {Mark(Line::Kind::Unplugged, 3200114)}},
        {"# 5.0 board plugged in\r", {Mark(Line::Kind::Plugged, 5000000)}},
        {"# 0.146927 5 reports missing here: the HID library's queue was full",
         {Mark(Line::Kind::Missing, 146927, 5)}},
        {"# 1.5 1 report missing here: the HID library's queue was full",
         {Mark(Line::Kind::Missing, 1500000, 1)}},
        {"# 2.0 possible loss: no report for 1.2 s", {Mark(Line::Kind::Note, 2000000)}},
        {"# 2.0 0 reports missing here", {Mark(Line::Kind::Note, 2000000)}},
        {"# 2.0 board plugged in twice", {Mark(Line::Kind::Note, 2000000)}},
        {"# a comment without a time", {}},
        {"#", {}},
        {"", {}},
        {"\r", {}},
        {"1.0,1,2,3", {Bad(LineError::FieldCount, 0, 4)}},
        {"1.0,1,2,3,4,5,6,7,8,9", {Bad(LineError::FieldCount, 0, 10)}},
        {"hello", {Bad(LineError::FieldCount, 0, 1)}},
        {"x,1,2,3,4,5,6,7,8", {Bad(LineError::NotANumber, 0)}},
        {",1,2,3,4,5,6,7,8", {Bad(LineError::NotANumber, 0)}},
        {"1.,1,2,3,4,5,6,7,8", {Bad(LineError::NotANumber, 0)}},
        {".5,1,2,3,4,5,6,7,8", {Bad(LineError::NotANumber, 0)}},
        {"1e-3,1,2,3,4,5,6,7,8", {Bad(LineError::NotANumber, 0)}},
        {" 1.0,1,2,3,4,5,6,7,8", {Bad(LineError::NotANumber, 0)}},
        {"1e12,1,2,3,4,5,6,7,8", {Bad(LineError::NotANumber, 0)}},
        {"1.0,1,2,3,,5,6,7,8", {Bad(LineError::NotANumber, 4)}},
        {"1.0,1,2,3,4,5,6,7,-1", {Bad(LineError::NotANumber, 8)}},
        {"1.0,1,2,3,4,5,6,7,8 ", {Bad(LineError::NotANumber, 8)}},
        {"1.0,1,2,3,4,5,6,7,256", {Bad(LineError::LevelTooHigh, 8)}},
        {"1.0,99999999999999999999,2,3,4,5,6,7,8", {Bad(LineError::LevelTooHigh, 1)}},
        {std::string("1.0,1,2,3,4\0,5,6,7,8", 20), {Bad(LineError::NulByte)}},
        {std::string(RecordingReader::kMaxLineLength + 1, '7'), {Bad(LineError::TooLong)}},
        {std::string(3 * 1024 * 1024, ','), {Bad(LineError::TooLong)}},
    };
    for (const Case& c : cases) {
        // Cut to 60 characters, or a failure on the line of 3 MiB would print all of it.
        const std::string context = "line: " + c.line.substr(0, 60);
        // A good row after each line shows that reading goes on, and at the right line.
        RecordingFile file = FileWith(kHead + c.line + "\n2000000000000.0,1,1,1,1,1,1,1,1\n" +
                                      "999999999.9999995,1,1,1,1,1,1,1,1\n");
        ASSERT_TRUE(file.Ok()) << file.Error();
        RecordingReader reader(file);
        const std::vector<Line> lines = ReadAll(reader);
        // The 2 are the rows put after the case's line. A line passed over gives nothing itself,
        // so "#" leaves 2 lines and a good row 3. This has to stop the test on a mismatch, as the
        // indexing below relies on the size.
        ASSERT_EQ(lines.size(), c.gives.size() + 2) << context;
        for (std::size_t i = 0; i < c.gives.size(); ++i) {
            ExpectSame(lines[i], c.gives[i], context);
            EXPECT_EQ(lines[i].number, kFirstBodyLine) << context;
            // The offset is where the line starts in the file, and the first body line starts
            // right after the head.
            EXPECT_EQ(lines[i].offset, kHead.size()) << context;
        }
        // 2000000000000 s is out of range: bad, and the last row is read.
        EXPECT_EQ(lines[c.gives.size()].error, LineError::TimeOutOfRange) << context;
        // The last row's 999999999.9999995 s rounds to the limit itself, so it is not earlier than
        // a case's row, even one at the limit. That it is good also shows that the bad row before
        // it, with its far later time, did not become the time to compare with.
        const Line& last = lines.back();
        EXPECT_EQ(last.kind, Line::Kind::Row) << context;
        // Lines passed over are counted too, so the number is the same whether or not the case's
        // line gave anything.
        EXPECT_EQ(last.number, kFirstBodyLine + 2) << context;
    }
}

TEST(RecordingReader, NotesKeepTheirTextAndTheLastLineNeedsItsEnd) {
    RecordingFile file = FileWith(kHead + "# 2.0 possible loss: no report for 1.2 s\r\n" +
                                  "1.0,1,2,3,4,5,6,7,8\n2.0,1,2,3,4,5,6,7,8");
    ASSERT_TRUE(file.Ok());
    RecordingReader reader(file);
    Line line;
    ASSERT_TRUE(reader.Next(line));
    // The text starts after the time and ends before the CR. It is looked at here because the next
    // call fills the same Line again.
    EXPECT_EQ(line.text, "possible loss: no report for 1.2 s");
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line.kind, Line::Kind::Row);
    // A row cut off as the recorder was killed looks whole; without its line end it is not
    // trusted.
    ASSERT_TRUE(reader.Next(line));
    ExpectSame(line, Bad(LineError::NoLineEnd), "last line");
    EXPECT_EQ(line.number, kFirstBodyLine + 2);
    // The unfinished line is handed over once as bad, and only the call after it says that the
    // file is at its end.
    EXPECT_FALSE(reader.Next(line));
    // The position is past the unfinished line as well, with none of its bytes left over.
    EXPECT_EQ(reader.Here().offset, file.Size());
}

TEST(RecordingReader, RowsTimesNeverGoBackAcrossBadRowsAndMarks) {
    RecordingFile file = FileWith(kHead +
                                  "2.0,0,0,0,0,0,0,0,0\n"
                                  "# 3.0 board unplugged\n"  // marks are not compared with rows
                                  "# 1.0 board plugged in\n"
                                  "1.5,0,0,0,0,0,0,0,0\n"  // earlier than 2.0
                                  "2.0,0,0,0,0,0,0,0,0\n"  // as early as the last good row
                                  "1.9,0,0,0,0,0,0,0,0\n"
                                  // Most rows after the first go on from it: it stands.
                                  "2.5,0,0,0,0,0,0,0,0\n"
                                  "3.0,0,0,0,0,0,0,0,0\n");
    ASSERT_TRUE(file.Ok());
    RecordingReader reader(file);
    const std::vector<Line> lines = ReadAll(reader);
    // One for each line of the body: rows back in time are handed over as bad lines, not dropped.
    ASSERT_EQ(lines.size(), 8u);
    ExpectSame(lines[0], Row(2000000, {}), "first row");
    ExpectSame(lines[1], Mark(Line::Kind::Unplugged, 3000000), "unplug");
    ExpectSame(lines[2], Mark(Line::Kind::Plugged, 1000000), "plug");
    // Compared with the row at 2.0 s, not with the mark at 1.0 s just before it, which would have
    // let it pass. The bad line still carries the time it was read with.
    ExpectSame(lines[3], Bad(LineError::TimeGoesBack, 0, 0, 1500000), "1.5");
    // Only an earlier time is refused; an equal one is good. The bad 1.5 s in between changes
    // nothing.
    ExpectSame(lines[4], Row(2000000, {}), "2.0 again");
    ExpectSame(lines[5], Bad(LineError::TimeGoesBack, 0, 0, 1900000), "1.9");
    ExpectSame(lines[7], Row(3000000, {}), "3.0");
}

// A seek in a recorded replay: the rows go on from where it went, and only from there.
TEST(RecordingReader, AfterAJumpMarkTheRowsGoOnFromWhereItWent) {
    RecordingFile file = FileWith(kHead +
                                  "5.0,0,0,0,0,0,0,0,0\n"
                                  "# 5.012000 replay jumped from here to 0.500000\n"
                                  "0.5,0,0,0,0,0,0,0,0\n"  // back, after the jump: good
                                  "0.4,0,0,0,0,0,0,0,0\n"  // back again, with no jump: bad
                                  "# 0.6 replay jumped from here to 20.25\n"
                                  "20.25,0,0,0,0,0,0,0,0\n"
                                  "# 21.0 replay jumped from here to soon\n");  // a note
    ASSERT_TRUE(file.Ok());
    RecordingReader reader(file);
    const std::vector<Line> lines = ReadAll(reader);
    ASSERT_EQ(lines.size(), 7u);
    // A jump has two times: micros is when it was made, here 5.012 s, and to is where it went, 0.5
    // s.
    ExpectSame(lines[1], Mark(Line::Kind::Jump, 5012000), "jump back");
    EXPECT_EQ(lines[1].to, 500000);
    ExpectSame(lines[2], Row(500000, {}), "0.5");
    // The jump lets the rows go back once. The row at 0.5 s is then the one to compare with, and
    // 0.4 s is earlier.
    ExpectSame(lines[3], Bad(LineError::TimeGoesBack, 0, 0, 400000), "0.4");
    ExpectSame(lines[4], Mark(Line::Kind::Jump, 600000), "jump on");
    EXPECT_EQ(lines[4].to, 20250000);
    ExpectSame(lines[5], Row(20250000, {}), "20.25");
    // "soon" is not a time, so the line is no jump, only a note with a time of its own.
    EXPECT_EQ(lines[6].kind, Line::Kind::Note);
}

// Reads part of the file, keeps the position, reads to the end, and then has a second reader go on
// from the position kept. Both must give the same lines with the same numbers and offsets.
TEST(RecordingReader, APositionKeptReadsOnAsBeforeAndChecksTimesAsBefore) {
    std::string body;
    for (int i = 0; i < 5000; ++i) {  // several buffers' worth
        // The remainder keeps the level within 0 to 255: row 300 has level 44. Without it the rows
        // from 256 on would be bad.
        body += std::to_string(i) + ".5," + std::to_string(i % 256) + ",0,0,0,0,0,0,0\n";
    }
    body += "10.0,0,0,0,0,0,0,0,0\n";  // goes back: 10 is before 4999.5
    RecordingFile file = FileWith(kHead + body);
    ASSERT_TRUE(file.Ok());
    RecordingReader reader(file);
    Line line;
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(reader.Next(line));
    // Taken before ReadAll, which moves the reader to the end of the file.
    const Position kept = reader.Here();
    const std::vector<Line> rest = ReadAll(reader);
    // 5000 rows less the 3000 read, and the one that goes back.
    ASSERT_EQ(rest.size(), 2001u);

    // The new reader gets nothing from the first but the position, so the line number and offset
    // it goes on from must be held there.
    RecordingReader again(file.Descriptor(), kept);
    const std::vector<Line> restAgain = ReadAll(again);
    ASSERT_EQ(restAgain.size(), rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        ExpectSame(restAgain[i], rest[i], "line " + std::to_string(rest[i].number));
        EXPECT_EQ(restAgain[i].number, rest[i].number);
        EXPECT_EQ(restAgain[i].offset, rest[i].offset);
    }
    EXPECT_EQ(rest.back().error, LineError::TimeGoesBack);
    // Each byte looked at a bounded number of times.
    EXPECT_LE(reader.BytesExamined(), 3 * file.Size());
}

TEST(RecordingReader, BadLinesAreToldInAFewWords) {
    struct Case {
        Line bad;
        const char* text;
    };
    // Bad takes no line number, so it is set here on a copy of the line.
    auto numbered = [](Line line, std::uint64_t number) {
        line.number = number;
        return line;
    };
    // Field 0 is told as time_s and 1 to 8 as A to H, so 3 is C and 8 is H. The words depend on
    // the field too: a time is asked for as seconds, a level as 0 to 255. One field is told in the
    // singular.
    const Case cases[] = {
        {numbered(Bad(LineError::FieldCount, 0, 4), 7),
         "line 7: 4 fields, where a row has 9 (time_s and A to H)"},
        {numbered(Bad(LineError::FieldCount, 0, 1), 8),
         "line 8: 1 field, where a row has 9 (time_s and A to H)"},
        {numbered(Bad(LineError::NotANumber, 0), 9), "line 9: time_s is not a number of seconds"},
        {numbered(Bad(LineError::NotANumber, 3), 9), "line 9: C is not a number (0 to 255)"},
        {numbered(Bad(LineError::LevelTooHigh, 8), 10), "line 10: H is over 255"},
        {numbered(Bad(LineError::TimeGoesBack), 11),
         "line 11: its time is earlier than the row before it"},
        {numbered(Bad(LineError::TooLong), 12), "line 12: longer than 4096 bytes"},
        {numbered(Bad(LineError::NulByte), 13), "line 13: holds a NUL byte"},
        {numbered(Bad(LineError::NoLineEnd), 14),
         "line 14: the last line has no line end (cut off?)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Describe(c.bad), c.text);
}

}  // namespace
}  // namespace recording
