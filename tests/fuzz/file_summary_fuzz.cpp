// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the whole-file summary (recording/summary_scan.h) of any file.
//
// Input: byte 0 chooses whether a recorder's head is put before the rest, byte 1 how often the
// rest is repeated (so that files pass the summary's steps and the reader's buffer), byte 2 how
// many threads read it and where its pieces start; the rest is the file's text.
// Checks, each of which aborts with "contract violated: ..." when broken:
//   - one thread's summary is what one reader from the start sees: the counts, the marks, the
//     bad lines told, every row read back through the summary's places (time, line, levels),
//     the envelope of every 16 rows and of stretches with ragged ends;
//   - several threads with the pieces starting anywhere give the same summary;
//   - the summary's memory stays within a small multiple of the file's size;
//   - the held view's source over it (file_view/file_source.h) gives every row as the reader
//     does, from its blocks read back to front, and a frame's columns over the whole file and
//     over a few rows, each column's envelope that of its own rows.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "file_view/file_source.h"
#include "recording/file_rows.h"
#include "recording/summary_scan.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

using fuzz_files::Check;
using recording::FileMark;
using recording::FileSummary;
using recording::Line;

const char kHead[] =
    "# pelidron 1.0.0\n# board: USB 1784:07d8\n# started: 2026-12-22T07:01:02.345+01:00\n"
    "time_s,A,B,C,D,E,F,G,H\n";

struct Plain {
    std::vector<Line> rows;
    std::vector<FileMark> marks;
    std::vector<std::string> told;
    recording::SummaryCounts counts;
};

Plain PlainPass(const recording::RecordingFile& file) {
    Plain plain;
    recording::RecordingReader reader(file);
    Line line;
    while (reader.Next(line)) {
        if (line.kind == Line::Kind::Row) {
            line.text = {};
            plain.rows.push_back(line);
            continue;
        }
        if (line.kind == Line::Kind::Bad) {
            ++plain.counts.badLines;
            if (plain.told.size() < 100) {
                plain.told.push_back(recording::Describe(line) + "; skipped");
                if (plain.told.size() == 100) {
                    plain.told.push_back("further bad lines are not told, only counted");
                }
            }
            continue;
        }
        FileMark mark;
        if (!recording::MarkOf(line, mark)) continue;
        mark.before = plain.rows.size();
        ++plain.counts.marks;
        if (plain.marks.size() < recording::SummaryPart::kMarkCapacity) plain.marks.push_back(mark);
    }
    plain.counts.rows = plain.rows.size();
    return plain;
}

struct Seen {
    std::uint64_t rows = 0;
    recording::SummaryCounts counts;
    std::vector<FileMark> marks;
    std::vector<std::string> told;
    std::vector<recording::RowEnvelope> envelopes;  // of every 16 rows, then ragged stretches
    std::vector<recording::RowSums> sums;
    bool operator==(const Seen&) const = default;
};

Seen Summarise(const std::string& path, int threads, std::vector<std::uint64_t> splits,
               std::uint64_t size, const Plain* plain) {
    recording::ScanOptions options;
    options.threads = threads;
    options.splits = std::move(splits);
    recording::SummaryScan scan(path, options);
    Check(scan.Error().empty(), "the file opened once opens again");
    scan.WaitComplete();
    Check(scan.Progress().complete && scan.Progress().error.empty(), "the scan completes");
    Seen seen;
    scan.Store().Read([&](const FileSummary& summary) {
        Check(summary.Bytes() <= 65536 + 16 * size, "the summary's memory within 16 bytes a byte");
        recording::FileRows rows(scan.File().Descriptor());
        seen.rows = summary.Rows();
        seen.counts = summary.Counts();
        seen.marks = summary.Marks();
        seen.told = summary.ToldLines();
        for (std::uint64_t from = 0; from < seen.rows; from += 16) {
            seen.envelopes.push_back(RangeOf(summary, rows, from, from + 16));
        }
        for (std::uint64_t from = 0; from < seen.rows; from += 37) {
            seen.envelopes.push_back(RangeOf(summary, rows, from, from + 4100));
            seen.sums.push_back(SumsOf(summary, rows, from, from + 4100));
        }
        if (!plain) return;
        std::uint64_t next = 0;
        const bool whole = rows.Read(summary, 0, seen.rows, [&](std::uint64_t row, const Line& l) {
            const Line& p = plain->rows[row];
            Check(row == next++ && l.micros == p.micros && l.offset == p.offset &&
                      l.levels == p.levels,
                  "a row read back through the places is the reader's");
        });
        Check(whole && next == seen.rows, "every row read back");
        for (std::uint64_t from = 0; from < seen.rows; from += 16) {
            recording::RowEnvelope expected = recording::EmptyEnvelope();
            for (std::uint64_t i = from; i < std::min(from + 16, seen.rows); ++i) {
                Widen(expected, plain->rows[i].levels);
            }
            Check(seen.envelopes[from / 16] == expected, "an envelope of 16 rows");
        }
    });
    return seen;
}

