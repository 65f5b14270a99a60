// SPDX-License-Identifier: GPL-3.0-or-later
// Tells where reports may have been lost before the HID library saw them. The kernel keeps 64
// reports per reader of a hidraw node and drops new ones while that is full, so a reader that is
// not scheduled for longer than 64 of the board's intervals loses reports nobody can count: the
// board's reports carry no sequence number. What shows is a silence between two arrivals far
// beyond the stream's own interval; that is what this marks, as a possible loss.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace recording {

class GapWatch {
  public:
    // A silence is marked when it lasts this many times the stream's interval: the kernel's
    // queue covers anything shorter.
    static constexpr std::uint64_t kFactor = 64;
    // The interval is taken as at least this: a full-speed USB device's interrupt endpoint is
    // polled at most once a millisecond, so no board loses a report to a shorter silence than
    // 64 ms, however close together a burst of reports came.
    static constexpr std::uint64_t kShortestIntervalMicros = 1000;

    struct Silence {
        std::uint64_t micros = 0;    // how long no report came
        std::uint64_t interval = 0;  // the stream's interval (median of the recent ones)
    };

    // The next report's arrival; the silence before it, if it is one to mark.
    std::optional<Silence> Arrived(std::chrono::steady_clock::time_point arrival);

    // A new stream (the board plugged in again): the next arrival has nothing before it.
    void Restart();

  private:
    // Enough intervals that the burst a stall leaves behind (the kernel's 64) is a minority.
    static constexpr std::size_t kKept = 128;
    // Fewer than this gives no interval to compare with yet.
    static constexpr std::size_t kEnough = 16;
    std::uint64_t Median() const;

    std::optional<std::chrono::steady_clock::time_point> last_;
    std::array<std::uint32_t, kKept> intervals_{};  // microseconds, a ring
    std::size_t next_ = 0;
    std::size_t count_ = 0;
    std::uint64_t median_ = 0;     // of the ring when last worked out
    std::size_t sinceMedian_ = 0;  // intervals added since
};

}  // namespace recording
