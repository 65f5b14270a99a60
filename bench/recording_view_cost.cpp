// SPDX-License-Identifier: GPL-3.0-or-later
// A recording looked at whole in the window (window/recording_view.h), as `pelidron --view FILE`
// opens it, on the offscreen platform:
//
//   recording_view_cost --file=FILE [--threads=N]
//
// FILE is a long recording made elsewhere (bench/summary-bench.sh makes an 8-hour one with 16
// one-row spikes of 255 on channel A); it is read once plainly first (the anchor: read(2) of
// the whole file in 1 MiB pieces, which also puts it in the page cache).
// Prints: recording_view_open first_s=... whole_s=... anchor_s=... ratio_first=... ratio_whole=...
//         recording_view_memory rss_before_kib=... rss_whole_kib=... peak_kib=... over_mib=...
//         recording_view_spikes shown=... (columns of channel A's band reaching 250)
//         recording_view_steps kind=zoom|scroll steps=... ms_median=... ms_p90=... ms_max=...
//                              anchor_ms=... (a copy of the window's surface)
// A step is what a notch of the wheel does: the held view's ZoomBy or ScrollBy (the traces from
// the source, the picture, the cursor's read-out) and the window repainted at once.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "display/MainForm.h"
#include "display/sample_clock.h"
#include "hid_link/HIDDLLInterface.h"
#include "lookback/held_view.h"
#include "tests/hid/fake_hid_library.h"
#include "window/lookback.h"
#include "window/recording_view.h"
#include "window/window_host.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

long StatusKiB(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0) value = std::atol(line + length + 1);
    }
    std::fclose(status);
    return value;
}

double PlainPass(const std::string& path) {
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::vector<char> buffer(1 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
    return Seconds(start);
}

void PrintSteps(const char* kind, std::vector<double> ms, double anchorMs) {
    const std::size_t steps = ms.size();
    const double worst = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
    std::printf(
        "recording_view_steps kind=%s steps=%zu ms_median=%.3f ms_p90=%.3f ms_max=%.3f "
        "anchor_ms=%.4f ratio_median=%.1f\n",
        kind, steps, bench::Percentile(ms, 50), bench::Percentile(ms, 90), worst, anchorMs,
        bench::Percentile(ms, 50) / anchorMs);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string file = bench::Options(argc, argv).Text("file", "");
    if (file.empty()) {
        std::fprintf(stderr, "usage: recording_view_cost --file=FILE\n");
        return 2;
    }
    QApplication app(argc, argv);
    hid::testing::FakeHidLibrary library;
    HIDDLLInterface::BindLibrary(&library);
    MainForm form(HIDDLLInterface::Library());
    form.findChild<SampleClock*>(QStringLiteral("Timer1"))->stop();
    window::WindowHost host(form);
    window::Lookback look(host);
    window::RecordingView viewer(host, look);
    viewer.follow = false;
    form.show();
    QApplication::processEvents();

    const double anchor = PlainPass(file);
    const long rssBefore = StatusKiB("VmRSS:");
    const auto start = Clock::now();
    const QString error = viewer.Open(file);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "cannot look at %s: %s\n", file.c_str(), qPrintable(error));
        return 1;
    }
    lookback::HeldView& view = look.View();
    while (!view.Moved()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    form.repaint();
    const double first = Seconds(start);
    while (!viewer.Source()->Progress().complete) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    viewer.TakeIn();
    form.repaint();
    const double whole = Seconds(start);
    const long rssWhole = StatusKiB("VmRSS:");
    std::printf(
        "recording_view_open rows=%llu first_s=%.3f whole_s=%.3f anchor_s=%.3f "
        "ratio_first=%.2f ratio_whole=%.2f\n",
        static_cast<unsigned long long>(viewer.Source()->End()), first, whole, anchor,
        first / anchor, whole / anchor);

    // The spikes the whole file's picture shows: columns of A's band red at level 250.
    {
        const QImage image = view.Picture().Image();
        const int y = TraceY(1, 250);
        int shown = 0;
        bool last = false;
        for (int c = 0; c < lookback::kColumns; ++c) {
            const bool red = image.pixelColor(lookback::ColumnX(1, c), y) == MainForm::TraceColor;
            if (red && !last) ++shown;
            last = red;
        }
        std::printf("recording_view_spikes shown=%d\n", shown);
    }

    // The anchor of a step: a copy of the window's whole surface.
    const QImage surface = form.Surface().Image();
    std::vector<double> copies;
    for (int i = 0; i < 50; ++i) {
        const auto t = Clock::now();
        QImage copy = surface.copy();
        copies.push_back(Seconds(t) * 1e3);
    }
    const double anchorMs = bench::Percentile(copies, 50);

    // The mouse over the middle of A's band, so each step also makes the read-out.
    view.HoverAt(QPoint(lookback::ColumnX(1, 250), TraceY(1, 120)));
    auto step = [&](auto&& action) {
        const auto t = Clock::now();
        action();
        form.repaint();
        return Seconds(t) * 1e3;
    };
    // From the whole file to one report a column and back, x1.25 a notch about the middle.
    std::vector<double> zooms;
    const std::int64_t least = view.Limits().minSpan;
    int in = 0;
    while (view.Span().spanMicros > least && in < 200) {
        zooms.push_back(step([&] { view.ZoomBy(1 / 1.25, 250.5); }));
        ++in;
    }
    for (int i = 0; i < in + 2; ++i) zooms.push_back(step([&] { view.ZoomBy(1.25, 250.5); }));
    PrintSteps("zoom", zooms, anchorMs);
    // Scrolls of a tenth of the band at four zooms: the whole, an hour, a minute, a report a
    // column, from the middle of the file on.
    std::vector<double> scrolls;
    const lookback::ViewSpan all = view.Span();
    for (const std::int64_t span :
         {all.spanMicros, std::int64_t{3'600'000'000}, std::int64_t{60'000'000}, least}) {
        view.ShowSpan({all.LeftMicros() + all.spanMicros / 2, span});
        for (int i = 0; i < 40; ++i) scrolls.push_back(step([&] { view.ScrollBy(50); }));
        for (int i = 0; i < 40; ++i) scrolls.push_back(step([&] { view.ScrollBy(-50); }));
    }
    PrintSteps("scroll", scrolls, anchorMs);
    std::printf(
        "recording_view_memory rss_before_kib=%ld rss_whole_kib=%ld peak_kib=%ld "
        "over_mib=%.1f peak_over_mib=%.1f\n",
        rssBefore, rssWhole, StatusKiB("VmHWM:"), (rssWhole - rssBefore) / 1024.0,
        (StatusKiB("VmHWM:") - rssBefore) / 1024.0);
    return 0;
}
