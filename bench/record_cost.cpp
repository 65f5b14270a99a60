// SPDX-License-Identifier: GPL-3.0-or-later
// What one recorded report costs, apart from the noise of a whole program's run: the recorder
// as the window's handlers feed it (Recorder::OnReport on this thread, the GUI thread's share)
// and its writer thread formatting and writing the rows to a file.
//
//   record_cost [--reports=N] [--file=PATH]      default 100000 reports into /dev/null
//
// Reports go in batches of 4096 with a pause of 0.3 s after each, longer than the writer's
// flush interval, so that the writer has taken each batch before the next and its buffer
// never fills. The anchor is steady_clock::now(), the library reader's one addition per report.
// Prints: record_cost reports=N gui_ns_per_report=... writer_ns_per_report=...
//         now_ns=... pct_of_core_at_1000_per_s=...
#include <fcntl.h>

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "bench/bench_support.h"
#include "recording/record_file.h"
#include "recording/recorder.h"

int main(int argc, char** argv) {
    const bench::Options options(argc, argv);
    const auto reports = static_cast<std::int64_t>(options.Number("reports", 100000));
    const std::string path = options.Text("file", "/dev/null");
    QCoreApplication app(argc, argv);

    recording::OpenedFile file = recording::OpenRecordFile(path, true);
    if (file.fd < 0) {
        std::fprintf(stderr, "record_cost: cannot write %s: %s\n", path.c_str(),
                     file.error.c_str());
        return 1;
    }
    recording::Recorder recorder;
    recorder.Start(file.fd, QString::fromStdString(path));
    std::array<std::uint8_t, hid::kReadBufferSize> report{};

    constexpr std::int64_t kBatch = 4096;
    std::int64_t guiNs = 0;
    const std::int64_t writer0 = bench::NamedThreadsCpuNs("pel-record");
    for (std::int64_t done = 0; done < reports;) {
        const std::int64_t n = std::min(kBatch, reports - done);
        const std::int64_t cpu0 = bench::ThreadCpuNs();
        for (std::int64_t i = 0; i < n; ++i, ++done) {
            for (std::size_t k = 1; k < report.size(); ++k) {
                report[k] = static_cast<std::uint8_t>(done * k);
            }
            recorder.OnReport(report, {std::chrono::steady_clock::now(), 0});
        }
        guiNs += bench::ThreadCpuNs() - cpu0;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const std::int64_t writer1 = bench::NamedThreadsCpuNs("pel-record");
    const bool stillRecording = recorder.Recording();
    recorder.Finish();

    const double nowNs = bench::SteadyNowNs();

    const double gui = static_cast<double>(guiNs) / reports;
    const double writer = static_cast<double>(writer1 - writer0) / reports;
    bench::Record("record_cost")
        .Add("reports", reports)
        .Add("all_recorded", static_cast<std::int64_t>(stillRecording))
        .Add("gui_ns_per_report", gui)
        .Add("writer_ns_per_report", writer)
        .Add("now_ns", nowNs)
        .Add("pct_of_core_at_1000_per_s", (gui + writer + nowNs) * 1000 / 1e9 * 100)
        .Print();
    return stillRecording ? 0 : 1;
}
