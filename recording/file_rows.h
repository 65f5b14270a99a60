// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a small stretch of a summarised recording, read from the file through the
// summary's places (recording/file_summary.h): one pread from the place of the 16th row at or
// before the stretch, then the existing reader's grammar and rules, so the rows are those the
// summary counted. A reader put at a good row's line with that row's own time as the last good
// row's decides every line after it as the reader from the start did.
//
// Threads: one FileRows belongs to one thread; the file's descriptor may be shared (pread).
// The summary must hold the rows asked for (and not change meanwhile: read it under its store's
// lock). A file that no longer holds them (cut short, rewritten) gives fewer rows and false.
#pragma once

#include <cstdint>

#include "recording/file_summary.h"
#include "recording/recording_reader.h"

namespace recording {

class FileRows {
  public:
    explicit FileRows(int fd) : reader_(fd, Position{}) {}

    // `fn(row, line)` for each good row numbered [from, to); false when the file did not give
    // them all.
    template <typename Fn>
    bool Read(const FileSummary& summary, std::uint64_t from, std::uint64_t to, Fn&& fn);

    // The first row in [from, to) whose time is at or after `micros` (`to` when none is), in a
    // stretch of rows whose times rise (no jump mark inside).
    std::uint64_t FirstAtOrAfter(const FileSummary& summary, std::int64_t micros,
                                 std::uint64_t from, std::uint64_t to);

  private:
    RecordingReader reader_;
};

// The envelope and the sums of rows [from, to): the summary's steps, and the rows at the ends
// they do not cover read with `rows`. `whole`, if given, is false when the file did not give
// those rows.
RowEnvelope RangeOf(const FileSummary& summary, FileRows& rows, std::uint64_t from,
                    std::uint64_t to, bool* whole = nullptr);
RowSums SumsOf(const FileSummary& summary, FileRows& rows, std::uint64_t from, std::uint64_t to,
               bool* whole = nullptr);

template <typename Fn>
bool FileRows::Read(const FileSummary& summary, std::uint64_t from, std::uint64_t to, Fn&& fn) {
    to = std::min(to, summary.Rows());
    if (from >= to) return true;
    std::uint64_t row = 0;
    const RowPlace place = summary.PlaceAtOrBefore(from, row);
    reader_.Seek(Position{place.offset, 1, true, place.micros});
    Line line;
    bool first = true;
    while (row < to && reader_.Next(line)) {
        if (line.kind != Line::Kind::Row) continue;
        if (first && (line.offset != place.offset || line.micros != place.micros)) return false;
        first = false;
        if (row >= from) fn(row, line);
        ++row;
    }
    return row == to;
}

}  // namespace recording
