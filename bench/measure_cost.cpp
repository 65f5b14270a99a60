// SPDX-License-Identifier: GPL-3.0-or-later
// What a measurement costs: each channel's statistics over the whole default history (600,000
// reports at 1000 a second), over the last minute, the last 10 s and the last second, beside an
// anchor of the same run: one plain pass that adds up every level of the whole history (the
// least any pass over the reports can cost). The two parts are also timed alone: the figures
// the summary gives (minimum, maximum, sums) and the crossings' pass for frequency and duty.
//
//   measure_cost [--reports=N] [--runs=N] [--noise=0]
//
// The channels carry what a user measures: sines of 0.1 s, 1 s and 10 s, a square of 20 ms, a
// ramp, the virtual board's noise, a flat level with a count of noise, and a flat level.
// Prints: measure_anchor reports=... ms_median=...
//         measure span=whole|minute|10s|1s ms_median=... ms_p99=... anchor_ms=... ratio=...
//         measure_part part=summary|crossings ms_median=... anchor_ms=... ratio=...
//         measure_history ns_per_report=... now_ns=... ratio=... history_bytes=...
#include <array>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "history/report_history.h"
#include "measure/crossings.h"
#include "measure/statistics.h"
#include "tools/board/waveform.h"

namespace {

double MedianMs(std::vector<double> ns) {
    return bench::Percentile(std::move(ns), 50) / 1e6;
}

template <typename Fn>
std::vector<double> Times(int runs, Fn&& fn) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const std::int64_t t0 = bench::NowNs();
        fn();
        times.push_back(static_cast<double>(bench::NowNs() - t0));
    }
    return times;
}

volatile std::uint64_t sink;

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options(argc, argv);
    const auto reports = static_cast<std::int64_t>(options.Number("reports", 600000));
    const int runs = static_cast<int>(options.Number("runs", 200));

    using board::WaveKind;
    std::array<board::Waveform, 8> waves{{{WaveKind::Sine, 0.1, 0},
                                          {WaveKind::Sine, 1.0, 0},
                                          {WaveKind::Sine, 10.0, 0},
                                          {WaveKind::Square, 0.02, 0},
                                          {WaveKind::Ramp, 2.0, 0},
                                          {WaveKind::Noise, 1.0, 0},
                                          {WaveKind::Constant, 1.0, 100},
                                          {WaveKind::Constant, 1.0, 200}}};
    // --noise=0: a sine of 50 ms in the full-scale noise's place (its crossings are the most).
    if (options.Number("noise", 1) == 0) waves[5] = {WaveKind::Sine, 0.05, 0};
    std::mt19937 random(7);
    std::vector<acquisition::Levels> made(static_cast<std::size_t>(reports));
    for (std::int64_t i = 0; i < reports; ++i) {
        for (int k = 0; k < 8; ++k) {
            made[i][k] = board::LevelAt(waves[k], static_cast<double>(i) / 1000.0, random);
        }
        made[i][6] = static_cast<std::uint8_t>(made[i][6] + (random() % 3) - 1);
    }
    history::ReportHistory history(static_cast<std::size_t>(reports));
    const std::int64_t cpu0 = bench::ThreadCpuNs();
    for (std::int64_t i = 0; i < reports; ++i) history.AddReport(i * 1000, made[i]);
    const double perReport = static_cast<double>(bench::ThreadCpuNs() - cpu0) / reports;
    const double nowNs = bench::SteadyNowNs();
    bench::Record("measure_history")
        .Add("reports", reports)
        .Add("ns_per_report", perReport)
        .Add("now_ns", nowNs)
        .Add("ratio", perReport / nowNs)
        .Add("history_bytes", static_cast<std::int64_t>(history.AllocatedBytes()))
        .Print();

    // The anchor: every level of the history added up, one report after another.
    const double anchorMs = MedianMs(Times(runs, [&] {
        std::uint64_t total = 0;
        for (std::uint64_t seq = history.Begin(); seq < history.End(); ++seq) {
            for (std::uint8_t level : history.At(seq).levels) total += level;
        }
        sink = total;
    }));
    bench::Record("measure_anchor").Add("reports", reports).Add("ms_median", anchorMs).Print();

    const std::int64_t now = (reports - 1) * 1000 + 1;
    const struct {
        const char* name;
        measure::Span span;
    } spans[] = {{"whole", measure::Span::Whole()},
                 {"minute", measure::Span::LastSeconds(60)},
                 {"10s", measure::Span::LastSeconds(10)},
                 {"1s", measure::Span::LastSeconds(1)}};
    for (const auto& [name, span] : spans) {
        const std::vector<double> times = Times(runs, [&] {
            const measure::Measurement m =
                measure::Measure(history, span, calibration::kDefaultChannels, now);
            sink = m.reports;
        });
        bench::Record("measure")
            .Add("span", std::string(name))
            .Add("runs", static_cast<std::int64_t>(runs))
            .Add("ms_median", MedianMs(times))
            .Add("ms_p99", bench::Percentile(times, 99) / 1e6)
            .Add("anchor_ms", anchorMs)
            .Add("ratio", MedianMs(times) / anchorMs)
            .Print();
    }

    // The two parts alone, over the whole history.
    const std::vector<double> summary = Times(runs, [&] {
        const history::Envelope e = history.Range(history.Begin(), history.End());
        const history::Sums s = history.RangeSums(history.Begin(), history.End());
        sink = e.min[0] + s.sum[0];
    });
    std::array<double, 8> means{};
    {
        const history::Sums s = history.RangeSums(history.Begin(), history.End());
        for (int k = 0; k < 8; ++k) means[k] = static_cast<double>(s.sum[k]) / reports;
    }
    const std::vector<double> crossings = Times(runs, [&] {
        const measure::ChannelPeriods p =
            measure::ScanCrossings(history, history.Begin(), history.End(), {}, means);
        sink = p[0].periods;
    });
    // The same figures fed one report at a time, as a recording's rows are.
    const std::vector<double> stream = Times(std::max(1, runs / 10), [&] {
        measure::Crossings c(means);
        for (std::uint64_t seq = history.Begin(); seq < history.End(); ++seq) {
            c.Add(history.At(seq).micros, history.At(seq).levels);
        }
        sink = c.Result()[0].periods;
    });
    for (const auto& [name, times] :
         {std::pair{"summary", summary}, {"crossings", crossings}, {"stream", stream}}) {
        bench::Record("measure_part")
            .Add("part", std::string(name))
            .Add("ms_median", MedianMs(times))
            .Add("anchor_ms", anchorMs)
            .Add("ratio", MedianMs(times) / anchorMs)
            .Print();
    }
    return 0;
}
