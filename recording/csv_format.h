// SPDX-License-Identifier: GPL-3.0-or-later
// A recording's format, the one place its words are spelled, for the writer (here) and the
// reader (recording/recording_reader.h) alike.
//
// A recording is text: comment lines about the program, the board and the start, the header
// `time_s,A,B,C,D,E,F,G,H`, one row per input report and comment lines where something happened
// between two rows (the marks, Entry). Everything here is a pure function of plain strings, no
// files, no Qt and no state: any thread may call it, and a failure (only std::bad_alloc) leaves
// `out` with the lines appended before it, none cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/board.h"
#include "recording/entry.h"

namespace recording {

// What a recording's head says: what the writer puts there, and what the reader takes from it.
// Strings are empty and ids 0 when a head that is read lacks them.
struct RecordingHeader {
    std::string program;  // "pelidron"
    std::string version;  // "1.0.0"
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string startedAt;  // wall clock, ISO 8601 with the zone, e.g. 2026-12-22T07:01:02+01:00
    // Further comment lines after the start, without '#' and the spaces after it: the channels'
    // calibration (whose words calibration::CommentText and ParseCommentText keep), the logger's
    // mark (logger::FilePattern::MarkText and IsMark). A head that is read keeps here each
    // comment it has no other place for, within its first RecordingFile::kHeadLimit bytes.
    std::vector<std::string> notes;
    // Set for a file made from a replay: the replayed file's name, said in place of the board,
    // whose times the rows keep (and `startedAt` is its start).
    std::string replayOf{};

    // Only when read: how the head ended.
    bool crlf = false;             // the column header ends in CRLF (a spreadsheet saved the file)
    std::uint64_t headerLine = 0;  // line number (from 1) of `time_s,A,B,C,D,E,F,G,H`
    std::uint64_t bodyOffset = 0;  // byte offset of the line after it
};

// The format's words. The head's comments, each after "# ":
inline constexpr std::string_view kBoardPrefix = "board: USB ";  // then `1784:07d8`
inline constexpr std::string_view kReplayOfPrefix = "replay of: ";
inline constexpr std::string_view kStartedPrefix = "started: ";
inline constexpr std::string_view kTimeOfBoard =
    "time_s: seconds since the start, monotonic clock, when the report arrived";
inline constexpr std::string_view kTimeOfReplay =
    "time_s: seconds since the start, the replayed file's own times";
// The column header, the head's last line.
inline constexpr std::string_view kColumnHeader = "time_s,A,B,C,D,E,F,G,H";
inline constexpr std::string_view kTimeColumn = kColumnHeader.substr(0, 6);
inline constexpr int kRowFields = 1 + acquisition::kChannels;
// The marks, each after "# <seconds> ":
inline constexpr std::string_view kPlugged = "board plugged in";
inline constexpr std::string_view kUnplugged = "board unplugged";
// `5 reports missing here: <why>`, `1 report missing here: <why>`.
inline constexpr std::string_view kReport = " report";
inline constexpr std::string_view kReports = " reports";
inline constexpr std::string_view kMissingHere = " missing here";
inline constexpr std::string_view kWhyQueueFull = ": the HID library's queue was full";
inline constexpr std::string_view kWhyUnread =
    ": read from the board, not yet by the program, when reading ended";
// `replay jumped from here to 0.000000`: the rows after it go on from that time.
inline constexpr std::string_view kJumpedTo = "replay jumped from here to ";
// `no report for 812.500 ms, the stream's interval is 1.000 ms: a possible loss`
// (recording/gap_watch.h); the reader hands it over as a note (IsPossibleLoss).
inline constexpr std::string_view kSilenceStart = "no report for ";
inline constexpr std::string_view kSilenceInterval = " ms, the stream's interval is ";
inline constexpr std::string_view kSilenceEnd = ": a possible loss";  // after the interval's " ms"

// `trigger on A rising through 127.500`: a level trigger counted a crossing there (the time is
// the crossing's, between two rows). The reader hands it over as a note (ParseTriggerMark);
// older readers pass it over as any note.
inline constexpr std::string_view kTriggerOn = "trigger on ";
inline constexpr std::string_view kRisingThrough = " rising through ";
inline constexpr std::string_view kFallingThrough = " falling through ";

// What a trigger's mark says, and its Entry (Entry::Kind::Trigger's fields).
struct TriggerMark {
    int channel = 0;  // 0 (A) to 7 (H)
    bool rising = true;
    std::int64_t milliLevel = 0;  // the level in thousandths of a count, 0 to 255000
    bool operator==(const TriggerMark&) const = default;
};
Entry TriggerEntry(std::int64_t micros, const TriggerMark& mark);

// The comment lines and the column header, each line ending in '\n'.
std::string FormatHeader(const RecordingHeader& header);

// Seconds with six decimals: 12345678 -> "12.345678"; a negative time keeps its sign.
void AppendSeconds(std::string& out, std::int64_t micros);

// `12.345678,0,127,255,3,200,1,128,254\n`
void AppendRow(std::string& out, std::int64_t micros, const acquisition::Levels& levels);

// `# 12.345678 <text>\n`; line breaks in `text` become spaces, so a comment stays one line.
void AppendComment(std::string& out, std::int64_t micros, std::string_view text);
// `# <text>\n`, likewise one line.
void AppendComment(std::string& out, std::string_view text);

// Appends the line of one entry: its row, or its mark.
void AppendEntry(std::string& out, const Entry& entry);

// A mark's text (after its time) that says a silence, a possible loss.
bool IsPossibleLoss(std::string_view text);

}  // namespace recording
