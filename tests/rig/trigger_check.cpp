// SPDX-License-Identifier: GPL-3.0-or-later
// Watches the program's window on an X server while its trigger runs, reading only the window's
// pixels, as a person at the screen sees them (the picture's red, as rig-chart-check reads it).
//
// usage: rig-trigger-check TITLE sweeps CHANNEL COUNT SECONDS
//   The trigger on CHANNEL (1 to 8) through 127.5 counts, at 1 ms a sample with the crossing a
//   quarter into the sweep (column 125 of the band): for each triggered sweep, the first column
//   within 20 of 125 where CHANNEL's trace reaches above the level's row. A sweep is told from
//   the one before by channel 5's trace over the sweep's columns 10 to 29, which a noise of the
//   whole range draws differently every sweep; it is taken once two pictures in a row show it
//   (a picture between two strips of a frame shows half of one). Prints each column seen and
//   how often, then "sweeps N columns MIN-MAX"; status 0 once COUNT sweeps were seen, 1 when
//   SECONDS passed first.
// usage: rig-trigger-check TITLE quiet CHANNEL SECONDS
//   For SECONDS, a picture every 200 ms: no red anywhere inside the eight bands (no sweep was
//   drawn: nothing triggered, and the sweep does not run free) while CHANNEL's level bar shows
//   that the board is read. Prints what it saw; status 0 when no band had red in any picture
//   and the bar was filled in the last.
// Status 2: bad arguments, no display or no such window within 30 s.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/rig/chart_geometry.h"
#include "tests/x11/x11_common.h"

namespace {

using rig::kChannels;

constexpr int kCrossingColumn = 125;  // 25 % of the sweep's 500 samples
constexpr int kSearch = 20;           // columns either side: under a quarter of the signal's period
constexpr int kLevelRow = 64;         // 127.5 counts above the baseline, halved and rounded down
constexpr int kIdChannel = 5;
constexpr int kIdFirst = 10, kIdColumns = 20;

// A rectangle of the window's pixels as RGB, read from the X server.
struct Grab {
    int x0 = 0, y0 = 0, width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(int x, int y) const {
        return &rgb[(static_cast<std::size_t>(y - y0) * width + (x - x0)) * 3];
    }
    bool Red(int x, int y) const { return rig::IsRed(At(x, y)); }
};

bool Take(Display* display, Window window, int x0, int y0, int width, int height, Grab& grab) {
    XImage* image = XGetImage(display, window, x0, y0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return false;
    grab.x0 = x0;
    grab.y0 = y0;
    grab.width = width;
    grab.height = height;
    grab.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            grab.rgb[i++] = static_cast<unsigned char>(x11::Channel(pixel, image->red_mask));
            grab.rgb[i++] = static_cast<unsigned char>(x11::Channel(pixel, image->green_mask));
            grab.rgb[i++] = static_cast<unsigned char>(x11::Channel(pixel, image->blue_mask));
        }
    }
    XDestroyImage(image);
    return true;
}

// The first and last red row of column x inside channel k's band (1 to 8); -1, -1 when none.
std::pair<int, int> RedRun(const Grab& grab, int k, int x) {
    const rig::Channel& band = kChannels[k - 1];
    int top = -1, bottom = -1;
    for (int y = band.bandTop + rig::kLineMargin; y <= band.baseline - rig::kLineMargin; ++y) {
        if (!grab.Red(x, y)) continue;
        if (top < 0) top = y;
        bottom = y;
    }
    return {top, bottom};
}

// The first column near the crossing's where the trace has red above the level's row (clear of
// the band's top line, which a trace at 255 lies on); -1 when none.
int CrossingColumn(const Grab& grab, int k) {
    const rig::Channel& band = kChannels[k - 1];
    for (int x = band.left + kCrossingColumn - kSearch; x <= band.left + kCrossingColumn + kSearch;
         ++x) {
        for (int y = band.bandTop + rig::kLineMargin; y < band.baseline - kLevelRow; ++y) {
            if (grab.Red(x, y)) return x - band.left;
        }
    }
    return -1;
}

std::vector<std::pair<int, int>> Fingerprint(const Grab& grab) {
    std::vector<std::pair<int, int>> runs;
    const int left = kChannels[kIdChannel - 1].left;
    for (int x = left + kIdFirst; x < left + kIdFirst + kIdColumns; ++x) {
        runs.push_back(RedRun(grab, kIdChannel, x));
    }
    return runs;
}

