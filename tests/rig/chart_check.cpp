// SPDX-License-Identifier: GPL-3.0-or-later
// Checks a picture of the program's window while the board holds constant levels: each trace
// lies on its row, TraceBaseline - round_half_even(level / 2), in its band and nowhere else,
// and each level bar is filled in proportion to its level.
//
// usage: rig-chart-check FILE.ppm L1 L2 L3 L4 L5 L6 L7 L8
//        rig-chart-check --notice none|black|red FILE.ppm
// The second form checks the notice corner right of the read-outs instead: nothing but the
// window's colour there, or text in black ("NO BOARD") or in red ("NO ACCESS") only.
// Prints one line per check; exit status 0 when all held.
//
// usage: rig-chart-check --levels-at FILE.ppm CHANNEL X
// Prints "levels MIN-MAX": the levels the red of channel CHANNEL's band in column X stands for
// (a held view's trace or envelope there), to within one level; exit status 1 when no red.
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/rig/chart_geometry.h"

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    bool Red(int x, int y) const { return rig::IsRed(At(x, y)); }
    const unsigned char* At(int x, int y) const {
        return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    }
};

bool LoadPpm(const char* path, Picture& picture) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    file >> magic >> picture.width >> picture.height >> maximum;
    file.get();
    if (!file || magic != "P6" || maximum != 255 || picture.width <= 0 || picture.height <= 0)
        return false;
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    file.read(reinterpret_cast<char*>(picture.rgb.data()),
              static_cast<std::streamsize>(picture.rgb.size()));
    return static_cast<bool>(file);
}

using rig::Channel;
using rig::kBarHeight;
using rig::kBarWidth;
using rig::kChannels;
using rig::kEdgeMargin;
using rig::kLineMargin;
using rig::kSweepWidth;

// Qt lays a 2-pixel pen along a horizontal segment on row y over rows y - 1 and y.
constexpr int kPenTop = -1;
constexpr int kPenBottom = 0;
// A picture taken this early into a sweep says too little; the caller takes another.
constexpr int kLeastDrawn = 20;
// The style's frame and the rounding of the fill's width, in pixels.
constexpr double kBarTolerance = 3.0;

int failures = 0;

void Check(bool condition, const std::string& what) {
    std::printf("  %s %s\n", condition ? "ok  " : "FAIL", what.c_str());
    if (!condition) ++failures;
}

// The first and last red row of column x between the band's lines; -1, -1 when none.
std::pair<int, int> RedRun(const Picture& picture, const Channel& channel, int x) {
    int top = -1, bottom = -1;
    for (int y = channel.bandTop + kLineMargin; y <= channel.baseline - kLineMargin; ++y) {
        if (!picture.Red(x, y)) continue;
        if (top < 0) top = y;
        bottom = y;
    }
    return {top, bottom};
}

// The notice's place in the window (StatusIndicator::Place) and the window's colour.
constexpr int kNoticeX = 878, kNoticeY = 636, kNoticeWidth = 120, kNoticeHeight = 26;
constexpr unsigned char kBack[3] = {214, 223, 247};

int CheckNotice(const Picture& picture, const std::string& expected) {
    int black = 0, red = 0, other = 0;
    for (int y = kNoticeY; y < kNoticeY + kNoticeHeight; ++y) {
        for (int x = kNoticeX; x < kNoticeX + kNoticeWidth; ++x) {
            const unsigned char* p = picture.At(x, y);
            if (std::max({p[0], p[1], p[2]}) < 80) {
                ++black;
            } else if (p[0] - p[1] > 100) {
                ++red;
            } else if (p[0] != kBack[0] || p[1] != kBack[1] || p[2] != kBack[2]) {
                ++other;  // the edges of the letters
            }
        }
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  "notice corner: %d black, %d red, %d other pixels besides the window's colour; "
                  "%s expected",
                  black, red, other, expected.c_str());
    if (expected == "none") {
        Check(black + red + other == 0, line);
    } else if (expected == "black") {
        Check(black > 0 && red == 0, line);
    } else {
        Check(red > 0 && black == 0, line);
    }
    std::printf("%s\n", failures == 0 ? "notice PASS" : "notice FAIL");
    return failures == 0 ? 0 : 1;
}

}  // namespace

