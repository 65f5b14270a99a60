// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/line_grammar.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace recording {

namespace {

// Turns the text of one recording line into a Line, a TriggerMark or header fields, and a bad Line
// back into words. The functions keep no state: each takes its text and fills what the caller
// passes in or returns a value. Rows and comments share ParseTime, so a time has the same syntax
// and limits in both. Syntax is judged before range, which keeps "not a number" apart from "a
// number too large". A row or comment with a value out of range becomes a Bad line with its times
// cleared, and Describe words its error.
constexpr std::int64_t kWholeBound = 1000000000000;  // past kTimeLimitSeconds, inside int64 us
// Eighteen digits stay below 10^18, so the count cannot wrap; MissingCount gives 0 for a
// nineteenth digit.
constexpr int kMaxCountDigits = 18;                  // inside uint64

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// OutOfRange is kept apart from NotANumber because ParseComment drops a comment without a time but
// reports one whose time is too large.
enum class TimeParse { Ok, NotANumber, OutOfRange };

// `[-]digits[.digits]` in seconds, rounded to the nearest microsecond, within
// kTimeLimitMicros.
TimeParse ParseTime(std::string_view text, std::int64_t& micros) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    const std::size_t wholeStart = i;
    std::int64_t whole = 0;
    bool huge = false;  // any number of digits is a number, but one out of range
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        // Once the bound is reached, the digits are only checked, not added up. Below it, whole *
        // 1000000 stays under 10^18, so the sum further down cannot overflow.
        if (!huge) {
            whole = whole * 10 + (text[i] - '0');
            huge = whole >= kWholeBound;
        }
    }
    // Catches an empty text, a lone "-" and ".5": at least one digit must stand before the point.
    if (i == wholeStart) return TimeParse::NotANumber;
    std::int64_t fraction = 0;
    int digits = 0;
    bool roundUp = false;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fractionStart = ++i;
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            // Six decimals are microseconds and the seventh only decides the rounding: "1.2345675"
            // gives fraction 234567 and roundUp, so 1234568. Further digits are checked but have
            // no effect, since digits stops at 7.
            if (digits < 6) {
                fraction = fraction * 10 + (text[i] - '0');
            } else if (digits == 6) {
                roundUp = text[i] >= '5';
            }
            if (digits <= 6) ++digits;
        }
        if (i == fractionStart) return TimeParse::NotANumber;
    }
    // This comes before the huge check, so a long run of digits with a stray character after it is
    // not a number rather than out of range.
    if (i != text.size()) return TimeParse::NotANumber;
    if (huge) {
        micros = 0;
        return TimeParse::OutOfRange;
    }
    // Scales a short fraction to microseconds: ".5" is 5 with one digit, and five more steps make
    // it 500000.
    for (int d = std::min(digits, 6); d < 6; ++d) fraction *= 10;
    // The round-up may carry into the seconds: "0.9999999" becomes 999999 + 1, which is 1000000.
    // The sign is applied afterwards, so halves round away from zero.
    micros = whole * 1000000 + fraction + (roundUp ? 1 : 0);
    if (negative) micros = -micros;
    if (micros > kTimeLimitMicros || micros < -kTimeLimitMicros) {
        micros = 0;
        return TimeParse::OutOfRange;
    }
    return TimeParse::Ok;
}

enum class LevelParse { Ok, NotANumber, TooHigh };

// Writes level only on Ok. Leading zeros are accepted, so "007" is 7.
LevelParse ParseLevel(std::string_view text, std::uint8_t& level) {
    if (text.empty()) return LevelParse::NotANumber;
    unsigned value = 0;
    bool tooHigh = false;
    for (char c : text) {
        if (!IsDigit(c)) return LevelParse::NotANumber;
        // Adding stops once the value is over 255, so no length of text can overflow it. The loop
        // still runs on, which makes "300x" NotANumber and not TooHigh.
        if (!tooHigh) value = value * 10 + static_cast<unsigned>(c - '0');
        tooHigh = tooHigh || value > 255;
    }
    if (tooHigh) return LevelParse::TooHigh;
    level = static_cast<std::uint8_t>(value);
    return LevelParse::Ok;
}

// "5 reports missing here..." or "1 report missing here...": the count, else 0. The count's
// word is not matched with the count ("1 reports" is 1).
std::uint64_t MissingCount(std::string_view text) {
    std::size_t i = 0;
    std::uint64_t count = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        if (i == kMaxCountDigits) return 0;
        count = count * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    // Without digits there is no count. A written count of 0 gives the same result, so
    // ParseComment keeps both as notes.
    if (i == 0) return 0;
    const std::string_view rest = text.substr(i);
    std::string_view word = rest;
    if (word.starts_with(kReports)) {
        word.remove_prefix(kReports.size());
    } else if (word.starts_with(kReport)) {
        word.remove_prefix(kReport.size());
    } else {
        return 0;
    }
    return word.starts_with(kMissingHere) ? count : 0;
}

}  // namespace