int Sweeps(Display* display, Window window, int k, int count, double seconds) {
    const auto deadline = x11::After(seconds);
    std::vector<std::pair<int, int>> counted, pending;
    std::map<int, int> columns;
    int sweeps = 0, pictures = 0;
    Grab crossing, id;
    const rig::Channel& band = kChannels[k - 1];
    const rig::Channel& idBand = kChannels[kIdChannel - 1];
    while (sweeps < count && x11::Clock::now() < deadline) {
        // The identifying columns first: a sweep drawn meanwhile shows at the crossing too.
        if (!Take(display, window, idBand.left + kIdFirst, idBand.bandTop, kIdColumns,
                  idBand.baseline - idBand.bandTop + 1, id) ||
            !Take(display, window, band.left + kCrossingColumn - kSearch, band.bandTop,
                  2 * kSearch + 1, band.baseline - band.bandTop + 1, crossing)) {
            std::fprintf(stderr, "rig-trigger-check: XGetImage failed\n");
            return 2;
        }
        ++pictures;
        const auto print = Fingerprint(id);
        bool drawn = false;
        for (const auto& run : print) drawn = drawn || run.first >= 0;
        if (drawn && print != counted) {
            if (print == pending) {
                counted = print;
                ++sweeps;
                ++columns[CrossingColumn(crossing, k)];
            } else {
                pending = print;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    std::printf("pictures %d, columns:", pictures);
    for (const auto& [column, times] : columns) std::printf(" %d (%d sweeps)", column, times);
    std::printf("\nsweeps %d columns %d-%d\n", sweeps,
                columns.empty() ? -1 : columns.begin()->first,
                columns.empty() ? -1 : columns.rbegin()->first);
    return sweeps >= count ? 0 : 1;
}

int Quiet(Display* display, Window window, int k, double seconds) {
    const auto deadline = x11::After(seconds);
    int pictures = 0, traced = 0, filledIn = 0, red = 0;
    bool filledLast = false;
    Grab grab;
    while (x11::Clock::now() < deadline) {
        if (!Take(display, window, 0, 0, 1000, 640, grab)) {
            std::fprintf(stderr, "rig-trigger-check: XGetImage failed\n");
            return 2;
        }
        ++pictures;
        int here = 0;
        for (int c = 1; c <= 8; ++c) {
            const rig::Channel& band = kChannels[c - 1];
            for (int x = band.left + rig::kEdgeMargin;
                 x <= band.left + rig::kSweepWidth - rig::kEdgeMargin; ++x) {
                const auto run = RedRun(grab, c, x);
                if (run.first >= 0) ++here;
            }
        }
        red += here;
        if (here > 0) ++traced;
        const rig::Channel& bar = kChannels[k - 1];
        int filled = 0;
        for (int x = bar.barX; x < bar.barX + rig::kBarWidth; ++x) {
            if (rig::IsFill(grab.At(x, bar.barY + rig::kBarHeight / 2))) ++filled;
        }
        filledLast = filled > 0;
        if (filledLast) ++filledIn;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf(
        "pictures %d: %d with red inside a band (%d columns in all), bar %d filled in %d "
        "(%s in the last)\n",
        pictures, traced, red, k, filledIn, filledLast ? "filled" : "empty");
    return pictures > 0 && traced == 0 && filledLast ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[2] : "";
    const int k = argc > 3 ? std::atoi(argv[3]) : 0;
    const bool sweeps = mode == "sweeps" && argc == 6;
    const bool quiet = mode == "quiet" && argc == 5;
    const double seconds = x11::ParseSeconds(argv[argc - 1]);
    const int count = sweeps ? std::atoi(argv[4]) : 0;
    if ((!sweeps && !quiet) || k < 1 || k > 8 || seconds < 0 || (sweeps && count < 1)) {
        std::fprintf(stderr,
                     "usage: rig-trigger-check TITLE sweeps CHANNEL COUNT SECONDS\n"
                     "       rig-trigger-check TITLE quiet CHANNEL SECONDS\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "rig-trigger-check: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(x11::IgnoreErrors);
    Window window = None;
    const auto until = x11::After(30);
    while ((window = x11::FindWindow(display, argv[1])) == None && x11::Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (window == None) {
        std::fprintf(stderr, "rig-trigger-check: no window '%s'\n", argv[1]);
        return 2;
    }
    return sweeps ? Sweeps(display, window, k, count, seconds) : Quiet(display, window, k, seconds);
}
