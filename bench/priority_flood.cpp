// SPDX-License-Identifier: GPL-3.0-or-later
// The program's threads on one core that a flood of reports fills: which real-time order of the
// reader and the GUI thread serves best, and whether every flood is bounded alike.
//
//   priority_flood [--reader-priority=N] [--gui-priority=N] [--floods=K] [--flood-seconds=S]
//                  [--rate=R]
//
// The real MainForm at a 1 ms interval and the real HID library over a scripted device source;
// the whole process runs on one core, and so does a bystander, a normal thread that wakes every
// 10 ms (a program the user also runs there). A feeder on another core plays a board gone wild:
// it pushes reports as fast as the reader takes them. Each of the K floods is a plug-in, S
// seconds of flood, an unplug and half a second of rest, so the priority is raised afresh for
// every flood as at a re-plug. The priorities are the SCHED_FIFO priorities the reader and the
// GUI thread ask for, through priority::InstallForStreaming (0 and 0: no priority at all).
//
// One record per flood: first_read_ms (from the flood's start to the first report the window
// read), reads_per_s (reports read by the window), ticks_per_s (sample ticks of Timer1, 1000
// asked for), bystander_wakes_per_s (of 100) and bystander_late_max_ms, realtime_at_end (our
// threads still SCHED_FIFO when the flood ends) and demoted_ms (when the first of ours left
// SCHED_FIFO, -1 if none did). --rate=R paces the feeder at R reports a second instead of a
// flood (the board as it should be; run it beside other work on the program's core, e.g.
// `stress-ng --cpu 1 --taskset N`); latency_p99_us is then from the push to the window's read.
#include <dirent.h>
#include <sched.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <QApplication>
#include <QMetaObject>
#include <QSlider>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "display/MainForm.h"
#include "display/frame_transport.h"
#include "display/sample_clock.h"
#include "hid/hid_library.h"
#include "hid_link/HIDDLLInterface.h"
#include "priority/stream_priority.h"
#include "tests/hid/scripted_device_source.h"
#include "winlayer/window_layer.h"

