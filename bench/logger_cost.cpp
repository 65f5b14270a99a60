// SPDX-License-Identifier: GPL-3.0-or-later
// What the headless logger costs at full load: the real Logger (its HID library over a scripted
// device source, posting through the window layer, its handlers, recording and rotation) fed
// 1000 reports a second by the benchmarks' board feeder, writing files into a folder.
//
//   logger_cost --seconds=S [--warmup=S] [--folder=DIR] [--rotate-size=BYTES]
//               [--rotate-every=SECONDS] [--library-only=1] [--floor=1] [--notified=1]
//               [--publish=URL]
//
// The logger takes its reports on the library's reader thread, as pelidron-logger does;
// --notified=1 has them come through read notifications and the event loop, as the window's.
// --library-only=1 is the anchor of that road: the same library, hook and device handlers on a
// plain QObject, with no logger and no recording, the least that reading the board through
// notifications costs (one wake-up of the reader and one of the event loop per report); the
// record is then library_load. --floor=1 runs the floor of one thread woken per report beside
// either, in the same process over the same span: a thread that opens a connection of its own to
// the board, so that the feeder pushes each report to both, waits for each report as the
// library's reader waits (poll(2) on it and a wake-up descriptor, one read(2) a report) and does
// nothing else; its CPU is taken out of the process's and given as floor_pct, and the ratio of
// the two as x_floor.
// Measured over S seconds after the warm-up: CPU time of the process per second of wall time
// without the feeder thread (it stands for the board), split into the event loop's thread, the
// files' writer threads and the rest (the library's reader and monitor); the peak resident set
// (VmHWM) and the resident set at the end (VmRSS); reports pushed and logged; files started.
// --publish=URL also publishes every entry to the broker there, as pelidron-logger --publish
// does; its thread's CPU is cpu_publish_pct (inside cpu_pct) and the reports the broker
// acknowledged published.
// Prints: logger_load seconds=... cpu_pct=... cpu_loop_pct=... cpu_writer_pct=...
//         cpu_other_pct=... peak_rss_kib=... rss_kib=... pushed=... logged=... files=...
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/board_feeder.h"
#include "hid/hid_library.h"
#include "hid/report_reader.h"
#include "hid_link/HIDDLLInterface.h"
#include "logger/logger.h"
#include "logger/publishing.h"
#include "winlayer/window_layer.h"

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

// One thread woken per report of the same feed, doing nothing else (--floor=1).
class Floor {
  public:
    explicit Floor(hid::testing::ScriptedDeviceSource& source)
        : thread_([this, &source] { Run(source); }) {}
    ~Floor() {
        wake_.Signal();
        thread_.join();
    }
    std::int64_t CpuNs() {
        clockid_t clock;
        timespec now{};
        if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 ||
            clock_gettime(clock, &now) != 0) {
            return 0;
        }
        return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

  private:
    void Run(hid::testing::ScriptedDeviceSource& source) {
        // A connection of its own once the board is there and the road under measure has opened
        // it: from then on each push reaches both. Until then it waits unwoken by reports.
        std::vector<hid::DeviceInfo> present;
        while ((present = source.Enumerate()).empty() || source.OpenNow(kBoardPath) == 0) {
            if (poll(nullptr, 0, 1) < 0 && errno != EINTR) return;
            pollfd stop{wake_.Descriptor(), POLLIN, 0};
            if (poll(&stop, 1, 0) > 0) return;
        }
        hid::OpenResult opened = source.Open(present.front());
        if (opened.status != hid::OpenResult::Status::Opened) std::abort();
        std::array<std::uint8_t, 64> buffer;
        std::size_t length = 0;
        while (hid::WaitForReport(opened.connection->Descriptor(), wake_.Descriptor(), buffer,
                                  length) == hid::ReadOutcome::Report) {
        }
    }

    hid::WakeEvent wake_;
    std::thread thread_;
};

// CPU times (ns) at one moment of the measured span.
struct Times {
    std::int64_t wall, process, loop, feeder, writer, floor, publish;
};

Times Now(const bench::BoardFeeder& feeder, Floor* floor) {
    return {bench::NowNs(),
            bench::ProcessCpuNs(),
            bench::ThreadCpuNs(),
            feeder.CpuNs(),
            bench::NamedThreadsCpuNs("pel-record"),
            floor ? floor->CpuNs() : 0,
            bench::NamedThreadsCpuNs("pel-publish")};
}

