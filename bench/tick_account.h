// SPDX-License-Identifier: GPL-3.0-or-later
// Why a sample tick saw no new report, in full_load's runs where the ticks and the reports both
// come every millisecond from clocks of their own. Each report's road is timed at three points
// (the feeder pushed it, the library's reader read it, the window's ChannelLevel held it) and
// each tick at the moment it read ChannelLevel. A tick sees no new report when the report it
// waited for came late on its road, or when the tick before it ran late and took that report
// already. The usual margin between a report's arrival and the tick that reads it says how late
// each had to be: a report later than the margin, the tick before later than the interval less
// the margin; the one furthest beyond that is named the cause. When none is, report and tick
// simply met: a report that came early by that much, or all of them a little late, the two
// clocks' phases putting the report's arrival so close to a tick that the stages' usual spread
// decides which tick reads it.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// One sample tick: when it read ChannelLevel and the sequence number it found there.
struct TickSeen {
    std::int64_t atNs = 0;
    std::uint32_t seq = 0;
};

// One report, by sequence number: CLOCK_MONOTONIC times, 0 where it never got.
struct ReportRoad {
    std::int64_t pushedNs = 0;     // the feeder pushed it (the board sent it)
    std::int64_t readNs = 0;       // the library's reader thread read it
    std::int64_t deliveredNs = 0;  // the window thread had it in ChannelLevel
};

struct ZeroNewCauses {
    std::int64_t tickLate = 0;    // the tick before ran late (the window thread was held up)
    std::int64_t feederLate = 0;  // the board's report came late (the feeder ran late)
    std::int64_t readerLate = 0;  // the reader thread read it late
    std::int64_t windowLate = 0;  // the window thread handled the read message late
    std::int64_t unknown = 0;     // the report never got there, or none was behind enough
};

struct TickAccount {
    ZeroNewCauses causes;      // for each tick of the span that saw no new report
    double tickLateP99Us = 0;  // ticks against the best-fitting grid of the interval
    double tickLateMaxUs = 0;
    double readerP99Us = 0;      // pushed -> read
    double windowP99Us = 0;      // read -> in ChannelLevel
    double feederLateP99Us = 0;  // pushes against the best-fitting grid of their period
    double marginMedianUs = 0;   // a tick's time less its newest report's arrival
};

// Ticks [first, end) of `ticks` are the measured span (the one before `first` is its
// predecessor); `reports` is indexed by sequence number.
TickAccount AccountForTicks(const std::vector<TickSeen>& ticks, std::size_t first, std::size_t end,
                            const std::vector<ReportRoad>& reports, std::int64_t tickIntervalNs,
                            std::int64_t reportPeriodNs);

}  // namespace bench
