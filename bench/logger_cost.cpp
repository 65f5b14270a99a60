// SPDX-License-Identifier: GPL-3.0-or-later
// What the headless logger costs at full load: the real Logger (its HID library over a scripted
// device source, posting through the window layer, its handlers, recording and rotation) fed
// 1000 reports a second by the benchmarks' board feeder, writing files into a folder.
//
//   logger_cost --seconds=S [--warmup=S] [--folder=DIR] [--rotate-size=BYTES]
//               [--rotate-every=SECONDS] [--library-only=1]
//
// --library-only=1 is the anchor: the same library, hook and device handlers on a plain QObject,
// with no logger and no recording, the least that reading the board through this road costs
// (one wake-up of the reader and one of the event loop per report); the record is then
// library_load.
// Measured over S seconds after the warm-up: CPU time of the process per second of wall time
// without the feeder thread (it stands for the board), split into the event loop's thread, the
// files' writer threads and the rest (the library's reader and monitor); the peak resident set
// (VmHWM) and the resident set at the end (VmRSS); reports pushed and logged; files started.
// Prints: logger_load seconds=... cpu_pct=... cpu_loop_pct=... cpu_writer_pct=...
//         cpu_other_pct=... peak_rss_kib=... rss_kib=... pushed=... logged=... files=...
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "HIDDLLInterface.h"
#include "bench_support.h"
#include "board_feeder.h"
#include "hid_library.h"
#include "logger.h"
#include "window_layer.h"

namespace {

const std::string kBoardPath = "/dev/hidraw-bench";

void SpinFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
}

long RssKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// CPU times (ns) at one moment of the measured span.
struct Times {
    std::int64_t wall, process, loop, feeder, writer;
};

Times Now(const bench::BoardFeeder& feeder) {
    return {bench::NowNs(), bench::ProcessCpuNs(), bench::ThreadCpuNs(), feeder.CpuNs(),
            bench::NamedThreadsCpuNs("pelidron-record")};
}

// Plugs the board in, waits until it is read, feeds it through the warm-up and `seconds` more;
// `between` runs at the start and the end of the measured span.
void Measure(hid::testing::ScriptedDeviceSource& source, double warmup, double seconds,
             const std::function<void(bench::BoardFeeder& feeder, bool end)>& between) {
    source.Plug(kBoardPath, DeviceVendorID, DeviceProductID);
    while (source.OpenNow(kBoardPath) == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    bench::BoardFeeder feeder(source, kBoardPath);
    feeder.Start();
    SpinFor(warmup);
    between(feeder, false);
    SpinFor(seconds);
    between(feeder, true);
    feeder.Stop();
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options(argc, argv);
    const double seconds = options.Number("seconds", 10);
    const double warmup = options.Number("warmup", 1);
    std::string folder = options.Text("folder", "");
    const bool ownFolder = folder.empty();
    if (ownFolder) {
        char name[] = "/tmp/pelidron-logger-cost-XXXXXX";
        if (!::mkdtemp(name)) return 1;
        folder = name;
    }
    QCoreApplication app(argc, argv);

    auto owned = std::make_unique<hid::testing::ScriptedDeviceSource>();
    hid::testing::ScriptedDeviceSource& source = *owned;
    hid::HidLibrary library(std::move(owned), &win::PostMessageA);
    HIDDLLInterface::BindLibrary(&library);

    logger::LoggerOptions loggerOptions;
    loggerOptions.pattern = folder + "/pelidron-%Y%m%d-%H%M%S.csv";
    loggerOptions.rotateEvery = static_cast<std::int64_t>(options.Number("rotate-every", 0));
    loggerOptions.rotateSize = static_cast<std::uint64_t>(options.Number("rotate-size", 0));
    std::string error;
    const auto pattern = logger::FilePattern::Parse(loggerOptions.pattern, error);
    if (!pattern) {
        std::fprintf(stderr, "logger_cost: %s\n", error.c_str());
        return 1;
    }
    Times start{}, end{};
    auto percent = [&](std::int64_t Times::*part) {
        return 100 * static_cast<double>(end.*part - start.*part) /
               static_cast<double>(end.wall - start.wall);
    };
    if (options.Number("library-only", 0) != 0) {
        QObject host;
        DeviceHandlers handlers(library);
        HIDDLLInterface::MainWindow = &handlers;
        if (!HIDDLLInterface::HidAttach(win::AttachWindowHandle(&host))) return 1;
        Measure(source, warmup, seconds,
                [&](bench::BoardFeeder& feeder, bool last) { (last ? end : start) = Now(feeder); });
        HIDDLLInterface::HidDetach();
        HIDDLLInterface::MainWindow = nullptr;
        bench::Record("library_load")
            .Add("seconds", static_cast<double>(end.wall - start.wall) / 1e9)
            .Add("cpu_pct", percent(&Times::process) - percent(&Times::feeder))
            .Add("cpu_loop_pct", percent(&Times::loop))
            .Add("peak_rss_kib", static_cast<std::int64_t>(bench::PeakRssKiB()))
            .Print();
    } else {
        logger::Logger logger(loggerOptions, *pattern, library, [](const std::string& line) {
            std::fprintf(stderr, "logger_cost: the logger said: %s\n", line.c_str());
        });
        if (!logger.Start()) return 1;
        std::uint32_t firstSeq = 0, endSeq = 0;
        std::uint64_t firstLogged = 0, endLogged = 0;
        long rss = -1;
        bool realtime = false;
        Measure(source, warmup, seconds, [&](bench::BoardFeeder& feeder, bool last) {
            (last ? end : start) = Now(feeder);
            (last ? endSeq : firstSeq) = feeder.Next();
            (last ? endLogged : firstLogged) = logger.Reports();
            if (last) rss = RssKiB(), realtime = feeder.Realtime();
        });
        logger.Finish();
        const double cpu = percent(&Times::process) - percent(&Times::feeder);
        // A writer that ended (a rotation) took its CPU time with it: the rest is the others'.
        const double writer = std::max(percent(&Times::writer), 0.0);
        bench::Record("logger_load")
            .Add("seconds", static_cast<double>(end.wall - start.wall) / 1e9)
            .Add("cpu_pct", cpu)
            .Add("cpu_loop_pct", percent(&Times::loop))
            .Add("cpu_writer_pct", writer)
            .Add("cpu_other_pct", cpu - percent(&Times::loop) - writer)
            .Add("peak_rss_kib", static_cast<std::int64_t>(bench::PeakRssKiB()))
            .Add("rss_kib", static_cast<std::int64_t>(rss))
            .Add("pushed", static_cast<std::int64_t>(endSeq - firstSeq))
            .Add("logged", static_cast<std::int64_t>(endLogged - firstLogged))
            .Add("files", static_cast<std::int64_t>(logger.Files()))
            .Add("feeder_sched", std::string(realtime ? "fifo" : "normal"))
            .Print();
    }
    HIDDLLInterface::BindLibrary(nullptr);
    if (ownFolder) std::filesystem::remove_all(folder);
    return 0;
}
