// SPDX-License-Identifier: GPL-3.0-or-later
// The text of a recording: comment lines about the program, the board and the start, the header
// `time_s,A,B,C,D,E,F,G,H`, one row per input report and comment lines where something happened
// between two rows. Plain strings, no files and no Qt, so that every line can be checked.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace recording {

using Levels = std::array<std::uint8_t, 8>;  // "KANAL A" to "KANAL H"

struct RecordingHeader {
    std::string program;  // "pelidron"
    std::string version;  // "1.0.0"
    std::int32_t vendorId = 0;
    std::int32_t productId = 0;
    std::string startedAt;  // wall clock, ISO 8601 with the zone, e.g. 2026-12-22T07:01:02+01:00
    // Further comment lines after the start, e.g. how to read each channel's levels.
    std::vector<std::string> notes;
    // Set for a file made from a replay: the replayed file's name, said in place of the board,
    // whose times the rows keep (and `startedAt` is its start).
    std::string replayOf{};
};

inline constexpr std::string_view kColumnHeader = "time_s,A,B,C,D,E,F,G,H\n";

// The comment lines and the column header, each line ending in '\n'.
std::string FormatHeader(const RecordingHeader& header);

// Seconds with six decimals: 12345678 -> "12.345678"; a negative time keeps its sign.
void AppendSeconds(std::string& out, std::int64_t micros);

// `12.345678,0,127,255,3,200,1,128,254\n`
void AppendRow(std::string& out, std::int64_t micros, const Levels& levels);

// `# 12.345678 <text>\n`; line breaks in `text` become spaces, so a comment stays one line.
void AppendComment(std::string& out, std::int64_t micros, std::string_view text);
// `# <text>\n`, likewise one line.
void AppendComment(std::string& out, std::string_view text);

}  // namespace recording
