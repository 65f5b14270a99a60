// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/csv_format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace recording {

// Builds a recording's lines as text: the head as a string of its own, rows and marks appended to
// a string the caller owns. AppendEntry chooses by the entry's kind between AppendRow and the
// timed AppendComment, and both write their time through PutSeconds. TriggerEntry packs a trigger
// into an entry's general fields, and AppendEntry's Trigger case reads them back, so the two must
// change together.
std::string FormatHeader(const RecordingHeader& header) {
    char ids[32];
    std::snprintf(ids, sizeof ids, "%04x:%04x", static_cast<unsigned>(header.vendorId),
                  static_cast<unsigned>(header.productId));
    std::string out;
    out += "# " + header.program + " " + header.version + "\n";
    if (header.replayOf.empty()) {
        AppendComment(out, std::string(kBoardPrefix) + ids);
    } else {
        AppendComment(out, std::string(kReplayOfPrefix) + header.replayOf);
    }
    out += "# ";
    out += kStartedPrefix;
    out += header.startedAt + "\n";
    for (const std::string& note : header.notes) AppendComment(out, note);
    AppendComment(out, header.replayOf.empty() ? kTimeOfBoard : kTimeOfReplay);
    out += kColumnHeader;
    out += '\n';
    return out;
}

namespace {
// Longest: "-9223372036854.775807".
constexpr std::size_t kSecondsLength = 21;

// Writes at `p` without a terminating NUL and returns the end of the text; the caller provides
// kSecondsLength bytes. -1500000 becomes "-1.500000".
char* PutSeconds(char* p, std::int64_t micros) {
    std::uint64_t magnitude = static_cast<std::uint64_t>(micros);
    if (micros < 0) {
        *p++ = '-';
        // Negated as unsigned, because the lowest int64 has no positive counterpart in the signed
        // type.
        magnitude = 0 - magnitude;
    }
    p = std::to_chars(p, p + 20, magnitude / 1000000).ptr;
    *p++ = '.';
    std::uint64_t rest = magnitude % 1000000;
    // Filled from the right so that leading zeros are kept: a rest of 42 gives "000042".
    for (int i = 5; i >= 0; --i) {
        p[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    return p + 6;
}
}  // namespace

void AppendSeconds(std::string& out, std::int64_t micros) {
    char seconds[kSecondsLength];
    out.append(seconds, PutSeconds(seconds, micros));
}

void AppendRow(std::string& out, std::int64_t micros, const acquisition::Levels& levels) {
    // Put together first and appended once: the writer formats a row per report, and an append
    // per field cost it 1270 instructions a row (callgrind), most of them in std::string.
    char row[kSecondsLength + acquisition::kChannels * 4 + 1];
    // `row` has room for the longest time, a comma and three digits for each channel, and the line
    // break, so the fields are written without checks.
    char* p = PutSeconds(row, micros);
    for (std::uint8_t level : levels) {
        *p++ = ',';
        p = std::to_chars(p, p + 3, level).ptr;
    }
    *p++ = '\n';
    out.append(row, p);
}

void AppendComment(std::string& out, std::int64_t micros, std::string_view text) {
    out += "# ";
    AppendSeconds(out, micros);
    out += ' ';
    // Replaced one for one: a "\r\n" in the text becomes two spaces.
    for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    out += '\n';
}

void AppendComment(std::string& out, std::string_view text) {
    out += "# ";
    for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    out += '\n';
}

namespace {
std::string Reports(std::uint64_t count) {
    return std::to_string(count) + std::string(count == 1 ? kReport : kReports);
}

// Milliseconds with three decimals: 1500 us -> "1.500".
std::string Millis(std::uint64_t micros) {
    std::string out = std::to_string(micros / 1000) + ".";
    // Adding 1000 keeps the leading zeros once the first digit is cut: 1042 us gives "1." and
    // "1042", so "1.042".
    const std::string fraction = std::to_string(1000 + micros % 1000);
    return out + fraction.substr(1);
}
}  // namespace

void AppendEntry(std::string& out, const Entry& entry) {
    switch (entry.kind) {
        case Entry::Kind::Report:
            AppendRow(out, entry.micros, entry.levels);
            break;
        case Entry::Kind::Dropped:
            AppendComment(
                out, entry.micros,
                Reports(entry.count) + std::string(kMissingHere) + std::string(kWhyQueueFull));
            break;
        case Entry::Kind::Unread:
            AppendComment(
                out, entry.micros,
                Reports(entry.count) + std::string(kMissingHere) + std::string(kWhyUnread));
            break;
        case Entry::Kind::Unplugged:
            AppendComment(out, entry.micros, kUnplugged);
            break;
        case Entry::Kind::Plugged:
            AppendComment(out, entry.micros, kPlugged);
            break;
        case Entry::Kind::Jump: {
            // The mark carries the time jumped from, its text the time jumped to: micros 5000000
            // and to 0 give "# 5.000000 replay jumped from here to 0.000000".
            std::string text(kJumpedTo);
            AppendSeconds(text, entry.to);
            AppendComment(out, entry.micros, text);
            break;
        }
        case Entry::Kind::Trigger: {
            // The level with three decimals: a level set in volts is seldom a whole count.
            const std::uint64_t milli =
                static_cast<std::uint64_t>(std::clamp<std::int64_t>(entry.to, 0, 255000));
            std::string text(kTriggerOn);
            // The remainder keeps the channel in range for an entry that TriggerEntry did not
            // make.
            text +=
                acquisition::ChannelLetter(static_cast<int>(entry.count % acquisition::kChannels));
            text += entry.interval != 0 ? kRisingThrough : kFallingThrough;
            // 127500 gives "127" and, from 1500 without its first digit, "500".
            text +=
                std::to_string(milli / 1000) + "." + std::to_string(1000 + milli % 1000).substr(1);
            AppendComment(out, entry.micros, text);
            break;
        }
        case Entry::Kind::Silence:
            AppendComment(out, entry.micros,
                          std::string(kSilenceStart) + Millis(entry.count) +
                              std::string(kSilenceInterval) + Millis(entry.interval) + " ms" +
                              std::string(kSilenceEnd));
            break;
    }
}

// Here `count` holds the channel, `interval` the direction (1 rising, 0 falling) and `to` the
// level. Values out of range are clamped, not refused: channel -1 becomes 0, where the bare cast
// to unsigned would make it huge, and a level of 300000 becomes 255000.
Entry TriggerEntry(std::int64_t micros, const TriggerMark& mark) {
    Entry entry;
    entry.kind = Entry::Kind::Trigger;
    entry.micros = micros;
    entry.count =
        static_cast<std::uint64_t>(std::clamp(mark.channel, 0, acquisition::kChannels - 1));
    entry.interval = mark.rising ? 1 : 0;
    entry.to = std::clamp<std::int64_t>(mark.milliLevel, 0, 255000);
    return entry;
}

// Compares only the fixed words at both ends, not the numbers between them; `text` must come
// without the "# " and the time.
bool IsPossibleLoss(std::string_view text) {
    return text.starts_with(kSilenceStart) && text.ends_with(kSilenceEnd);
}

}  // namespace recording
