// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/file_rows.h"

namespace recording {

// Answers time and range queries by joining the summary's steps with a few rows read back from the
// file. The range functions collect the uncovered end rows in a separate result while the summary
// walks, then merge the two. The time search lets the summary's places narrow the stretch first,
// so its callback sees at most 17 rows.
std::uint64_t FileRows::FirstAtOrAfter(const FileSummary& summary, std::int64_t micros,
                                       std::uint64_t from, std::uint64_t to) {
    to = std::min(to, summary.Rows());
    if (from >= to) return to;
    // The first place at or after the time; the row lies after the place before it.
    const std::uint64_t placed = summary.PlaceRowAtOrAfter(micros, from, to);
    // With `placed` 48 the rows 32 to 48 are read: row 32's place was already too early. The test
    // keeps the unsigned subtraction from wrapping.
    const std::uint64_t start =
        std::max(from, placed >= SummaryPart::kStep ? placed - SummaryPart::kStep : 0);
    std::uint64_t found = placed;
    bool any = false;
    Read(summary, start, std::min(placed + 1, to), [&](std::uint64_t row, const Line& line) {
        if (!any && line.micros >= micros) {
            found = row;
            any = true;
        }
    });
    return any ? found : placed;
}

RowEnvelope RangeOf(const FileSummary& summary, FileRows& rows, std::uint64_t from,
                    std::uint64_t to, bool* whole) {
    RowEnvelope ends = EmptyEnvelope();
    bool all = true;
    RowEnvelope envelope = summary.Range(from, to, [&](std::uint64_t a, std::uint64_t b) {
        // `all` stands after the call, so a stretch that failed does not stop the next from being
        // read.
        all = rows.Read(summary, a, b, [&](std::uint64_t, const Line& line) {
            Widen(ends, line.levels);
        }) && all;
    });
    Widen(envelope, ends);
    if (whole) *whole = all;
    return envelope;
}

RowSums SumsOf(const FileSummary& summary, FileRows& rows, std::uint64_t from, std::uint64_t to,
               bool* whole) {
    RowSums ends;
    bool all = true;
    RowSums sums = summary.RangeSums(from, to, [&](std::uint64_t a, std::uint64_t b) {
        all = rows.Read(summary, a, b, [&](std::uint64_t, const Line& line) {
            AddTo(ends, line.levels);
        }) && all;
    });
    for (int k = 0; k < acquisition::kChannels; ++k) {
        sums.sum[k] += ends.sum[k];
        sums.squares[k] += ends.squares[k];
    }
    if (whole) *whole = all;
    return sums;
}

}  // namespace recording
