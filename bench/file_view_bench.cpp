// SPDX-License-Identifier: GPL-3.0-or-later
// A recording on disk in the held view's drawing (file_view/file_source.h and
// lookback::TraceSpan), for bench/summary-bench.sh:
//   file_view_bench --file=FILE [--threads=N]
// prints seconds from the source's making to the first picture (the rows of the scan's first
// part drawn) and to the whole file drawn, then a scripted series of zoom steps (x1.5 a step)
// from the whole file to one report a column and back, and a scroll of 10 columns a step at
// four zooms: each step's TraceSpan in milliseconds (median, 90th percentile, worst), how many
// of the file's one-report spikes (255 on channel A) the whole file's picture shows, and the
// peak resident memory over what the process had before the file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "file_view/file_source.h"
#include "lookback/span_traces.h"

namespace {

using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
    double median = 0, p90 = 0, worst = 0;
};
Figures Of(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return {};
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options(argc, argv);
    const std::string path = options.Text("file", "");
    if (path.empty()) {
        std::fprintf(stderr, "usage: file_view_bench --file=FILE [--threads=N]\n");
        return 2;
    }
    const long before = bench::StatusKiB("VmRSS:");
    std::atomic<int> changed{0};
    const Clock::time_point start = Clock::now();
    file_view::FileSource source(path, {false, static_cast<int>(options.Number("threads", 0))},
                                 [&] { ++changed; });
    if (!source.Error().empty()) {
        std::fprintf(stderr, "file_view_bench: %s: %s\n", path.c_str(), source.Error().c_str());
        return 1;
    }
    lookback::SpanTraces traces;
    const auto whole = [&] {
        const std::int64_t first = source.ReportAt(0).micros;
        const std::int64_t last = source.ReportAt(source.End() - 1).micros;
        return lookback::ViewSpan{last + 1, last + 1 - first};
    };
    // The first picture: whatever the scan's first part holds, drawn as soon as it is taken.
    while (source.End() == 0) {
        while (changed.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        changed = 0;
        source.Take();
    }
    lookback::TraceSpan(source, whole(), traces);
    const double firstPicture = Millis(Clock::now() - start) / 1000;
    const std::uint64_t firstRows = source.End();
    source.WaitComplete();
    const lookback::ViewSpan all = whole();
    lookback::TraceSpan(source, all, traces);
    const double wholePicture = Millis(Clock::now() - start) / 1000;
    int spikes = 0;
    for (const history::Column& column : traces.columns) {
        spikes += column.from != column.to && column.envelope.max[0] == 255;
    }

    // Zoom from all to one report a column (500 reports across) and back, about the middle.
    const std::int64_t perReport =
        all.spanMicros / static_cast<std::int64_t>(std::max<std::uint64_t>(1, source.End()));
    const std::int64_t middle = all.rightMicros - all.spanMicros / 2;
    std::vector<double> zoom;
    std::vector<lookback::ViewSpan> steps;
    for (double span = static_cast<double>(all.spanMicros); span >= 500.0 * perReport;
         span /= 1.5) {
        steps.push_back(
            {middle + static_cast<std::int64_t>(span / 2), static_cast<std::int64_t>(span)});
    }
    for (int i = static_cast<int>(steps.size()) - 2; i >= 0; --i) steps.push_back(steps[i]);
    for (const lookback::ViewSpan& view : steps) {
        const Clock::time_point t = Clock::now();
        lookback::TraceSpan(source, view, traces);
        zoom.push_back(Millis(Clock::now() - t));
    }
    std::vector<double> scroll;
    for (const double reportsAcross : {500.0, 50000.0, 5e6, static_cast<double>(source.End())}) {
        const auto span = static_cast<std::int64_t>(reportsAcross * perReport);
        lookback::ViewSpan view{all.rightMicros - all.spanMicros / 3, span};
        for (int i = 0; i < 50; ++i) {
            view.rightMicros += span / 50;
            const Clock::time_point t = Clock::now();
            lookback::TraceSpan(source, view, traces);
            scroll.push_back(Millis(Clock::now() - t));
        }
    }
    const Figures z = Of(zoom);
    const Figures s = Of(scroll);
    std::printf(
        "rows=%llu first_rows=%llu first_picture_s=%.3f whole_picture_s=%.3f "
        "zoom_steps=%zu zoom_median_ms=%.2f zoom_p90_ms=%.2f zoom_worst_ms=%.2f "
        "scroll_steps=%zu scroll_median_ms=%.2f scroll_p90_ms=%.2f scroll_worst_ms=%.2f "
        "spikes=%d rss_before_kib=%ld hwm_kib=%ld\n",
        static_cast<unsigned long long>(source.End()), static_cast<unsigned long long>(firstRows),
        firstPicture, wholePicture, zoom.size(), z.median, z.p90, z.worst, scroll.size(), s.median,
        s.p90, s.worst, spikes, before, bench::StatusKiB("VmHWM:"));
    return 0;
}
