// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings in memory for the reader's tests, and the lines they give as a test expects them.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recording/recording_reader.h"

namespace recording::testing {

// The head the recorder writes for a board, as a test's file begins.
inline const std::string kHead =
    "# pelidron 1.0.0\n"
    "# board: USB 1784:07d8\n"
    "# started: 2026-12-22T07:01:02.345+01:00\n"
    "# time_s: seconds since the start, monotonic clock, when the report arrived\n"
    "time_s,A,B,C,D,E,F,G,H\n";
inline constexpr std::uint64_t kFirstBodyLine = 6;  // after kHead

// A file in memory with `text` in it, opened as a recording.
inline RecordingFile FileWith(const std::string& text) {
    const int fd = memfd_create("recording", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    return RecordingFile::FromDescriptor(fd);
}

// Every line the reader hands over, without their text (which points into its buffer).
inline std::vector<Line> ReadAll(RecordingReader& reader) {
    std::vector<Line> lines;
    Line line;
    while (reader.Next(line)) {
        line.text = {};
        lines.push_back(line);
    }
    EXPECT_EQ(reader.ReadError(), "");
    return lines;
}

inline Line Row(std::int64_t micros, acquisition::Levels levels) {
    Line line;
    line.kind = Line::Kind::Row;
    line.micros = micros;
    line.levels = levels;
    return line;
}

inline Line Mark(Line::Kind kind, std::int64_t micros, std::uint64_t count = 0) {
    Line line;
    line.kind = kind;
    line.micros = micros;
    line.count = count;
    return line;
}

inline Line Bad(LineError error, std::uint8_t field = 0, std::uint32_t fields = 0,
                std::int64_t micros = 0) {
    Line line;
    line.micros = micros;
    line.error = error;
    line.field = field;
    line.fields = fields;
    return line;
}

// The same line, as far as its kind, time, levels, count and fault go.
inline void ExpectSame(const Line& got, const Line& want, const std::string& context) {
    EXPECT_EQ(got.kind, want.kind) << context;
    EXPECT_EQ(got.micros, want.micros) << context;
    EXPECT_EQ(got.levels, want.levels) << context;
    EXPECT_EQ(got.count, want.count) << context;
    EXPECT_EQ(got.error, want.error) << context;
    EXPECT_EQ(got.field, want.field) << context;
    EXPECT_EQ(got.fields, want.fields) << context;
}

}  // namespace recording::testing
