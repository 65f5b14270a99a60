// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the recording reader and the seek index on any file.
//
// Input: byte 0 chooses whether a recorder's head is put before the rest (so that most inputs
// reach the body), byte 1 how often the rest is repeated (so that files grow past the reader's
// buffer and lines cross its edges); the rest is the file's text. The file is a memfd.
// Checks, each of which aborts with "recording_reader_fuzz: contract violated: ..." when broken:
//   - a file that opens has its body after its head, inside the file;
//   - every line handed over lies inside the file, after the one before it, with a larger
//     line number;
//   - every row is a valid report: its line in the file is nine fields of which the first is
//     its time in seconds and the others its eight levels (an independent parse with strtod
//     and strtoul), within recording::kTimeLimitMicros, and no row's time is earlier than the
//     row before it (but after a jump mark); every mark's time is within that range too;
//   - the reader looks at each byte a bounded number of times (linear time);
//   - a reader put at a position kept half-way reads on exactly as the first did;
//   - the seek index has its entries in the order of the file, each a place from which a good
//     row of its time is read next, at least a step apart; a seek to the time of any row not
//     earlier than every row before it (rows after a jump back are found from the first place
//     of their time) finds the last entry at or before it; its summary counts what the reader
//     saw;
//   - the length read from the file's tail is the last row's time where nothing in the file
//     is bad and the whole body is in the tail.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "recording/recording_reader.h"
#include "replay/recording_index.h"

