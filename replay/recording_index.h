// SPDX-License-Identifier: GPL-3.0-or-later
// The seek index of a recording: byte positions of rows, one per second of the file's time,
// with whether the board was plugged in there, built by reading the file once on a thread of
// its own. A row's time only goes forward in a recording, so the entries are in time order and
// a seek finds the last entry at or before its target, then reads on from there. Seeks work
// while it is being built: beyond its last entry they read on from that entry.
//
// Memory: one entry per second of recording, about 50 bytes: 1.3 MB for 7 hours.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "recording/recording_reader.h"

namespace replay {

struct IndexEntry {
    std::int64_t micros = 0;  // the row's time
    recording::Position at;   // a reader put here reads that row next
    bool plugged = true;      // the board is plugged in just before that row
};

// What reading the whole file found.
struct IndexSummary {
    bool hasRows = false;
    std::int64_t firstMicros = 0;  // the first and last good rows' times
    std::int64_t lastMicros = 0;
    std::uint64_t rows = 0;
    std::uint64_t badLines = 0;
    std::string readError;  // empty unless reading failed
};

// Filled by one thread, asked by any.
class RecordingIndex {
  public:
    static constexpr std::int64_t kStepMicros = 1000000;

    // Builder side: entries in file order, then Finish once.
    void Add(const IndexEntry& entry);
    void Finish(const IndexSummary& summary);

    // The last entry whose time is at or before `micros`; none when the first entry is later
    // (or none is there yet).
    std::optional<IndexEntry> AtOrBefore(std::int64_t micros) const;
    // The last entry whose byte offset is before `offset`.
    std::optional<IndexEntry> Before(std::uint64_t offset) const;
    bool Complete() const { return complete_.load(std::memory_order_acquire); }
    // Valid once Complete().
    IndexSummary Summary() const;
    std::size_t Entries() const;

  private:
    mutable std::mutex mutex_;
    std::vector<IndexEntry> entries_;
    IndexSummary summary_;
    std::atomic<bool> complete_{false};
};

// Reads `file`'s body from its start with a reader of its own and fills `index`, then
// finishes it; returns early, unfinished, once `stop` is set (within a line, or the reader's
// bound of RecordingReader::StopWhen in a long one).
void BuildIndex(const recording::RecordingFile& file, RecordingIndex& index,
                const std::atomic<bool>& stop);

// The time of the last good row, from the file's last 64 KiB (read at once, however large the
// file), for the replay's length before the index is complete; none when that part has no row.
std::optional<std::int64_t> LastRowMicros(const recording::RecordingFile& file);

}  // namespace replay
