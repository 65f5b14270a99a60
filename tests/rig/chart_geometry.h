// SPDX-License-Identifier: GPL-3.0-or-later
// Where the window draws each channel, as the rig's checks read its pictures: the bands' rows and
// columns, the level bars, and which pixels are the traces' red.
#pragma once

namespace rig {

struct Channel {
    int baseline;
    int bandTop;  // the red line above the plot band
    int left;     // x at the start of a sweep
    int barX, barY;
};

// Channels 1 to 8: odd ones in the left column, even ones in the right.
constexpr Channel kChannels[8] = {
    {160, 32, 0, 64, 8},       {160, 32, 500, 568, 8},    {312, 192, 0, 64, 168},
    {312, 192, 500, 568, 168}, {472, 344, 0, 64, 320},    {472, 344, 500, 568, 320},
    {632, 504, 0, 64, 480},    {632, 504, 500, 568, 480},
};
constexpr int kSweepWidth = 500;
constexpr int kBarWidth = 425;
constexpr int kBarHeight = 17;
// Rows next to the red lines that bound a band are left out, and so are the columns at both
// ends of a sweep (the vertical line between the columns covers x 495 to 497): the lines are red
// themselves.
constexpr int kLineMargin = 3;
constexpr int kEdgeMargin = 6;

inline bool IsRed(const unsigned char* rgb) {
    return rgb[0] >= 200 && rgb[1] <= 80 && rgb[2] <= 80;
}

// The bar's fill (the style's highlight, blue).
inline bool IsFill(const unsigned char* rgb) {
    return rgb[2] > rgb[0] + 60;
}

}  // namespace rig