namespace {

const std::string kBoardPath = "/dev/hidraw-flood";

std::atomic<std::int64_t> gReads{0};
std::atomic<std::int64_t> gFirstReadNs{0};
winlayer::WindowProc gHook = nullptr;
MainForm* gForm = nullptr;
// Push times by sequence number (bytes 1 and 2 of a paced report), and the latencies the GUI
// thread saw.
std::vector<std::atomic<std::int64_t>> gPushedNs(65536);
std::vector<double> gLatencyUs;

// Over the HID hook: counts the reports the window read.
std::int32_t CountingProc(winlayer::WindowHandle hWnd, std::uint32_t msg, std::int32_t wParam,
                          std::int32_t lParam) {
    const std::int32_t result = winlayer::CallWindowProcA(gHook, hWnd, msg, wParam, lParam);
    if (msg == hid::kNotifyMessage && wParam == hid::kEventRead) {
        std::int64_t none = 0;
        const std::int64_t now = bench::NowNs();
        gFirstReadNs.compare_exchange_strong(none, now);
        ++gReads;
        const unsigned seq = gForm->ChannelLevel[1] | (gForm->ChannelLevel[2] << 8);
        const std::int64_t pushed = gPushedNs[seq].exchange(0);
        if (pushed != 0) gLatencyUs.push_back((now - pushed) / 1e3);
    }
    return result;
}

void PinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Threads of this process at SCHED_FIFO now, the feeder and the controller aside (they never
// are).
int RealtimeThreads() {
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    while (dirent* entry = readdir(dir)) {
        const int tid = std::atoi(entry->d_name);
        if (tid > 0 && (sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK) == SCHED_FIFO) ++count;
    }
    closedir(dir);
    return count;
}

// Wakes every 10 ms on a timerfd; counts wake-ups and the worst lateness.
class Bystander {
  public:
    Bystander() : thread_([this] { Run(); }) {}
    ~Bystander() {
        stop_ = true;
        thread_.join();
    }
    void Reset() {
        wakes_ = 0;
        lateMaxNs_ = 0;
    }
    std::int64_t Wakes() const { return wakes_; }
    std::int64_t LateMaxNs() const { return lateMaxNs_; }

  private:
    void Run() {
        const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
        const itimerspec period{{0, 10'000'000}, {0, 10'000'000}};
        timerfd_settime(fd, 0, &period, nullptr);
        std::int64_t due = bench::NowNs() + 10'000'000;
        while (!stop_) {
            std::uint64_t expirations = 0;
            if (read(fd, &expirations, sizeof expirations) != sizeof expirations) break;
            const std::int64_t late = bench::NowNs() - due;
            if (late > lateMaxNs_) lateMaxNs_ = late;
            due += static_cast<std::int64_t>(expirations) * 10'000'000;
            ++wakes_;
        }
        close(fd);
    }
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> wakes_{0};
    std::atomic<std::int64_t> lateMaxNs_{0};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options(argc, argv);
    const int readerPriority = static_cast<int>(options.Number("reader-priority", 2));
    const int guiPriority = static_cast<int>(options.Number("gui-priority", 1));
    const int floods = static_cast<int>(options.Number("floods", 4));
    const double floodSeconds = options.Number("flood-seconds", 3);
    const double rate = options.Number("rate", 0);
    const int cpus = static_cast<int>(std::thread::hardware_concurrency());
    if (cpus < 2) {
        std::fprintf(stderr, "priority_flood: needs two cores, one for the feeder\n");
        return 1;
    }
    const int programCpu = cpus - 1, feederCpu = cpus - 2;
    PinTo(programCpu);  // every thread started from here on inherits it

    display::ChooseFrameTransport();  // as the program does
    QApplication app(argc, argv);
    auto owned = std::make_unique<hid::testing::ScriptedDeviceSource>();
    hid::testing::ScriptedDeviceSource& source = *owned;
    hid::HidLibrary library(std::move(owned), &winlayer::PostMessageA);
    if (readerPriority > 0 || guiPriority > 0) {
        priority::InstallForStreaming(library, {readerPriority, guiPriority});
    }
    HIDDLLInterface::BindLibrary(&library);
    auto form = std::make_unique<MainForm>(library);
    gForm = form.get();
    form->show();
    auto* slider = form->findChild<QSlider*>(QStringLiteral("Slider1"));
    auto* timer1 = form->findChild<SampleClock*>(QStringLiteral("Timer1"));
    if (!slider || !timer1) return 1;
    slider->setValue(1);
    gHook = winlayer::SetWindowLongA(form->Handle(), winlayer::GWL_WNDPROC, &CountingProc);
    Bystander bystander;

    std::thread controller([&] {
        PinTo(feederCpu);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<std::uint8_t> report = {1, 2, 3, 4, 5, 6, 7, 8};
        unsigned sequence = 1;
        for (int flood = 1; flood <= floods; ++flood) {
            source.Plug(kBoardPath, acquisition::DeviceVendorID, acquisition::DeviceProductID);
            const std::int64_t plugged = bench::NowNs();
            while (source.OpenNow(kBoardPath) == 0 && bench::NowNs() - plugged < 5'000'000'000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const std::int64_t reads0 = gReads;
            const std::uint64_t ticks0 = timer1->TickCount();
            gFirstReadNs = 0;
            bystander.Reset();
            std::int64_t demotedNs = -1;
            int realtimeAtStart = -1;
            QMetaObject::invokeMethod(
                &app, [] { gLatencyUs.clear(); }, Qt::BlockingQueuedConnection);
            const std::int64_t start = bench::NowNs();
            const std::int64_t end = start + static_cast<std::int64_t>(floodSeconds * 1e9);
            std::int64_t nextLook = start;
            std::int64_t nextPush = start;
            for (std::int64_t now = start; now < end; now = bench::NowNs()) {
                if (rate > 0) {
                    std::this_thread::sleep_for(std::chrono::nanoseconds(nextPush - now));
                    nextPush += static_cast<std::int64_t>(1e9 / rate);
                    sequence = sequence % 65535 + 1;
                    report[0] = sequence & 0xff;
                    report[1] = sequence >> 8;
                    gPushedNs[sequence] = bench::NowNs();
                    source.Push(kBoardPath, report);
                } else {
                    // Pushes block while the reader has not taken what the socket holds.
                    for (int i = 0; i < 64; ++i) source.Push(kBoardPath, report);
                }
                if (now >= nextLook) {
                    const int realtime = RealtimeThreads();
                    if (realtimeAtStart < 0 && now - start > 2'000'000) realtimeAtStart = realtime;
                    if (demotedNs < 0 && realtimeAtStart > 0 && realtime < realtimeAtStart) {
                        demotedNs = now - start;
                    }
                    nextLook = now + 1'000'000;
                }
            }
            const double seconds = (bench::NowNs() - start) / 1e9;
            double p99 = -1;
            QMetaObject::invokeMethod(
                &app, [&p99] { p99 = bench::Percentile(gLatencyUs, 99); },
                Qt::BlockingQueuedConnection);
            const std::int64_t first = gFirstReadNs;
            bench::Record record("flood");
            record.Add("reader_priority", std::int64_t{readerPriority})
                .Add("gui_priority", std::int64_t{guiPriority})
                .Add("flood", std::int64_t{flood})
                .Add("first_read_ms", first ? (first - start) / 1e6 : -1.0)
                .Add("reads_per_s", (gReads - reads0) / seconds)
                .Add("ticks_per_s", (timer1->TickCount() - ticks0) / seconds)
                .Add("bystander_wakes_per_s", bystander.Wakes() / seconds)
                .Add("bystander_late_max_ms", bystander.LateMaxNs() / 1e6)
                .Add("realtime_at_start", std::int64_t{realtimeAtStart})
                .Add("realtime_at_end", std::int64_t{RealtimeThreads()})
                .Add("demoted_ms", demotedNs < 0 ? -1.0 : demotedNs / 1e6)
                .Add("rate", rate)
                .Add("latency_p99_us", p99);
            record.Print();
            std::fflush(stdout);
            source.Unplug(kBoardPath);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    controller.join();
    winlayer::SetWindowLongA(form->Handle(), winlayer::GWL_WNDPROC, gHook);
    form.reset();
    HIDDLLInterface::BindLibrary(nullptr);
    return 0;
}
