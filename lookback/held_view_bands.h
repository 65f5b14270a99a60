// SPDX-License-Identifier: GPL-3.0-or-later
// Where the plot bands lie in the window, for the held view's drawing and its mouse: the rows
// of two bands each, in window pixels as the window draws them. Only the held view's own files
// include it.
#pragma once

#include <QPoint>

#include "lookback/view_span.h"

namespace lookback {

// The red lines above and below each row of two bands; a band's baseline is its lower line.
inline constexpr int kRowTop[] = {32, 192, 344, 504};
inline constexpr int kRowBottom[] = {160, 312, 472, 632};

inline int RowOf(int channel) {
    return (channel - 1) / 2;
}

inline int RowAtY(int y) {
    for (int r = 0; r < 4; ++r) {
        if (y > kRowTop[r] && y < kRowBottom[r]) return r;
    }
    return -1;
}

inline bool OnBands(QPoint p) {
    return ColumnAtX(p.x()) >= 0 && p.y() > kRowTop[0] && p.y() < kRowBottom[3];
}

}  // namespace lookback
