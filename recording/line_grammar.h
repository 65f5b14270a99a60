// SPDX-License-Identifier: GPL-3.0-or-later
// The grammar of one line of a recording, as recording/recording_reader.h describes it: a body's
// row or comment, and a comment of the head. The reader's own parts, pure functions of the
// line's text, with the words from recording/csv_format.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "recording/csv_format.h"
#include "recording/recording_reader.h"

namespace recording {

// A line without the CR of a CRLF line end.
std::string_view WithoutCr(std::string_view text);

// A body's comment line (from its '#'): a mark, a note, a bad line (a time out of range) in
// `line`, or false for nothing to hand over (a comment without a time). `line.text` points
// into `text`.
bool ParseComment(std::string_view text, Line& line);

// A body's line that is not a comment: a row, or a bad line whose time and levels stay 0.
void ParseRow(std::string_view text, Line& line);

// A note's text (Line::text) that a trigger's mark wrote (kTriggerOn): what it says; none for
// any other text.
std::optional<TriggerMark> ParseTriggerMark(std::string_view text);

// One of the head's comments (after '#' and the spaces after it) into `head`; `first`: the
// head's first comment, the one that may name the program and its version.
void ReadHeadComment(std::string_view comment, bool first, RecordingHeader& head);

}  // namespace recording