void CheckSource(const std::string& path, const Plain& plain, int threads) {
    file_view::FileSource source(path, {false, threads}, nullptr);
    source.WaitComplete();
    Check(source.End() == plain.rows.size(), "the source's reports are the reader's rows");
    bool jumps = false;
    for (const FileMark& mark : plain.marks)
        jumps = jumps || mark.kind == recording::Entry::Kind::Jump;
    std::int64_t later = INT64_MAX;
    for (std::uint64_t seq = source.End(); seq-- > 0;) {
        const history::Report report = source.ReportAt(seq);
        Check(report.levels == plain.rows[seq].levels, "a report's levels are its row's");
        Check(jumps || report.micros == plain.rows[seq].micros, "a report's time is its row's");
        Check(report.micros <= later, "the reports' times rise");
        later = report.micros;
    }
    if (source.End() == 0) return;
    const std::int64_t first = source.ReportAt(0).micros;
    const std::int64_t last = source.ReportAt(source.End() - 1).micros;
    for (const std::int64_t span : {last - first + 1, std::int64_t{40}}) {
        std::vector<std::int64_t> starts(501);
        for (int c = 0; c <= 500; ++c) starts[c] = first + span * c / 500;
        std::vector<history::Column> columns(500);
        source.Columns(starts, columns);
        std::uint64_t from = columns.front().from;
        for (const history::Column& column : columns) {
            Check(column.from == from && column.from <= column.to && column.to <= source.End(),
                  "the columns follow one another");
            from = column.to;
            if (column.from == column.to) continue;
            recording::RowEnvelope expected = recording::EmptyEnvelope();
            for (std::uint64_t i = column.from; i < column.to; ++i) {
                Widen(expected, plain.rows[i].levels);
            }
            Check(column.envelope.min == expected.min && column.envelope.max == expected.max,
                  "a column's envelope is its rows'");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    std::string text;
    if (data[0] & 1) text = kHead;
    const std::string rest(reinterpret_cast<const char*>(data) + 3, size - 3);
    const int repeats = 1 + data[1] % 24;
    for (int i = 0; i < repeats; ++i) text += rest;
    const fuzz_files::ScratchFolder folder("file-summary-fuzz");
    const std::string path = folder.path + "/in.csv";
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    const recording::RecordingFile file = recording::RecordingFile::Open(path);
    if (!file.Ok()) return 0;
    const Plain plain = PlainPass(file);
    const Seen one = Summarise(path, 1, {}, text.size(), &plain);
    Check(one.rows == plain.rows.size() && one.counts.rows == plain.counts.rows &&
              one.counts.badLines == plain.counts.badLines &&
              one.counts.marks == plain.counts.marks,
          "the counts are the reader's");
    Check(one.marks == plain.marks, "the marks are the reader's");
    Check(one.told == plain.told, "the bad lines told are the reader's");
    // Pieces from byte 2: up to 4 threads, splits spread by it over the body.
    const int threads = 2 + data[2] % 3;
    std::vector<std::uint64_t> splits;
    const std::uint64_t body = file.Head().bodyOffset;
    for (int i = 1; i < threads + 2; ++i) {
        const std::uint64_t span = text.size() - body + 1;
        splits.push_back(body + (static_cast<std::uint64_t>(data[2]) * 131 * i) % span);
    }
    Check(Summarise(path, threads, splits, text.size(), nullptr) == one,
          "several threads and any splits give one thread's summary");
    CheckSource(path, plain, threads);
    return 0;
}