namespace {

const char kHead[] =
    "# pelidron 1.0.0\n# board: USB 1784:07d8\n# started: 2026-12-22T07:01:02.345+01:00\n"
    "time_s,A,B,C,D,E,F,G,H\n";
constexpr int kMaxRepeats = 40;

[[noreturn]] void Violation(const std::string& what) {
    std::fprintf(stderr, "recording_reader_fuzz: contract violated: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

struct Seen {
    recording::Line::Kind kind;
    std::int64_t micros;
    acquisition::Levels levels;
    std::uint64_t count;
    recording::LineError error;
    std::uint64_t number;
    std::uint64_t offset;
    bool operator==(const Seen&) const = default;
};

Seen SeenOf(const recording::Line& line) {
    return {line.kind, line.micros, line.levels, line.count, line.error, line.number, line.offset};
}

// The row's line as another parser reads it.
void CheckRow(const std::string& file, const recording::Line& row) {
    std::size_t end = file.find('\n', row.offset);
    if (end == std::string::npos) Violation("a row without a line end");
    std::string text = file.substr(row.offset, end - row.offset);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (fields.size() != 9) Violation("a row of " + std::to_string(fields.size()) + " fields");
    char* stop = nullptr;
    const double seconds = std::strtod(fields[0].c_str(), &stop);
    if (fields[0].empty() || *stop != '\0') Violation("a row whose time is " + fields[0]);
    const double micros = static_cast<double>(row.micros);
    if (std::fabs(seconds * 1e6 - micros) > 1.0 + std::fabs(micros) * 1e-12) {
        Violation("row time " + fields[0] + " read as " + std::to_string(row.micros) + " us");
    }
    if (row.micros > recording::kTimeLimitMicros || row.micros < -recording::kTimeLimitMicros) {
        Violation("row time " + fields[0] + " beyond the range");
    }
    for (int i = 1; i <= 8; ++i) {
        const std::string& field = fields[i];
        const unsigned long level = std::strtoul(field.c_str(), &stop, 10);
        if (field.empty() || *stop != '\0' || field[0] < '0' || field[0] > '9' ||
            level != row.levels[i - 1]) {
            Violation("level " + field + " read as " + std::to_string(row.levels[i - 1]));
        }
    }
}

void CheckIndex(const recording::RecordingFile& recording, const std::vector<Seen>& seen,
                std::uint8_t probe) {
    replay::RecordingIndex index;
    const std::atomic<bool> stop{false};
    replay::BuildIndex(recording, index, stop);
    if (!index.Complete()) Violation("the index did not finish");
    const replay::IndexSummary summary = index.Summary();
    std::vector<const Seen*> rows;
    std::vector<const Seen*> rising;  // rows not earlier than any row before them
    std::uint64_t bad = 0;
    for (const Seen& line : seen) {
        if (line.kind == recording::Line::Kind::Row) {
            if (rising.empty() || line.micros >= rising.back()->micros) rising.push_back(&line);
            rows.push_back(&line);
        }
        bad += line.kind == recording::Line::Kind::Bad;
    }
    if (summary.rows != rows.size() || summary.badLines != bad ||
        summary.hasRows != !rows.empty() ||
        (!rows.empty() && (summary.firstMicros != rows.front()->micros ||
                           summary.lastMicros != rows.back()->micros))) {
        Violation("the index's summary differs from what the reader saw");
    }
    // Walk the entries through seeks at each row's time.
    std::optional<replay::IndexEntry> previous;
    std::size_t entries = 0;
    for (const Seen* row : rising) {
        const auto entry = index.AtOrBefore(row->micros);
        if (!entry || entry->micros > row->micros) Violation("no entry at or before a row");
        if (previous && entry->at.offset < previous->at.offset) Violation("entries out of order");
        if (!previous || entry->at.offset != previous->at.offset) {
            ++entries;
            if (previous &&
                entry->micros < previous->micros + replay::RecordingIndex::kStepMicros) {
                Violation("entries closer than a step");
            }
            recording::RecordingReader reader(recording.Descriptor(), entry->at);
            recording::Line line;
            // Silent lines (empty, comments without a time) may lie between the two.
            if (!reader.Next(line) || line.kind != recording::Line::Kind::Row ||
                line.micros != entry->micros || line.offset < entry->at.offset) {
                Violation("an entry from which its row is not the next line read");
            }
        }
        previous = entry;
    }
    if (entries != index.Entries()) Violation("entries no seek finds");
    if (!rows.empty()) {
        const std::int64_t before = rows.front()->micros - 1 - probe;
        if (index.AtOrBefore(before)) Violation("an entry before the first row");
    }
    const auto tail = replay::LastRowMicros(recording);
    if (bad == 0 &&
        recording.Size() - recording.Head().bodyOffset <= recording::RecordingReader::kBufferSize) {
        if (rows.empty() != !tail || (tail && *tail != rows.back()->micros)) {
            Violation("the tail's last row is not the last row");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::string file;
    if (data[0] % 2 == 0) file = kHead;
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const int repeats = 1 + data[1] % kMaxRepeats;
    for (int i = 0; i < repeats; ++i) file += rest;

    const int fd = memfd_create("recording", MFD_CLOEXEC);
    if (fd < 0) Violation(std::string("no memfd: ") + std::strerror(errno));
    if (!file.empty() && write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
        Violation("memfd not written");
    }
    const recording::RecordingFile recording = recording::RecordingFile::FromDescriptor(fd);
    if (!recording.Ok()) {
        if (recording.Error().empty()) Violation("a file refused without a reason");
        return 0;
    }
    if (recording.Head().bodyOffset > file.size() || recording.Head().headerLine == 0) {
        Violation("the body starts outside the file");
    }

    recording::RecordingReader reader(recording);
    std::vector<Seen> seen;
    std::vector<recording::Position> before;  // the reader's position before each line
    recording::Line line;
    std::uint64_t lastNumber = recording.Head().headerLine;
    std::uint64_t lastOffset = 0;
    bool hasRow = false;
    std::int64_t lastRow = 0;
    for (;;) {
        const recording::Position here = reader.Here();
        if (!reader.Next(line)) break;
        if (line.number <= lastNumber || line.offset >= file.size() ||
            (!seen.empty() && line.offset <= lastOffset) || line.offset < here.offset) {
            Violation("line " + std::to_string(line.number) + " at byte " +
                      std::to_string(line.offset) + " out of order");
        }
        lastNumber = line.number;
        lastOffset = line.offset;
        if (line.kind == recording::Line::Kind::Row) {
            CheckRow(file, line);
            if (hasRow && line.micros < lastRow) Violation("a row's time went back");
            hasRow = true;
            lastRow = line.micros;
        }
        if (line.kind == recording::Line::Kind::Jump) hasRow = false;  // the rows go on from `to`
        if (line.kind != recording::Line::Kind::Bad &&
            (line.micros > recording::kTimeLimitMicros ||
             line.micros < -recording::kTimeLimitMicros)) {
            Violation("line " + std::to_string(line.number) + "'s time beyond the range");
        }
        if (line.kind == recording::Line::Kind::Jump &&
            (line.to > recording::kTimeLimitMicros || line.to < -recording::kTimeLimitMicros)) {
            Violation("line " + std::to_string(line.number) + " jumps beyond the range");
        }
        if (line.kind == recording::Line::Kind::Bad && line.error == recording::LineError::None) {
            Violation("a bad line without an error");
        }
        before.push_back(here);
        seen.push_back(SeenOf(line));
    }
    if (!reader.ReadError().empty()) Violation("read error on a memfd: " + reader.ReadError());
    // memchr over each byte once, the parse once, a short line's rest once more per buffer.
    if (reader.BytesExamined() > 3 * file.size() + recording::RecordingReader::kMaxLineLength) {
        Violation("examined " + std::to_string(reader.BytesExamined()) + " bytes of " +
                  std::to_string(file.size()));
    }

    if (!seen.empty()) {
        const std::size_t from = seen.size() / 2;
        recording::RecordingReader again(recording.Descriptor(), before[from]);
        for (std::size_t i = from; i < seen.size(); ++i) {
            if (!again.Next(line) || !(SeenOf(line) == seen[i])) {
                Violation("reading on from line " + std::to_string(seen[from].number) +
                          " differs at line " + std::to_string(seen[i].number));
            }
        }
        if (again.Next(line)) Violation("reading on gives more lines");
    }
    CheckIndex(recording, seen, data[0]);
    return 0;
}
