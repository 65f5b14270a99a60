// SPDX-License-Identifier: GPL-3.0-or-later
// Turning a recording's rows, which come when the board sent them, into samples at one fixed
// rate, as a sigrok session file holds them. Plain values, no files: fed row by row.
//
// A stretch is a run of rows with no unplug, re-plug, missing reports or long pause between
// them. Sample i of a stretch whose first row is at t0 lies at t0 + i / rate and takes the
// levels of the latest row at or before that time; the last sample is the last one at or
// before the stretch's last row, so a stretch of one row is one sample.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "acquisition/board.h"

namespace sigrok_export {

// The fastest rate a session is written at; the board sends at most 1000 reports a second.
inline constexpr std::uint32_t kMaxRate = 1'000'000;

// The intervals between consecutive rows, for their median: exact to the microsecond up to
// 0.1 s (10 Hz and faster), to 100 µs up to 10 s, and "10 s or more" beyond. A fixed 1.6 MB
// however long the recording.
class IntervalHistogram {
  public:
    IntervalHistogram();
    void Add(std::int64_t micros);  // a negative interval counts as 0
    std::uint64_t Count() const { return count_; }
    // The lower median in microseconds (a bin's lowest value); empty without intervals.
    std::optional<std::int64_t> Median() const;

  private:
    std::vector<std::uint64_t> bins_;
    std::uint64_t count_ = 0;
};

// The median interval as a whole number of hertz, 1 to kMaxRate.
std::uint32_t RateOf(std::int64_t medianMicros);

// How many samples a stretch from `first` to `last` (microseconds) has at `rate`.
std::uint64_t SampleCount(std::int64_t first, std::int64_t last, std::uint32_t rate);

// One row of a recording: its time in microseconds and the eight levels.
struct Row {
    std::int64_t micros = 0;
    acquisition::Levels levels{};
};

// Hands out a stretch's samples, pulling its rows as they are needed. `nextRow` gives the
// stretch's rows in order (times never going back) and nothing after the last; the first
// row's time is the stretch's start.
class StretchSampler {
  public:
    using NextRow = std::function<std::optional<Row>()>;
    StretchSampler(std::uint64_t samples, std::uint32_t rate, NextRow nextRow);

    // Fills `out` with the next samples, up to the stretch's end; returns how many.
    std::size_t Fill(std::span<acquisition::Levels> out);
    std::uint64_t Remaining() const { return samples_ - state_.emitted; }

    // Where it is, to come back to: with `nextRow` put back where it was then, the samples
    // after it come again the same.
    struct State {
        std::uint64_t emitted = 0;
        bool started = false;
        std::int64_t start = 0;
        acquisition::Levels current{};
        std::optional<Row> pending;
    };
    State Saved() const { return state_; }
    void Restore(const State& state) { state_ = state; }

  private:
    // Samples i with i / rate earlier than `micros` after the start.
    std::uint64_t SamplesBefore(std::int64_t micros) const;

    std::uint64_t samples_;
    std::uint32_t rate_;
    NextRow nextRow_;
    State state_;  // its `pending` row is read, not yet in force
};

}  // namespace sigrok_export
