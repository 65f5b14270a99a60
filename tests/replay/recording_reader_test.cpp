// SPDX-License-Identifier: GPL-3.0-or-later
// The recording reader: what each line of a body gives, the head, files that are not
// recordings, and reading on from a kept position.
#include "recording/recording_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/replay/replay_files.h"

namespace replay {
namespace {

using testing::FileWith;
using testing::kHead;
constexpr std::uint64_t kFirstBodyLine = 6;

// Drains the reader and keeps a copy of what each call gave, good and bad lines alike, so a test
// can compare the whole body by index.
std::vector<Line> ReadAll(RecordingReader& reader) {
    std::vector<Line> lines;
    Line line;
    while (reader.Next(line)) {
        // The next call may refill that buffer, so a copy kept in the list must not hold on to the
        // view. A test of a note's text has to look at it right after Next.
        line.text = {};  // points into the reader's buffer
        lines.push_back(line);
    }
    // Next also returns false when it has nothing to give, so an empty error here shows that the
    // list ended with the file and was not cut short.
    EXPECT_EQ(reader.ReadError(), "");
    return lines;
}

// The expected result for a good row. The number and offset stay unset, as ExpectSame leaves them
// out and the tests check them on their own.
Line Row(std::int64_t micros, Levels levels) {
    Line line;
    line.kind = Line::Kind::Row;
    line.micros = micros;
    line.levels = levels;
    return line;
}

// The count is given only for Missing marks; for the other kinds 0 is expected.
Line Mark(Line::Kind kind, std::int64_t micros, std::uint64_t count = 0) {
    Line line;
    line.kind = kind;
    line.micros = micros;
    line.count = count;
    return line;
}

// Leaves the kind at Line's default, which ExpectSame compares too. Field 0 is time_s and 1 to 8
// are A to H; fields is the number found and is expected only with FieldCount. The time is 0
// unless the line was refused for going back.
Line Bad(LineError error, std::uint8_t field = 0, std::uint32_t fields = 0,
         std::int64_t micros = 0) {
    Line line;
    line.micros = micros;
    line.error = error;
    line.field = field;
    line.fields = fields;
    return line;
}

// Compares what a line means, not where it stands: text, number and offset are left out. All
// checks are EXPECT, so one failing line shows each of its differences, with the context to tell
// which case it was.
void ExpectSame(const Line& got, const Line& want, const std::string& context) {
    EXPECT_EQ(got.kind, want.kind) << context;
    EXPECT_EQ(got.micros, want.micros) << context;
    EXPECT_EQ(got.levels, want.levels) << context;
    EXPECT_EQ(got.count, want.count) << context;
    EXPECT_EQ(got.error, want.error) << context;
    EXPECT_EQ(got.field, want.field) << context;
    EXPECT_EQ(got.fields, want.fields) << context;
}

TEST(RecordingReader, EachKindOfLine) {
    struct Case {
        std::string line;         // without its line end
        std::vector<Line> gives;  // empty: passed over
    };
    const Levels some{127, 64, 255, 3, 141, 128, 127, 255};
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
        const std::string context = "line: " + c.line.substr(0, 60);
        // A good row after each line shows that reading goes on, and at the right line.
        RecordingFile file = FileWith(kHead + c.line + "\n2000000000000.0,1,1,1,1,1,1,1,1\n" +
                                      "999999999.9999995,1,1,1,1,1,1,1,1\n");
        ASSERT_TRUE(file.Ok()) << file.Error();
        RecordingReader reader(file);
        const std::vector<Line> lines = ReadAll(reader);
        ASSERT_EQ(lines.size(), c.gives.size() + 2) << context;
        for (std::size_t i = 0; i < c.gives.size(); ++i) {
            ExpectSame(lines[i], c.gives[i], context);
            EXPECT_EQ(lines[i].number, kFirstBodyLine) << context;
            EXPECT_EQ(lines[i].offset, kHead.size()) << context;
        }
        // 2000000000000 s is out of range: bad, and the last row is read.
        EXPECT_EQ(lines[c.gives.size()].error, LineError::TimeOutOfRange) << context;
        const Line& last = lines.back();
        EXPECT_EQ(last.kind, Line::Kind::Row) << context;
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
    // Checked before the next call to Next, while the view still holds. The "#", the time and the
    // carriage return are not part of the text.
    EXPECT_EQ(line.text, "possible loss: no report for 1.2 s");
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line.kind, Line::Kind::Row);
    // A row cut off as the recorder was killed looks whole; without its line end it is not
    // trusted.
    ASSERT_TRUE(reader.Next(line));
    // The time is expected as 0, although the 2.0 in front of the cut could be read.
    ExpectSame(line, Bad(LineError::NoLineEnd), "last line");
    EXPECT_EQ(line.number, kFirstBodyLine + 2);
    EXPECT_FALSE(reader.Next(line));
    // The unfinished line is used up as well: the position is the end of the file, not the start
    // of that line.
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
    ASSERT_EQ(lines.size(), 8u);
    ExpectSame(lines[0], Row(2000000, {}), "first row");
    ExpectSame(lines[1], Mark(Line::Kind::Unplugged, 3000000), "unplug");
    ExpectSame(lines[2], Mark(Line::Kind::Plugged, 1000000), "plug");
    ExpectSame(lines[3], Bad(LineError::TimeGoesBack, 0, 0, 1500000), "1.5");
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
    ExpectSame(lines[1], Mark(Line::Kind::Jump, 5012000), "jump back");
    EXPECT_EQ(lines[1].to, 500000);
    ExpectSame(lines[2], Row(500000, {}), "0.5");
    ExpectSame(lines[3], Bad(LineError::TimeGoesBack, 0, 0, 400000), "0.4");
    ExpectSame(lines[4], Mark(Line::Kind::Jump, 600000), "jump on");
    EXPECT_EQ(lines[4].to, 20250000);
    ExpectSame(lines[5], Row(20250000, {}), "20.25");
    EXPECT_EQ(lines[6].kind, Line::Kind::Note);
}

// Reads 3000 rows, keeps the position, reads to the end, then reads the same stretch again from
// the kept position with a second reader. Both must give the same lines, numbers and offsets.
TEST(RecordingReader, APositionKeptReadsOnAsBeforeAndChecksTimesAsBefore) {
    std::string body;
    for (int i = 0; i < 5000; ++i) {  // several buffers' worth
        // The remainder keeps the level within 0 to 255, so each of these rows is good.
        body += std::to_string(i) + ".5," + std::to_string(i % 256) + ",0,0,0,0,0,0,0\n";
    }
    body += "10.0,0,0,0,0,0,0,0,0\n";  // goes back: 10 is before 4999.5
    RecordingFile file = FileWith(kHead + body);
    ASSERT_TRUE(file.Ok());
    RecordingReader reader(file);
    Line line;
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(reader.Next(line));
    const Position kept = reader.Here();
    const std::vector<Line> rest = ReadAll(reader);
    // 5000 rows and the late 10.0 make 5001 lines, less the 3000 already read.
    ASSERT_EQ(rest.size(), 2001u);

    // Shares the descriptor with the first reader, which has already reached the end, so where to
    // begin must come from the kept position alone.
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

TEST(RecordingReader, TheHeadSaysWhatTheRecorderWrote) {
    struct Case {
        std::string text;
        RecordingHead head;
    };
    const Case cases[] = {
        {kHead,
         {"pelidron",
          "1.0.0",
          0x1784,
          0x07D8,
          "2026-12-22T07:01:02.345+01:00",
          false,
          5,
          0,
          {"time_s: seconds since the start, monotonic clock, when the report arrived"}}},
        // Saved again by a spreadsheet: a byte order mark and CRLF.
        {"\xEF\xBB\xBF# pelidron 1.0.0\r\n# board: USB 1784:07d8\r\ntime_s,A,B,C,D,E,F,G,H\r\n",
         {"pelidron", "1.0.0", 0x1784, 0x07D8, "", true, 3, 0, {}}},
        // Only the column header, without its line end.
        {"time_s,A,B,C,D,E,F,G,H", {"", "", 0, 0, "", false, 1, 0, {}}},
        {"\n# odd\n\ntime_s,A,B,C,D,E,F,G,H\n", {"", "", 0, 0, "", false, 4, 0, {"odd"}}},
        // Later comments are kept as they are, such as the channels' calibration.
        {"# pelidron 1.0.0\n#  channel A: 1 V per count, offset 0 V\n# a b "
         "c\ntime_s,A,B,C,D,E,F,G,H\n",
         {"pelidron",
          "1.0.0",
          0,
          0,
          "",
          false,
          4,
          0,
          {"channel A: 1 V per count, offset 0 V", "a b c"}}},
    };
    for (const Case& c : cases) {
        RecordingFile file = FileWith(c.text);
        ASSERT_TRUE(file.Ok()) << file.Error();
        const RecordingHead& head = file.Head();
        EXPECT_EQ(head.program, c.head.program);
        EXPECT_EQ(head.version, c.head.version);
        EXPECT_EQ(head.vendorId, c.head.vendorId);
        EXPECT_EQ(head.productId, c.head.productId);
        EXPECT_EQ(head.startedAt, c.head.startedAt);
        EXPECT_EQ(head.crlf, c.head.crlf);
        EXPECT_EQ(head.headerLine, c.head.headerLine);
        EXPECT_EQ(head.comments, c.head.comments);
        // Counted in bytes of the file, so the byte order mark and the carriage returns are
        // included. Without a line end after the column header, the body starts at the end of the
        // file.
        EXPECT_EQ(head.bodyOffset, c.text.size());  // the column header is the last line
    }
}

// A folder of its own for a test, removed with all it holds when the object goes out of scope,
// also when an ASSERT leaves the test early.
class ScratchFolder {
  public:
    ScratchFolder() {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char pattern[] = "/tmp/pelidron-replay-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~ScratchFolder() {
        // With an error code, a removal that fails is reported there and not thrown, since an
        // exception leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Only builds the path and creates nothing, so a name never written to serves as a missing
    // file. An empty name gives the folder itself, which the directory case uses.
    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

TEST(RecordingFile, WhatIsNotARecordingSaysWhy) {
    ScratchFolder folder;
    const std::string fifo = folder.File("fifo");
    // Nobody writes to this FIFO. A plain blocking open for reading would wait for a writer, so
    // the test also shows that Open comes back.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;  // or, below, the file's text
        std::string error;
    };
    const Case paths[] = {
        {folder.File("missing.csv"), "No such file or directory"},
        {folder.File(""), "it is a directory"},
        {fifo, "it is a FIFO, not a file"},
        {"/dev/null", "it is not a regular file"},
    };
    for (const Case& c : paths) {
        const RecordingFile file = RecordingFile::Open(c.path);
        EXPECT_FALSE(file.Ok()) << c.path;
        EXPECT_EQ(file.Error(), c.error) << c.path;
        // A refused file offers no descriptor that a reader could be started on.
        EXPECT_EQ(file.Descriptor(), -1);
    }

    const std::string noHeader =
        "it is not a recording: no column header time_s,A,B,C,D,E,F,G,H in its first 64 KiB";
    const Case texts[] = {
        {"", "the file is empty"},
        {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),
         "it is not a recording: line 1 is neither a comment (#) nor the column header "
         "time_s,A,B,C,D,E,F,G,H"},
        {std::string("# ok\nGIF89a\0\0", 13),
         "it is not a recording: it holds binary data (a NUL byte in line 2)"},
        {"time,value\n0.1,3\n",
         "it is not a recording: line 1 is neither a comment (#) nor the column header "
         "time_s,A,B,C,D,E,F,G,H"},
        {kHead.substr(0, kHead.size() - 23) + "0.004711,1,2,3,4,5,6,7,8\n",
         "it is not a recording: line 5 is neither a comment (#) nor the column header "
         "time_s,A,B,C,D,E,F,G,H"},
        {"# only comments\n# and nothing else\n", noHeader},
        {std::string(70000, '\n') + "time_s,A,B,C,D,E,F,G,H\n", noHeader},
        {std::string(5000, 'x') + "\n", "it is not a recording: line 1 is longer than 4096 bytes"},
    };
    for (const Case& c : texts) {
        // In this table path holds the text to write, not a path.
        const RecordingFile file = FileWith(c.path);
        EXPECT_FALSE(file.Ok()) << c.error;
        EXPECT_EQ(file.Error(), c.error);
    }
}

// The message is made from the Line alone, so the line must carry its number and, depending on the
// error, the field or the count of fields.
TEST(RecordingReader, BadLinesAreToldInAFewWords) {
    struct Case {
        Line bad;
        const char* text;
    };
    // Takes the line by value and returns the changed copy, as Bad has no parameter for the
    // number.
    auto numbered = [](Line line, std::uint64_t number) {
        line.number = number;
        return line;
    };
    // The field index picks the name: 0 is time_s, 3 is C and 8 is H. A bad time gets other words
    // than a bad level, and a count of 1 gives "1 field" in the singular.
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

// A recording with a hole of `hole` bytes (ftruncate, nothing written there) after `before`
// and `after` written at its end.
RecordingFile FileWithHole(const std::string& before, std::uint64_t hole,
                           const std::string& after) {
    const int fd = memfd_create("sparse", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    const std::string head = kHead + before;
    EXPECT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    const off_t end = static_cast<off_t>(head.size() + hole);
    EXPECT_EQ(ftruncate(fd, end), 0);
    EXPECT_EQ(pwrite(fd, after.data(), after.size(), end), static_cast<ssize_t>(after.size()));
    return RecordingFile::FromDescriptor(fd);
}

constexpr std::uint64_t kPebibyte = std::uint64_t{1} << 50;

// A crash can leave a hole of NUL bytes in a file; it is one long bad line, passed over
// without reading it, and the rows after it are read. (Read byte by byte, a pebibyte takes
// days.)
TEST(RecordingReader, AHoleOfAPebibyteIsOneLongLineAndTheRowsAfterItAreRead) {
    struct Case {
        const char* name;
        std::string after;
        std::vector<Line> want;  // after the row before the hole
    };
    const Case cases[] = {
        {"rows after",
         "\n3.0,3,3,3,3,3,3,3,3\n",
         {Bad(LineError::TooLong), Row(3000000, {3, 3, 3, 3, 3, 3, 3, 3})}},
        {"a hole to the end", "", {Bad(LineError::TooLong)}},
    };
    for (const Case& c : cases) {
        RecordingFile file = FileWithHole("1.0,1,1,1,1,1,1,1,1\n", kPebibyte, c.after);
        ASSERT_TRUE(file.Ok()) << c.name << ": " << file.Error();
        RecordingReader reader(file);
        const std::vector<Line> lines = ReadAll(reader);
        ASSERT_EQ(lines.size(), c.want.size() + 1) << c.name;
        for (std::size_t i = 0; i < c.want.size(); ++i) ExpectSame(lines[i + 1], c.want[i], c.name);
        EXPECT_EQ(reader.Here().offset, file.Size()) << c.name;
        EXPECT_LT(reader.BytesExamined(), 4 * RecordingReader::kBufferSize) << c.name;
    }
    // Nor does the head's reader read a pebibyte to refuse a file.
    const int fd = memfd_create("sparse", MFD_CLOEXEC);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kPebibyte)), 0);
    const RecordingFile nothing = RecordingFile::FromDescriptor(fd);
    EXPECT_EQ(nothing.Error(), "it is not a recording: line 1 is longer than 4096 bytes");
}

// The stop hook is looked at before each read: once set, at most the buffer's bytes are
// looked at, however long the line. Lines read before are handed over.
TEST(RecordingReader, AStopIsSeenWithinOneBufferOfALongLine) {
    std::string rows;
    for (int i = 0; i < 20; ++i) rows += std::to_string(i) + ".0,1,1,1,1,1,1,1,1\n";
    const std::string longLine(8 * 1024 * 1024, 'x');
    RecordingFile file = FileWith(kHead + rows + longLine + "\n" + "20.0,2,2,2,2,2,2,2,2\n");
    ASSERT_TRUE(file.Ok());
    std::atomic<bool> stop{false};
    RecordingReader reader(file);
    reader.StopWhen(&stop);
    Line line;
    ASSERT_TRUE(reader.Next(line));
    const std::uint64_t examined = reader.BytesExamined();
    stop = true;
    int more = 0;
    while (reader.Next(line)) {
        EXPECT_EQ(line.kind, Line::Kind::Row);
        ++more;
    }
    EXPECT_LE(more, 19);  // the rows before the long line, or fewer
    EXPECT_TRUE(reader.Stopped());
    EXPECT_EQ(reader.ReadError(), "");
    // What was in the buffer, each byte looked at by the search for line ends and the parse;
    // the 8 MiB line would be 64 times as much.
    EXPECT_LE(reader.BytesExamined() - examined, 2 * RecordingReader::kBufferSize);
    EXPECT_FALSE(reader.Next(line)) << "stays stopped while the flag is set";
}

// /dev/zero: a line of NUL bytes that never ends and is no hole. A reader on another thread
// in it returns, stopped, once the flag is set; without the hook it would read for ever.
TEST(RecordingReader, AStopEndsAReaderInAnEndlessLine) {
    const int fd = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<bool> stop{false};
    std::promise<bool> stopped;
    std::future<bool> result = stopped.get_future();
    std::thread scan([&] {
        RecordingReader reader(fd, Position{0, 1, false, 0});
        reader.StopWhen(&stop);
        Line line;
        while (reader.Next(line)) {
        }
        stopped.set_value(reader.Stopped());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // well inside the line
    stop = true;
    // Only so that a broken hook fails the test instead of hanging it.
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        scan.detach();
        FAIL() << "the reader did not see the stop";
    }
    EXPECT_TRUE(result.get());
    scan.join();
    close(fd);
}

}  // namespace
}  // namespace replay
