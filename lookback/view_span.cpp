// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookback/view_span.h"

#include <algorithm>
#include <cmath>

namespace lookback {

// Converts between times, columns and window x, and moves a view within its limits. A view is
// stored as right edge and span, and its left edge follows from them. ColumnStart rounds up where
// ColumnOf rounds down, which makes them agree at column borders. Scroll and Zoom both end in
// Clamp.
std::int64_t ColumnStart(const ViewSpan& view, int column) {
    // The first time ColumnOf puts in the column: rounded up. 128 bits, so that no span can
    // overflow the product.
    const __int128 product = static_cast<__int128>(view.spanMicros) * column;
    // With a span of 1001 µs column 1 starts at offset (1001 + 499) / 500 = 3, and ColumnOf puts
    // offset 2 in column 0.
    return view.LeftMicros() + static_cast<std::int64_t>((product + kColumns - 1) / kColumns);
}

int ColumnOf(const ViewSpan& view, std::int64_t micros) {
    const __int128 offset = static_cast<__int128>(micros - view.LeftMicros()) * kColumns;
    // Rounded toward minus infinity, so that times just before the left edge fall in -1.
    __int128 column = offset / view.spanMicros;
    if (offset % view.spanMicros != 0 && offset < 0) --column;
    // Clamped before narrowing, so distant times give -1 or 500 instead of overflowing int.
    return static_cast<int>(std::clamp<__int128>(column, -1, kColumns));
}

int ColumnX(int channel, int column) {
    return SweepStartX(channel) + 1 + column;
}

int ColumnAtX(int x) {
    if (x >= 1 && x <= SweepWidth) return x - 1;
    if (x >= SweepWidth + 1 && x <= 2 * SweepWidth) return x - SweepWidth - 1;
    return -1;
}

ViewSpan Clamp(ViewSpan view, const ViewLimits& limits) {
    view.spanMicros =
        std::clamp(view.spanMicros, limits.minSpan, std::max(limits.minSpan, limits.maxSpan));
    const std::int64_t latest =
        limits.latest + (limits.pastLatestColumns == 0
                             ? 0
                             : static_cast<std::int64_t>(static_cast<__int128>(view.spanMicros) *
                                                             limits.pastLatestColumns / kColumns +
                                                         1));
    view.rightMicros = std::min(view.rightMicros, latest);
    if (view.LeftMicros() < limits.earliest) {
        view.rightMicros = std::min(latest, limits.earliest + view.spanMicros);
    }
    return view;
}

ViewSpan Scroll(const ViewSpan& view, double columns, const ViewLimits& limits) {
    // A step of the span the view will have: a replay held just after its sweep began has a
    // frozen sweep only a few samples wide, which the clamp widens to `minSpan`; a tenth of the
    // narrow one rounds to no move at all.
    ViewSpan moved = view;
    moved.spanMicros =
        std::clamp(view.spanMicros, limits.minSpan, std::max(limits.minSpan, limits.maxSpan));
    moved.rightMicros += std::llround(columns * static_cast<double>(moved.spanMicros) / kColumns);
    return Clamp(moved, limits);
}

ViewSpan Zoom(const ViewSpan& view, double factor, double column, const ViewLimits& limits) {
    const double at = static_cast<double>(view.LeftMicros()) +
                      column * static_cast<double>(view.spanMicros) / kColumns;
    ViewSpan zoomed;
    // The span is limited before the right edge is worked out, so the time at `column` holds still
    // even when the zoom stops at a limit.
    zoomed.spanMicros =
        std::clamp<std::int64_t>(std::llround(static_cast<double>(view.spanMicros) * factor),
                                 limits.minSpan, std::max(limits.minSpan, limits.maxSpan));
    // View [0, 1000) zoomed by 2 about column 250: the time there is 500, the right edge 500 + 250
    // * 2000 / 500 = 1500.
    zoomed.rightMicros =
        std::llround(at + (kColumns - column) * static_cast<double>(zoomed.spanMicros) / kColumns);
    return Clamp(zoomed, limits);
}

}  // namespace lookback
