// SPDX-License-Identifier: GPL-3.0-or-later
// Which stretch of the history a held view shows and how its times fall on the plot band's 500
// columns, as plain arithmetic. Column c of a band is the sweep's sample c + 1: x = the
// band's start + 1 + c, where the live sweep draws its (c + 1)-th sample.
#pragma once

#include <cstdint>
#include <ostream>

#include "display/sweep.h"

namespace lookback {

inline constexpr int kColumns = SweepWidth;

struct ViewSpan {
    std::int64_t rightMicros = 0;  // the time at the right edge (not shown), monotonic clock
    std::int64_t spanMicros = 1;   // across the band
    std::int64_t LeftMicros() const { return rightMicros - spanMicros; }
    bool operator==(const ViewSpan&) const = default;
};
// For test messages: "[left, right) µs".
inline std::ostream& operator<<(std::ostream& out, const ViewSpan& view) {
    return out << "[" << view.LeftMicros() << ", " << view.rightMicros << ") us";
}

// The first microsecond of column c (c = kColumns gives the right edge).
std::int64_t ColumnStart(const ViewSpan& view, int column);
// The column that holds time t; outside 0..kColumns - 1 when t is off the band.
int ColumnOf(const ViewSpan& view, std::int64_t micros);
// x in the window of column c of channel k's band.
int ColumnX(int channel, int column);
// The column under window x, in whichever band column x lies; -1 off the bands.
int ColumnAtX(int x);

// The bounds a view keeps: its span from `minSpan` (one report per column) to `maxSpan`, its
// right edge not after `latest` (the moment of holding) and its left edge not before
// `earliest` unless the span is longer than what lies between.
struct ViewLimits {
    std::int64_t earliest = 0;
    std::int64_t latest = 0;
    std::int64_t minSpan = 1;
    std::int64_t maxSpan = 1;
    // How many columns the right edge may lie past `latest` (a recording viewed whole keeps its
    // last report off the left bands' last column, which lies under the right bands' first
    // pixel and is not drawn).
    int pastLatestColumns = 0;
};
ViewSpan Clamp(ViewSpan view, const ViewLimits& limits);
// Moves the view by `columns` (negative: back in time).
ViewSpan Scroll(const ViewSpan& view, double columns, const ViewLimits& limits);
// Zooms by `factor` (> 1: more time across) keeping the time at `column` where it is.
ViewSpan Zoom(const ViewSpan& view, double factor, double column, const ViewLimits& limits);

}  // namespace lookback
