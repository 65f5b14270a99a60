// SPDX-License-Identifier: GPL-3.0-or-later
// The whole-file summary's scan (recording/summary_scan.h) on a long recording, for
// bench/summary-bench.sh, which puts it beside `wc -l` and `dd` of the same file.
//   summary_scan_bench --make=FILE [--hours=8] [--rate=1000]
//       writes a recording of that many hours at that many rows a second, levels wandering
//       between 100 and 140 with 16 one-row spikes (255 on channel A) spread over it
//   summary_scan_bench --scan=FILE [--threads=N]
//       one line: threads, rows, MB, seconds to the first part of the summary and to all of it,
//       rows and MB a second, the resident memory before the scan and its peak (VmHWM) after,
//       the summary's own bytes, the pieces read again, and how many of the 16 spikes the
//       whole file's envelope in 500 columns shows
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "recording/csv_format.h"
#include "recording/file_rows.h"
#include "recording/summary_scan.h"

namespace {

int Make(const std::string& path, double hours, int rate) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
        std::perror(path.c_str());
        return 1;
    }
    recording::RecordingHeader head;
    head.program = "pelidron";
    head.version = "1.0.0";
    head.vendorId = 0x1784;
    head.productId = 0x07d8;
    head.startedAt = "2026-12-22T22:00:00+01:00";
    std::string text = recording::FormatHeader(head);
    const auto rows = static_cast<std::uint64_t>(hours * 3600 * rate);
    const std::uint64_t interval = 1000000 / static_cast<std::uint64_t>(rate);
    acquisition::Levels levels{120, 120, 120, 120, 120, 120, 120, 120};
    std::uint32_t random = 12345;
    for (std::uint64_t i = 0; i < rows; ++i) {
        for (auto& level : levels) {
            random = random * 1664525 + 1013904223;
            const int step = static_cast<int>(random >> 30) - 1;  // -1, 0, 1, 2 -> drift up a bit
            level = static_cast<std::uint8_t>(std::clamp(level + (step > 1 ? 0 : step), 100, 140));
        }
        acquisition::Levels row = levels;
        if ((i + rows / 32) % (rows / 16) == 0) row[0] = 255;
        recording::AppendRow(text, static_cast<std::int64_t>(i * interval), row);
        if (text.size() > (1 << 20)) {
            std::fwrite(text.data(), 1, text.size(), out);
            text.clear();
        }
    }
    std::fwrite(text.data(), 1, text.size(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}

int Scan(const std::string& path, int threads) {
    const long before = bench::StatusKiB("VmRSS:");
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::atomic<std::int64_t> firstNanos{-1};
    recording::ScanOptions options;
    options.threads = threads;
    options.progress = [&](const recording::ScanProgress&) {
        std::int64_t none = -1;
        firstNanos.compare_exchange_strong(
            none,
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    };
    recording::SummaryScan scan(path, options);
    if (!scan.Error().empty()) {
        std::fprintf(stderr, "summary_scan_bench: %s: %s\n", path.c_str(), scan.Error().c_str());
        return 1;
    }
    scan.WaitComplete();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const recording::ScanProgress progress = scan.Progress();
    if (!progress.error.empty() || !progress.complete) {
        std::fprintf(stderr, "summary_scan_bench: the scan did not complete: %s\n",
                     progress.error.c_str());
        return 1;
    }
    // The whole file in 500 columns, as a view zoomed out draws it: the spikes that show.
    int spikes = 0;
    std::size_t bytes = 0;
    scan.Store().Read([&](const recording::FileSummary& summary) {
        recording::FileRows rows(scan.File().Descriptor());
        const std::uint64_t n = summary.Rows();
        for (std::uint64_t c = 0; c < 500; ++c) {
            const recording::RowEnvelope envelope =
                recording::RangeOf(summary, rows, n * c / 500, n * (c + 1) / 500);
            spikes += envelope.max[0] == 255;
        }
        bytes = summary.Bytes();
    });
    const double mb = static_cast<double>(progress.bytesTotal) / 1e6;
    std::printf(
        "threads=%d rows=%llu mb=%.1f first_s=%.3f all_s=%.3f rows_per_s=%.0f "
        "mb_per_s=%.0f rss_before_kib=%ld hwm_kib=%ld summary_kib=%zu redone=%d "
        "spikes=%d\n",
        threads, static_cast<unsigned long long>(progress.rows), mb,
        static_cast<double>(firstNanos.load()) / 1e9, seconds,
        static_cast<double>(progress.rows) / seconds, mb / seconds, before,
        bench::StatusKiB("VmHWM:"), bytes / 1024, scan.Redone(), spikes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options(argc, argv);
    const std::string make = options.Text("make", "");
    if (!make.empty()) {
        return Make(make, options.Number("hours", 8),
                    static_cast<int>(options.Number("rate", 1000)));
    }
    const std::string scan = options.Text("scan", "");
    if (scan.empty()) {
        std::fprintf(stderr,
                     "usage: summary_scan_bench --make=FILE [--hours=H] [--rate=R] | "
                     "--scan=FILE [--threads=N]\n");
        return 2;
    }
    return Scan(scan, static_cast<int>(options.Number("threads", 0)));
}
