// SPDX-License-Identifier: GPL-3.0-or-later
// The recording's text: header, time stamps, rows and comment lines.
#include "recording/csv_format.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "recording/entry.h"

namespace recording {
namespace {

// Compares the text made by FormatHeader, AppendSeconds, AppendEntry and AppendComment with
// literals, byte for byte, so a change of wording, spacing or digits fails here. The header comes
// back as a whole string, while the other three add to a string the caller owns. Times go in as
// whole microseconds and come out as seconds.
TEST(CsvFormat, HeaderNamesProgramBoardAndStartThenTheColumns) {
    RecordingHeader header{"pelidron", "1.0.0", 0x1784, 0x07D8, "2026-12-22T07:01:02.345+01:00",
                           {}};
    EXPECT_EQ(FormatHeader(header),
              "# pelidron 1.0.0\n"
              "# board: USB 1784:07d8\n"
              "# started: 2026-12-22T07:01:02.345+01:00\n"
              "# time_s: seconds since the start, monotonic clock, when the report arrived\n"
              "time_s,A,B,C,D,E,F,G,H\n");
}

TEST(CsvFormat, HeaderNotesFollowTheStartEachOnOneLine) {
    // Notes go between the start and the time_s line, in the order given. The newline inside the
    // second must become a space, or "lines" would begin a line without its # and no longer be a
    // comment.
    RecordingHeader header{"pelidron", "1.0.0", 0x1784, 0x07D8, "2026-12-22T07:01:02.345+01:00",
                           {"channel A: 0.5 V per count, offset 0 V", "two\nlines"}};
    EXPECT_EQ(FormatHeader(header),
              "# pelidron 1.0.0\n"
              "# board: USB 1784:07d8\n"
              "# started: 2026-12-22T07:01:02.345+01:00\n"
              "# channel A: 0.5 V per count, offset 0 V\n"
              "# two lines\n"
              "# time_s: seconds since the start, monotonic clock, when the report arrived\n"
              "time_s,A,B,C,D,E,F,G,H\n");
}

TEST(CsvFormat, SecondsHaveSixDecimals) {
    // -1 needs its sign although its whole seconds are 0. INT64_MIN has no positive counterpart in
    // 64 signed bits, so negating it to get at the digits would overflow.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0.000000"},
        {1, "0.000001"},
        {999999, "0.999999"},
        {1000000, "1.000000"},
        {12345678, "12.345678"},
        {-1, "-0.000001"},
        {-2500000, "-2.500000"},
        {86400000000, "86400.000000"},
        // The longest there are.
        {INT64_MIN, "-9223372036854.775808"},
        {INT64_MAX, "9223372036854.775807"},
    };
    for (const auto& [micros, text] : cases) {
        std::string out;
        AppendSeconds(out, micros);
        EXPECT_EQ(out, text) << micros;
    }
}

TEST(CsvFormat, EntriesBecomeRowsAndComments) {
    struct Case {
        Entry entry;
        const char* line;
    };
    // In a silence the count holds the gap in microseconds, written as milliseconds: 250500
    // becomes 250.500 ms. A dropped count of 1 takes the singular "report".
    const Case cases[] = {
        {{Entry::Kind::Report, {0, 127, 255, 3, 200, 1, 128, 254}, 12345678, 0},
         "12.345678,0,127,255,3,200,1,128,254\n"},
        {{Entry::Kind::Report, {}, 0, 0}, "0.000000,0,0,0,0,0,0,0,0\n"},
        {{Entry::Kind::Report, {255, 255, 255, 255, 255, 255, 255, 255}, INT64_MIN, 0},
         "-9223372036854.775808,255,255,255,255,255,255,255,255\n"},
        {{Entry::Kind::Dropped, {}, 2000001, 36},
         "# 2.000001 36 reports missing here: the HID library's queue was full\n"},
        {{Entry::Kind::Dropped, {}, 5, 1},
         "# 0.000005 1 report missing here: the HID library's queue was full\n"},
        {{Entry::Kind::Unplugged, {}, 3000000, 0}, "# 3.000000 board unplugged\n"},
        {{Entry::Kind::Plugged, {}, 4500000, 0}, "# 4.500000 board plugged in\n"},
        {{Entry::Kind::Silence, {}, 7000000, 250500, 1000},
         "# 7.000000 no report for 250.500 ms, the stream's interval is 1.000 ms: a possible "
         "loss\n"},
        {{Entry::Kind::Silence, {}, 1, 64001, 999},
         "# 0.000001 no report for 64.001 ms, the stream's interval is 0.999 ms: a possible "
         "loss\n"},
    };
    for (const Case& c : cases) {
        // Text already in the string must stay in front of the new line.
        std::string out = "before\n";
        AppendEntry(out, c.entry);
        EXPECT_EQ(out, std::string("before\n") + c.line);
    }
}

TEST(CsvFormat, ACommentStaysOneLine) {
    std::string out;
    // Each line break character becomes a space of its own, so the closing \r\n leaves two spaces
    // before the final newline.
    AppendComment(out, 1000000, "two\nlines\r\n");
    EXPECT_EQ(out, "# 1.000000 two lines  \n");
}

}  // namespace
}  // namespace recording
