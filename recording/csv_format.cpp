// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/csv_format.h"

#include <charconv>
#include <cstdio>

namespace recording {

namespace {
void AppendNumber(std::string& out, std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}
}  // namespace

std::string FormatHeader(const RecordingHeader& header) {
    char ids[32];
    std::snprintf(ids, sizeof ids, "%04x:%04x", static_cast<unsigned>(header.vendorId) & 0xFFFF,
                  static_cast<unsigned>(header.productId) & 0xFFFF);
    std::string out;
    out += "# " + header.program + " " + header.version + "\n";
    if (header.replayOf.empty()) {
        out += "# board: USB " + std::string(ids) + "\n";
    } else {
        AppendComment(out, "replay of: " + header.replayOf);
    }
    out += "# started: " + header.startedAt + "\n";
    for (const std::string& note : header.notes) AppendComment(out, note);
    out += header.replayOf.empty()
               ? "# time_s: seconds since the start, monotonic clock, when the report arrived\n"
               : "# time_s: seconds since the start, the replayed file's own times\n";
    out += kColumnHeader;
    return out;
}

namespace {
// Longest: "-9223372036854.775807".
constexpr std::size_t kSecondsLength = 21;

char* PutSeconds(char* p, std::int64_t micros) {
    std::uint64_t magnitude = static_cast<std::uint64_t>(micros);
    if (micros < 0) {
        *p++ = '-';
        magnitude = 0 - magnitude;
    }
    p = std::to_chars(p, p + 20, magnitude / 1000000).ptr;
    *p++ = '.';
    std::uint64_t rest = magnitude % 1000000;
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

void AppendRow(std::string& out, std::int64_t micros, const Levels& levels) {
    // Put together first and appended once: the writer formats a row per report, and an append
    // per field cost it 1270 instructions a row (callgrind), most of them in std::string.
    char row[kSecondsLength + 8 * 4 + 1];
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
    for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    out += '\n';
}

void AppendComment(std::string& out, std::string_view text) {
    out += "# ";
    for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    out += '\n';
}

}  // namespace recording