// The levels the red rows top..bottom stand for: a row y is the pen's lower row of a level
// whose TraceY is y, and its upper row of one a row lower.
int LevelsAt(const Picture& picture, int channel, int x) {
    const Channel& band = kChannels[channel - 1];
    const auto [top, bottom] = RedRun(picture, band, x);
    if (top < 0) {
        std::printf("levels none\n");
        return 1;
    }
    const int highest = 2 * (band.baseline - (top - kPenTop));
    const int lowest = 2 * (band.baseline - (bottom - kPenBottom));
    std::printf("levels %d-%d\n", std::max(0, lowest), std::min(255, highest));
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--levels-at") {
        Picture picture;
        const int channel = std::atoi(argv[3]);
        const int x = std::atoi(argv[4]);
        if (!LoadPpm(argv[2], picture) || picture.width < 1000 || picture.height < 700 ||
            channel < 1 || channel > 8 || x < 0 || x >= 1000) {
            std::fprintf(stderr, "usage: rig-chart-check --levels-at FILE.ppm CHANNEL X\n");
            return 2;
        }
        return LevelsAt(picture, channel, x);
    }
    if (argc == 4 && std::string(argv[1]) == "--notice") {
        const std::string expected = argv[2];
        Picture picture;
        if ((expected != "none" && expected != "black" && expected != "red") ||
            !LoadPpm(argv[3], picture) || picture.width < 1000 || picture.height < 700) {
            std::fprintf(stderr,
                         "rig-chart-check: --notice none|black|red and a picture of the window\n");
            return 2;
        }
        return CheckNotice(picture, expected);
    }
    if (argc != 10) {
        std::fprintf(stderr, "usage: rig-chart-check FILE.ppm L1 L2 L3 L4 L5 L6 L7 L8\n");
        return 2;
    }
    Picture picture;
    if (!LoadPpm(argv[1], picture) || picture.width < 1000 || picture.height < 700) {
        std::fprintf(stderr, "rig-chart-check: %s is not a picture of the 1000 x 700 window\n",
                     argv[1]);
        return 2;
    }
    std::fesetround(FE_TONEAREST);  // nearbyint then rounds an exact half to the even neighbour

    for (int k = 1; k <= 8; ++k) {
        const Channel& channel = kChannels[k - 1];
        const int level = std::atoi(argv[k + 1]);
        const int row = channel.baseline - static_cast<int>(std::nearbyint(level / 2.0));
        // The sweep so far: the columns from the start of the band that carry red.
        const int first = channel.left + kEdgeMargin;
        const int last = channel.left + kSweepWidth - kEdgeMargin;
        int drawn = 0;
        while (first + drawn <= last && RedRun(picture, channel, first + drawn).first >= 0) ++drawn;
        int onRow = 0, elsewhere = 0;
        std::pair<int, int> seen{-1, -1};
        for (int x = first; x <= last; ++x) {
            const auto run = RedRun(picture, channel, x);
            if (run.first < 0) continue;
            if (seen.first < 0 || run != std::pair(row + kPenTop, row + kPenBottom)) seen = run;
            if (run == std::pair(row + kPenTop, row + kPenBottom)) {
                ++onRow;
            } else {
                ++elsewhere;
            }
        }
        char line[200];
        std::snprintf(
            line, sizeof line,
            "channel %d, level %d: trace on row %d in %d of %d drawn columns (red rows %d-%d), "
            "%d columns with red elsewhere",
            k, level, row, onRow, drawn, seen.first, seen.second, elsewhere);
        Check(drawn >= kLeastDrawn && onRow == drawn && elsewhere == 0, line);

        // The bar's fill (the style's highlight, blue) along its middle row.
        const int y = channel.barY + kBarHeight / 2;
        int filled = 0;
        for (int x = channel.barX; x < channel.barX + kBarWidth; ++x) {
            const unsigned char* p = picture.At(x, y);
            if (rig::IsFill(p)) ++filled;
        }
        const double expected = level * static_cast<double>(kBarWidth) / 255.0;
        std::snprintf(line, sizeof line, "bar %d: %d of %d pixels filled, %.1f expected", k, filled,
                      kBarWidth, expected);
        Check(std::abs(filled - expected) <= kBarTolerance, line);
    }
    std::printf("%s\n", failures == 0 ? "chart PASS" : "chart FAIL");
    return failures == 0 ? 0 : 1;
}
