// SPDX-License-Identifier: GPL-3.0-or-later
// What a spectrum costs on the job's thread: eight channels at N points over a span of the
// history, each beside an anchor of the same run, the bare FFTW transforms it cannot do without
// (one plain fftw_execute_dft_r2c of N points per segment and channel, on data already in place).
// Also the copy of the span out of the history on the GUI thread, beside a memcpy of as many
// bytes. Each spectrum with FFTW_ESTIMATE's plans and then FFTW_MEASURE's (measure/fft_plans.h).
//
//   spectrum_bench [--rounds=N]
//
// Prints: spectrum plan=estimate|measure points=N reports=R segments=S ms_median=... ms_p99=...
//                  anchor_ms=... ratio=...
//         spectrum_copy into=new|kept reports=R ms_median=... memcpy_ms=... ratio=...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

#include "bench/bench_support.h"
#include "history/report_history.h"
#include "measure/fft_plans.h"
#include "measure/periodogram.h"

namespace {

double Ms(std::int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

// The history at 1000 reports a second: a tone of its own on every channel, 8-bit rounded.
void Fill(history::ReportHistory& h, std::size_t reports) {
    acquisition::Levels levels{};
    for (std::size_t k = 0; k < reports; ++k) {
        for (std::size_t c = 0; c < levels.size(); ++c) {
            const double phase = 2.0 * std::numbers::pi * (10.0 + 37.0 * c) * k / 1000.0;
            levels[c] = static_cast<std::uint8_t>(std::lround(127.5 + 127.5 * std::sin(phase)));
        }
        h.AddReport(static_cast<std::int64_t>(k) * 1000, levels);
    }
}

// `count` transforms of `points` on an array of its own, each once: what Welch must do at least.
double AnchorMs(std::size_t points, std::size_t count, fftw_plan plan) {
    measure::FftBuffer<double> in(points);
    measure::FftBuffer<fftw_complex> out(points / 2 + 1);
    for (std::size_t k = 0; k < points; ++k) in.data()[k] = std::sin(0.1 * k);
    const std::int64_t start = bench::NowNs();
    for (std::size_t i = 0; i < count; ++i) fftw_execute_dft_r2c(plan, in.data(), out.data());
    return Ms(bench::NowNs() - start);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options(argc, argv);
    const int rounds = static_cast<int>(options.Number("rounds", 15));
    history::ReportHistory h;
    Fill(h, history::ReportHistory::kDefaultCapacity);

    struct Case {
        std::size_t points;
        std::size_t reports;
    };
    const Case cases[] = {{65536, 65536}, {65536, 600000}, {4096, 600000}, {1024, 10000}};
    // First with FFTW_ESTIMATE's plans, as `pelidron --measure` runs; then with FFTW_MEASURE's,
    // which the window's job makes once it is idle. The anchor runs the same plan.
    for (const char* effort : {"estimate", "measure"}) {
        if (effort[0] == 'm') {
            for (const Case& c : cases) measure::MeasurePlan(c.points);
        }
        for (const Case& c : cases) {
            const measure::SpanReports span = measure::CopyReports(h, h.End() - c.reports, h.End());
            measure::SpectrumOptions o;
            o.points = c.points;
            const fftw_plan plan = measure::RealPlan(c.points);
            std::vector<double> ms;
            std::vector<double> anchors;
            std::size_t segments = 0;
            for (int r = 0; r < rounds; ++r) {
                const std::int64_t start = bench::NowNs();
                const measure::Spectrum s =
                    measure::ComputeSpectrum(span, o, calibration::kDefaultChannels);
                ms.push_back(Ms(bench::NowNs() - start));
                segments = s.segments;
                if (!s.Ok()) std::fprintf(stderr, "spectrum_bench: %s\n", s.problem.c_str());
                anchors.push_back(AnchorMs(c.points, segments * acquisition::kChannels, plan));
            }
            const double median = bench::Percentile(ms, 50);
            const double anchor = bench::Percentile(anchors, 50);
            std::printf(
                "spectrum plan=%s points=%zu reports=%zu segments=%zu ms_median=%.2f "
                "ms_p99=%.2f anchor_ms=%.2f ratio=%.2f\n",
                effort, c.points, c.reports, segments, median, bench::Percentile(ms, 99), anchor,
                median / anchor);
        }
    }

    // The copy on the GUI thread, into new arrays and into those a result handed back.
    for (const bool reused : {false, true}) {
        std::vector<double> copy;
        std::vector<double> memcpys;
        std::vector<history::Report> flat(h.End() - h.Begin());
        std::vector<history::Report> target(flat.size());
        measure::SpanReports kept = measure::CopyReports(h, h.Begin(), h.End());
        for (int r = 0; r < rounds; ++r) {
            std::int64_t start = bench::NowNs();
            if (reused) {
                measure::CopyReports(h, h.Begin(), h.End(), kept);
            } else {
                kept = measure::CopyReports(h, h.Begin(), h.End());
            }
            copy.push_back(Ms(bench::NowNs() - start));
            start = bench::NowNs();
            std::memcpy(target.data(), flat.data(), flat.size() * sizeof(history::Report));
            memcpys.push_back(Ms(bench::NowNs() - start));
            if (kept.size() != flat.size()) return 1;
        }
        const double median = bench::Percentile(copy, 50);
        const double anchor = bench::Percentile(memcpys, 50);
        std::printf("spectrum_copy into=%s reports=%zu ms_median=%.2f memcpy_ms=%.2f ratio=%.2f\n",
                    reused ? "kept" : "new", flat.size(), median, anchor, median / anchor);
    }
    return 0;
}
