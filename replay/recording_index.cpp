// SPDX-License-Identifier: GPL-3.0-or-later
#include "replay/recording_index.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace replay {

using recording::Line;
using recording::Position;
using recording::RecordingFile;
using recording::RecordingReader;

// Builds a sparse list of places from which a recording can be read again, and answers lookups in
// it while it is still growing. BuildIndex reads the file once and adds entries in file order,
// which the binary searches by time and by offset rely on, then hands its totals to Finish. One
// mutex guards entries and summary, and complete_ is set after both are final. LastRowMicros
// stands apart: it needs no index and reads just the file's tail.
void RecordingIndex::Add(const IndexEntry& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
}

void RecordingIndex::Finish(const IndexSummary& summary) {
    {
        std::lock_guard lock(mutex_);
        summary_ = summary;
        // May move the entries to new memory, so it has to happen under the lock that the lookups
        // take.
        entries_.shrink_to_fit();
    }
    complete_.store(true, std::memory_order_release);
}

// Finds the first entry later than `micros` and steps back one: with entries at 0, 10 and 20, 15
// gives 10, 20 gives 20 and -1 gives nothing. The entry is returned by copy, as a later Add may
// move the list.
std::optional<IndexEntry> RecordingIndex::AtOrBefore(std::int64_t micros) const {
    std::lock_guard lock(mutex_);
    auto after = std::upper_bound(entries_.begin(), entries_.end(), micros,
                                  [](std::int64_t t, const IndexEntry& e) { return t < e.micros; });
    if (after == entries_.begin()) return std::nullopt;
    return *std::prev(after);
}

// Strictly before: with entries at offsets 100, 500 and 900, offset 500 gives the one at 100 and
// 501 the one at 500.
std::optional<IndexEntry> RecordingIndex::Before(std::uint64_t offset) const {
    std::lock_guard lock(mutex_);
    auto at =
        std::lower_bound(entries_.begin(), entries_.end(), offset,
                         [](const IndexEntry& e, std::uint64_t o) { return e.at.offset < o; });
    if (at == entries_.begin()) return std::nullopt;
    return *std::prev(at);
}

IndexSummary RecordingIndex::Summary() const {
    std::lock_guard lock(mutex_);
    return summary_;
}

std::size_t RecordingIndex::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void BuildIndex(const RecordingFile& file, RecordingIndex& index, const std::atomic<bool>& stop) {
    RecordingReader reader(file);
    reader.StopWhen(&stop);
    IndexSummary summary;
    bool plugged = true;
    std::int64_t nextEntry = 0;
    Line line;
    for (;;) {
        // Checked every line, and by the reader inside a long one.
        if (stop.load(std::memory_order_relaxed)) return;
        // Taken before the line is read, so that a reader started from the entry gets this same
        // row again, with the state that led up to it.
        const Position here = reader.Here();
        if (!reader.Next(line)) break;
        switch (line.kind) {
            case Line::Kind::Row:
                // The first row always gets an entry, even at a negative time. After that, if the
                // step were 10 and the first row at 5, a row at 12 would be passed over and one at
                // 15 added.
                if (!summary.hasRows || line.micros >= nextEntry) {
                    index.Add({line.micros, here, plugged});
                    nextEntry = line.micros + RecordingIndex::kStepMicros;
                }
                if (!summary.hasRows) summary.firstMicros = line.micros;
                summary.hasRows = true;
                summary.lastMicros = line.micros;
                ++summary.rows;
                break;
            case Line::Kind::Plugged:
                plugged = true;
                break;
            case Line::Kind::Unplugged:
                plugged = false;
                break;
            case Line::Kind::Bad:
                ++summary.badLines;
                break;
            case Line::Kind::Missing:
            case Line::Kind::Jump:
            case Line::Kind::Note:
                break;
        }
    }
    // Next also returns false when stopped, and finishing then would pass off a partial index as
    // complete. A read error does finish the index, with its reason in the summary.
    if (reader.Stopped()) return;
    summary.readError = reader.ReadError();
    index.Finish(summary);
}

std::optional<std::int64_t> LastRowMicros(const RecordingFile& file) {
    const std::uint64_t body = file.Head().bodyOffset;
    const std::uint64_t size = file.Size();
    if (size <= body) return std::nullopt;
    const std::uint64_t tail = std::min<std::uint64_t>(size - body, RecordingReader::kBufferSize);
    Position from{size - tail, 0, false, 0};
    // When the tail covers the whole body it already starts at a line, and skipping to the next
    // one would lose the first.
    if (from.offset > body) {
        // Start at the first whole line of the tail: a row cut at its front could read as a
        // row of another time.
        std::vector<char> bytes(tail);
        const ssize_t n =
            pread(file.Descriptor(), bytes.data(), bytes.size(), static_cast<off_t>(from.offset));
        if (n <= 0) return std::nullopt;
        const void* lineEnd = std::memchr(bytes.data(), '\n', static_cast<std::size_t>(n));
        if (!lineEnd) return std::nullopt;
        from.offset +=
            static_cast<std::uint64_t>(static_cast<const char*>(lineEnd) - bytes.data()) + 1;
    }
    RecordingReader reader(file.Descriptor(), from);
    std::optional<std::int64_t> last;
    Line line;
    // Each row replaces the one before, so the last one stays; a tail without a good row gives
    // nothing.
    while (reader.Next(line)) {
        if (line.kind == Line::Kind::Row) last = line.micros;
    }
    return last;
}

}  // namespace replay