// Takes off one CR at most; a second one stays part of the text.
std::string_view WithoutCr(std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

// The text must not be empty, as its first character is removed unseen.
bool ParseComment(std::string_view text, Line& line) {
    text.remove_prefix(1);  // '#'
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // Without a space, find gives npos and substr then takes the whole text as the time.
    const std::size_t space = text.find(' ');
    switch (ParseTime(text.substr(0, space), line.micros)) {
        case TimeParse::Ok:
            break;
        case TimeParse::NotANumber:
            return false;
        case TimeParse::OutOfRange:
            line.micros = 0;
            line.kind = Line::Kind::Bad;
            line.error = LineError::TimeOutOfRange;
            return true;
    }
    // Only the one space after the time is dropped. Any further space stays in the text and keeps
    // it from matching a mark, which makes it a note.
    const std::string_view said = space == std::string_view::npos ? "" : text.substr(space + 1);
    line.text = said;
    if (said == kPlugged) {
        line.kind = Line::Kind::Plugged;
    } else if (said == kUnplugged) {
        line.kind = Line::Kind::Unplugged;
    } else if (said.starts_with(kJumpedTo)) {
        switch (ParseTime(said.substr(kJumpedTo.size()), line.to)) {
            case TimeParse::Ok:
                line.kind = Line::Kind::Jump;
                break;
            case TimeParse::NotANumber:
                // Words that begin like a jump but have no proper time after them are somebody's
                // note, not an error.
                line.kind = Line::Kind::Note;
                break;
            case TimeParse::OutOfRange:
                // The comment's own time was already read well, so it is cleared here to leave a
                // bad line without times.
                line.micros = 0;
                line.to = 0;
                line.kind = Line::Kind::Bad;
                line.error = LineError::TimeOutOfRange;
                break;
        }
    } else if ((line.count = MissingCount(said)) != 0) {
        line.kind = Line::Kind::Missing;
    } else {
        line.kind = Line::Kind::Note;
    }
    return true;
}

namespace {
void ParseFields(std::string_view text, Line& line) {
    // Set first, so that each early return below leaves a bad line; only the end turns it into a
    // row.
    line.kind = Line::Kind::Bad;
    std::uint32_t fields = 1;
    // Fields are one more than the commas, so an empty line has 1 field and a trailing comma adds
    // an empty one.
    for (char c : text) fields += c == ',' ? 1 : 0;
    if (fields != kRowFields) {
        line.error = LineError::FieldCount;
        line.fields = fields;
        return;
    }
    std::size_t start = 0;
    for (int field = 0; field < kRowFields; ++field) {
        const std::size_t comma = text.find(',', start);
        // For the last field comma is npos, and the large length is cut to the rest of the text.
        // The count checked above ensures that the earlier fields do find their comma.
        const std::string_view value = text.substr(start, comma - start);
        start = comma + 1;
        // Noted before the value is parsed, so that an error names its column; the first bad field
        // ends the row.
        line.field = static_cast<std::uint8_t>(field);
        if (field == 0) {
            const TimeParse time = ParseTime(value, line.micros);
            if (time != TimeParse::Ok) {
                line.error = time == TimeParse::NotANumber ? LineError::NotANumber
                                                           : LineError::TimeOutOfRange;
                return;
            }
            continue;
        }
        switch (ParseLevel(value, line.levels[field - 1])) {
            case LevelParse::Ok:
                break;
            case LevelParse::NotANumber:
                line.error = LineError::NotANumber;
                return;
            case LevelParse::TooHigh:
                line.error = LineError::LevelTooHigh;
                return;
        }
    }
    line.field = 0;
    line.kind = Line::Kind::Row;
}

}  // namespace

void ParseRow(std::string_view text, Line& line) {
    ParseFields(text, line);
    // Fields are stored as they are read. In a row starting "1.5,10,300" the time and the first
    // level are already set when the second level fails, so they are cleared here. The error and
    // field stay for Describe.
    if (line.kind == Line::Kind::Bad) {
        line.micros = 0;
        line.levels = {};
    }
}

std::optional<TriggerMark> ParseTriggerMark(std::string_view text) {
    if (!text.starts_with(kTriggerOn)) return std::nullopt;
    text.remove_prefix(kTriggerOn.size());
    TriggerMark mark;
    if (text.empty() || text[0] < 'A' || text[0] >= 'A' + acquisition::kChannels) {
        return std::nullopt;
    }
    // Channels count from 0: 'C' gives 2.
    mark.channel = text[0] - 'A';
    text.remove_prefix(1);
    // Sets no direction: a rising mark relies on TriggerMark's default.
    if (text.starts_with(kRisingThrough)) {
        text.remove_prefix(kRisingThrough.size());
    } else if (text.starts_with(kFallingThrough)) {
        mark.rising = false;
        text.remove_prefix(kFallingThrough.size());
    } else {
        return std::nullopt;
    }
    // `127.500`: whole counts, up to three decimals, no more than 255.
    std::int64_t whole = 0;
    std::size_t i = 0;
    // A fourth digit is left unread and fails the end check below, as does a fourth decimal:
    // "127.5000" is refused, not rounded.
    for (; i < text.size() && IsDigit(text[i]) && i < 3; ++i) whole = whole * 10 + (text[i] - '0');
    if (i == 0) return std::nullopt;
    std::int64_t milli = 0;
    int decimals = 0;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsDigit(text[i]) && decimals < 3; ++i, ++decimals) {
            milli = milli * 10 + (text[i] - '0');
        }
        if (decimals == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    for (; decimals < 3; ++decimals) milli *= 10;
    // The level is held in thousandths: "127.5" has its 5 scaled to 500 and gives 127500. "255"
    // just passes, "255.001" does not.
    mark.milliLevel = whole * 1000 + milli;
    if (mark.milliLevel > 255000) return std::nullopt;
    return mark;
}

void ReadHeadComment(std::string_view comment, bool first, RecordingHeader& head) {
    if (comment.starts_with(kBoardPrefix)) {
        unsigned vendor = 0;
        unsigned product = 0;
        // sscanf needs a terminated string, which a string_view does not promise.
        const std::string ids(comment.substr(kBoardPrefix.size()));
        // The width of 4 keeps each hex id within 16 bits. Both must be read, or the head's ids
        // stay as they were.
        if (std::sscanf(ids.c_str(), "%4x:%4x", &vendor, &product) == 2) {
            head.vendorId = static_cast<std::uint16_t>(vendor);
            head.productId = static_cast<std::uint16_t>(product);
        }
    } else if (comment.starts_with(kStartedPrefix)) {
        head.startedAt = std::string(comment.substr(kStartedPrefix.size()));
    } else if (comment.starts_with(kReplayOfPrefix)) {
        head.replayOf = std::string(comment.substr(kReplayOfPrefix.size()));
    } else if (comment == kTimeOfBoard || comment == kTimeOfReplay) {
        // What time_s means, which the board or replayOf has said.
    } else if (first) {
        // "# pelidron 1.0.0"
        const std::size_t space = comment.find(' ');
        // Exactly one space means a program and its version. A first comment of one word, or of
        // three, is kept as a note.
        if (space != std::string_view::npos && comment.find(' ', space + 1) == comment.npos) {
            head.program = std::string(comment.substr(0, space));
            head.version = std::string(comment.substr(space + 1));
        } else {
            head.notes.emplace_back(comment);
        }
    } else {
        head.notes.emplace_back(comment);
    }
}

namespace {
std::string FieldName(std::uint8_t field) {
    // Field 0 is the time, so channel letters start at field 1; this mirrors levels[field - 1] in
    // ParseFields.
    if (field == 0) return std::string(kTimeColumn);
    return std::string(1, acquisition::ChannelLetter(field - 1));
}
}  // namespace

std::string Describe(const Line& bad) {
    std::string out = "line " + std::to_string(bad.number) + ": ";
    // The parsers above set only FieldCount, NotANumber, LevelTooHigh and TimeOutOfRange; the
    // other errors concern neighbouring rows or the raw line.
    switch (bad.error) {
        case LineError::None:
            return out + "read";
        case LineError::FieldCount:
            return out + std::to_string(bad.fields) + (bad.fields == 1 ? " field" : " fields") +
                   ", where a row has " + std::to_string(kRowFields) + " (time_s and A to H)";
        case LineError::NotANumber:
            return out + FieldName(bad.field) + " is not a number" +
                   (bad.field == 0 ? " of seconds" : " (0 to 255)");
        case LineError::LevelTooHigh:
            return out + FieldName(bad.field) + " is over 255";
        case LineError::TimeGoesBack:
            return out + "its time is earlier than the row before it";
        case LineError::TimeOutOfRange:
            return out + "its time is beyond " + std::to_string(kTimeLimitSeconds) +
                   " s either way (31 years)";
        case LineError::AheadOfLaterRows:
            return out + "its time is ahead of the rows after it";
        case LineError::TooLong:
            return out + "longer than " + std::to_string(RecordingReader::kMaxLineLength) +
                   " bytes";
        case LineError::NulByte:
            return out + "holds a NUL byte";
        case LineError::NoLineEnd:
            return out + "the last line has no line end (cut off?)";
    }
    // Reached only for a value that is none of the enumerators; the text is then just the line
    // number.
    return out;
}

}  // namespace recording