// Plugs the board in, waits until it is read, feeds it through the warm-up and `seconds` more;
// `between` runs at the start and the end of the measured span.
void Measure(hid::testing::ScriptedDeviceSource& source, double warmup, double seconds,
             const std::function<void(bench::BoardFeeder& feeder, bool end)>& between) {
    source.Plug(kBoardPath, acquisition::DeviceVendorID, acquisition::DeviceProductID);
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
    hid::HidLibrary library(std::move(owned), &winlayer::PostMessageA);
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
    std::unique_ptr<Floor> floor;
    if (options.Number("floor", 0) != 0) floor = std::make_unique<Floor>(source);
    // Without the floor thread (the feeder stands for the board, the floor is measured apart).
    auto cpu = [&] {
        return percent(&Times::process) - percent(&Times::feeder) - percent(&Times::floor);
    };
    auto addFloor = [&](bench::Record& record, double measured) -> bench::Record& {
        if (!floor) return record;
        return record.Add("floor_pct", percent(&Times::floor))
            .Add("x_floor", measured / percent(&Times::floor));
    };
    if (options.Number("library-only", 0) != 0) {
        QObject host;
        acquisition::DeviceHandlers handlers(library);
        HIDDLLInterface::Receiver = &handlers;
        if (!HIDDLLInterface::HidAttach(winlayer::AttachWindowHandle(&host))) return 1;
        Measure(source, warmup, seconds, [&](bench::BoardFeeder& feeder, bool last) {
            (last ? end : start) = Now(feeder, floor.get());
        });
        HIDDLLInterface::HidDetach();
        HIDDLLInterface::Receiver = nullptr;
        bench::Record record("library_load");
        record.Add("seconds", static_cast<double>(end.wall - start.wall) / 1e9)
            .Add("cpu_pct", cpu())
            .Add("cpu_loop_pct", percent(&Times::loop))
            .Add("peak_rss_kib", static_cast<std::int64_t>(bench::PeakRssKiB()));
        addFloor(record, cpu()).Print();
    } else {
        logger::Logger logger(loggerOptions, *pattern, library, [](const std::string& line) {
            std::fprintf(stderr, "logger_cost: the logger said: %s\n", line.c_str());
        });
        if (options.Number("notified", 0) == 0) logger.TakeReportsOnReader(library);
        std::unique_ptr<logger::Publishing> publishing;
        if (const std::string url = options.Text("publish", ""); !url.empty()) {
            const fleet::ParsedUrl parsed = fleet::ParseBrokerUrl(url, false);
            if (!parsed.url) {
                std::fprintf(stderr, "logger_cost: %s\n", parsed.error.c_str());
                return 1;
            }
            logger::LoggerOptions::Publish publish;
            publish.url = *parsed.url;
            publishing = logger::Publishing::Start(publish, "bench", 0, "", error);
            if (!publishing) {
                std::fprintf(stderr, "logger_cost: %s\n", error.c_str());
                return 1;
            }
            logger.SetEntryTap([&publishing](const recording::Entry& entry, auto start) {
                publishing->OnEntry(entry, start);
            });
        }
        if (!logger.Start()) return 1;
        std::uint32_t firstSeq = 0, endSeq = 0;
        std::uint64_t firstLogged = 0, endLogged = 0;
        long rss = -1;
        bool realtime = false;
        Measure(source, warmup, seconds, [&](bench::BoardFeeder& feeder, bool last) {
            (last ? end : start) = Now(feeder, floor.get());
            (last ? endSeq : firstSeq) = feeder.Next();
            (last ? endLogged : firstLogged) = logger.Reports();
            if (last) rss = RssKiB(), realtime = feeder.Realtime();
        });
        logger.Finish();
        if (publishing) publishing->Stop();
        const double total = cpu();
        // A writer that ended (a rotation) took its CPU time with it: the rest is the others'.
        const double writer = std::max(percent(&Times::writer), 0.0);
        bench::Record record("logger_load");
        record.Add("seconds", static_cast<double>(end.wall - start.wall) / 1e9)
            .Add("cpu_pct", total)
            .Add("cpu_loop_pct", percent(&Times::loop))
            .Add("cpu_writer_pct", writer)
            .Add("cpu_other_pct", total - percent(&Times::loop) - writer)
            .Add("peak_rss_kib", static_cast<std::int64_t>(bench::PeakRssKiB()))
            .Add("rss_kib", static_cast<std::int64_t>(rss))
            .Add("pushed", static_cast<std::int64_t>(endSeq - firstSeq))
            .Add("logged", static_cast<std::int64_t>(endLogged - firstLogged))
            .Add("files", static_cast<std::int64_t>(logger.Files()))
            .Add("feeder_sched", std::string(realtime ? "fifo" : "normal"))
            .Add("cpu_publish_pct", percent(&Times::publish))
            .Add("published", static_cast<std::int64_t>(
                                  publishing ? publishing->Publisher().Acknowledged() : 0));
        addFloor(record, total).Print();
    }
    HIDDLLInterface::BindLibrary(nullptr);
    if (ownFolder) std::filesystem::remove_all(folder);
    return 0;
}
