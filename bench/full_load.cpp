// SPDX-License-Identifier: GPL-3.0-or-later
// The program at full load: the real MainForm at a 1 ms sample interval, fed 1000 reports a
// second through the real HID library (HidLibrary over a scripted device source, posting
// through the window layer), the real window hook and OnRead.
//
//   full_load --seconds=S [--warmup=S] [--interval=MS] [--rate=N] [--plain]
//             [--xserver-pid=PID] [--busy=LABEL] [--priority=0] [--case=LABEL] [--round=N]
//             [--pixels=1] [--screenshot=PATH] [--record=PATH]
//
// A feeder thread plays the board: on a timerfd of 1000 / N ms (--rate, default 1000 reports a
// second) it pushes one 8-byte report per expiration. Bytes 1 to 3 of each report carry its
// sequence number (from 1), so that the window's levels tell which report they came from;
// bytes 4 to 8 follow a sine of 2 s. The slider is set to --interval (default 1 ms).
//
// Measured, over S seconds after the warm-up (every figure over the same span: the ticks and
// wake-ups of the span, and the reports pushed in it, followed to their end):
//   cpu       CPU time of the process per second of wall time, without the feeder thread
//             (it stands for the board), split into the GUI thread, Qt's painting thread pool
//             and the rest (the library's reader and monitor threads, and any thread that ended
//             during the span, a retired pool thread say);
//   repaints  window update passes (UpdateRequest) and paint events per second;
//   latency   from just before a report is pushed to just after the hook has run OnRead and
//             ChannelLevel holds it (a window procedure installed over the hook takes the time);
//   lost      reports whose levels reached ChannelLevel but were replaced by the next report
//             before any sample tick read them; dropped: reports that never reached it;
//   ticks     the sample ticks, and how many of them saw 0, 1, 2, 3 or more new reports;
//   wake-ups  the times the process's threads (the feeder's apart) went to sleep.
// --plain leaves out the measuring window procedure, tick probe and paint counters (the
// arrays they fill included), for the peak-memory run; CPU and peak RSS are still printed.
// On X11 (see run-all.sh): --xserver-pid adds the X server's CPU over the measured span, and
// --busy names the load the machine was under (e.g. nice19), so that the table keeps such runs
// apart; the record says which Qt platform it ran on. As the program does, the reader and GUI
// threads get what priority::InstallForStreaming can get; --priority=0 leaves that out.
// --case and --round only label the record (bench_table groups and pairs by them).
// --pixels=1 (X11): what reached the X server over the span, from a client of its own
// (damage_count.h): the damage rectangles on the root window and their pixels a second, and how
// many of those pixels really changed; its thread's CPU is left out of cpu_pct like the
// feeder's. Also the bytes the process wrote a second (/proc/self/io: the X connection's
// requests, nearly all of it). --screenshot=PATH then saves the window as the X server's screen
// held it at the end (PNG).
// --record=PATH records every report to PATH (replaced if it exists) as the program's --record
// does, from before the first report until the window is gone; the record is then load_record
// (with --plain as well: plain=1 says so), with the writer thread's CPU and the number of
// reports pushed in all.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/board_feeder.h"
#include "bench/damage_count.h"
#include "bench/full_load_probes.h"
#include "bench/tick_account.h"
#include "display/MainForm.h"
#include "display/frame_transport.h"
#include "display/level_bar.h"
#include "display/sample_clock.h"
#include "hid/hid_library.h"
#include "hid_link/HIDDLLInterface.h"
#include "priority/stream_priority.h"
#include "recording/record_file.h"
#include "tests/hid/scripted_device_source.h"
#include "window/recording_actions.h"
#include "window/window_host.h"
#include "winlayer/window_layer.h"

namespace {

const std::string kBoardPath = "/dev/hidraw-bench";

using full_load::gForm;
using full_load::gHook;
using full_load::gTrace;
using full_load::MeasuringProc;
using full_load::PaintCounter;
using full_load::SequenceOf;
using full_load::TimedLibrary;
using full_load::Trace;

// Runs the event loop until `done` holds or `limitMs` passes; returns whether it held.
bool SpinUntil(const std::function<bool()>& done, int limitMs) {
    const std::int64_t end = bench::NowNs() + std::int64_t{limitMs} * 1'000'000;
    while (!done()) {
        if (bench::NowNs() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A local loop: QCoreApplication::quit would close the window (and so disconnect the library).
void SpinFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options(argc, argv);
    const double seconds = options.Number("seconds", 10);
    const double warmup = options.Number("warmup", 1);
    const bool plain = options.Number("plain", 0) != 0;
    const int xserver = static_cast<int>(options.Number("xserver-pid", 0));
    const std::string busy = options.Text("busy", "");
    const std::string recordPath = options.Text("record", "");
    const int intervalMs = std::clamp(static_cast<int>(options.Number("interval", 1)), 1, 1000);
    const int rate = std::clamp(static_cast<int>(options.Number("rate", 1000)), 1, 1000);
    const bool pixels = options.Number("pixels", 0) != 0;
    const std::string screenshot = options.Text("screenshot", "");
    display::ChooseFrameTransport();  // as the program does
    QApplication app(argc, argv);

    auto owned = std::make_unique<hid::testing::ScriptedDeviceSource>();
    hid::testing::ScriptedDeviceSource& source = *owned;
    hid::HidLibrary library(std::move(owned), &winlayer::PostMessageA);
    if (options.Number("priority", 1) != 0) priority::InstallForStreaming(library);
    source.Plug(kBoardPath, acquisition::DeviceVendorID, acquisition::DeviceProductID);

    std::unique_ptr<Trace> trace;
    if (!plain) {
        trace = std::make_unique<Trace>(
            static_cast<std::size_t>((seconds + warmup + 2) * rate),
            static_cast<std::size_t>((seconds + warmup + 2) * 1000 / intervalMs));
        gTrace = trace.get();
    }

    TimedLibrary timed(library);
    hid::HidFunctions& windowsLibrary = plain ? static_cast<hid::HidFunctions&>(library) : timed;
    HIDDLLInterface::BindLibrary(&windowsLibrary);
    auto form = std::make_unique<MainForm>(windowsLibrary);
    gForm = form.get();
    std::unique_ptr<window::WindowHost> host;
    std::unique_ptr<window::RecordingActions> recording;
    if (!recordPath.empty()) {
        host = std::make_unique<window::WindowHost>(*form);
        recording = std::make_unique<window::RecordingActions>(*host);
        recording::OpenedFile file = recording::OpenRecordFile(recordPath, true);
        if (file.fd < 0) {
            std::fprintf(stderr, "full_load: cannot record to %s: %s\n", recordPath.c_str(),
                         file.error.c_str());
            return 1;
        }
        recording->StartRecording(file.fd, QString::fromStdString(recordPath));
    }
    form->show();

    auto* slider = form->findChild<QSlider*>(QStringLiteral("Slider1"));
    auto* timer1 = form->findChild<SampleClock*>(QStringLiteral("Timer1"));
    if (!slider || !timer1) {
        std::fprintf(stderr, "full_load: the window has no Slider1 or Timer1\n");
        return 1;
    }
    slider->setValue(intervalMs);
    // Connect, "changed", OnChanged and SetReadNotify have to run before reports can flow, and
    // the control timer has to copy the slider into Timer1.
    if (!SpinUntil(
            [&] { return source.OpenNow(kBoardPath) > 0 && timer1->interval() == intervalMs; },
            5000)) {
        std::fprintf(stderr, "full_load: the board was not opened or Timer1 not set to %d ms\n",
                     intervalMs);
        return 1;
    }

    PaintCounter paints;
    if (!plain) {
        gHook = winlayer::SetWindowLongA(form->Handle(), winlayer::GWL_WNDPROC, &MeasuringProc);
        // Connected after the window's own handler: runs right after each sweep step, before
        // any other message, so the levels are the ones the step drew.
        QObject::connect(timer1, &SampleClock::timeout, [t = trace.get()] {
            ++t->counts.ticks;
            const std::uint32_t seq = SequenceOf(gForm->ChannelLevel);
            if (t->ticks.size() < t->ticks.capacity()) t->ticks.push_back({bench::NowNs(), seq});
            if (seq != 0 && seq < t->sampled.size() && t->sampled[seq] < 255) ++t->sampled[seq];
            const std::uint32_t fresh = seq >= t->lastSampled ? seq - t->lastSampled : 0;
            ++t->counts.newReportsPerTick[std::min<std::uint32_t>(fresh, 3)];
            t->lastSampled = seq;
        });
        paints.form = form.get();
        form->installEventFilter(&paints);
        for (LevelBar* bar : form->findChildren<LevelBar*>()) bar->installEventFilter(&paints);
    }

    Trace* traced = trace.get();
    bench::BoardFeeder feeder(source, kBoardPath, rate, [traced](std::uint32_t seq) {
        if (!traced) return true;
        if (seq >= traced->pushedNs.size()) return false;
        traced->pushedNs[seq].store(bench::NowNs(), std::memory_order_relaxed);
        return true;
    });
    std::unique_ptr<bench::DamageCount> damage;
    if (pixels || !screenshot.empty()) {
        damage = std::make_unique<bench::DamageCount>();
        if (!damage->Ready()) {
            std::fprintf(stderr, "full_load: --pixels: %s\n", damage->Error().c_str());
            return 1;
        }
        damage->Start();
    }
    feeder.Start();
    SpinFor(warmup);

    // The measured span: what counts on during it is taken at its start and at its end.
    const Trace::Counts counts0 = trace ? trace->Now() : Trace::Counts{};
    const std::size_t ticksSeen0 = trace ? trace->ticks.size() : 0;
    const std::int64_t failedPushes0 = feeder.FailedPushes();
    const std::int64_t sleeps0 = bench::Sleeps(0) - feeder.Sleeps();
    const std::uint32_t firstSeq = feeder.Next();
    const std::int64_t ticks0 = static_cast<std::int64_t>(timer1->TickCount());
    const std::int64_t dropped0 = static_cast<std::int64_t>(timer1->DroppedTicks());
    const std::int64_t updates0 = paints.updateRequests, formPaints0 = paints.formPaints,
                       barPaints0 = paints.barPaints, painted0 = paints.formPaintedPx;
    const std::int64_t itself0 = form->Repaints().PaintedItself(),
                       framesItself0 = form->Repaints().FramesItself();
    // Qt's raster engine hands large fills and image copies to its global thread pool, whose
    // threads are named "Thread (pooled)"; they are painting work of the GUI thread.
    const std::string kPooled = "Thread (pooled)";
    const std::vector<bench::ThreadCpu> threads0 = bench::ThreadsCpu(0);
    const std::int64_t wall0 = bench::NowNs(), process0 = bench::ProcessCpuNs(),
                       gui0 = bench::ThreadCpuNs(), feeder0 = feeder.CpuNs();
    const std::int64_t xserver0 = xserver > 0 ? bench::OtherProcessCpuNs(xserver) : 0;
    const bench::DamageCount::Counts damage0 =
        damage ? damage->Now() : bench::DamageCount::Counts{};
    const std::int64_t written0 = bench::WrittenBytes();
    SpinFor(seconds);
    const std::int64_t written1 = bench::WrittenBytes();
    const bench::DamageCount::Counts damageSpan =
        damage ? damage->Now() - damage0 : bench::DamageCount::Counts{};
    const std::int64_t xserver1 = xserver > 0 ? bench::OtherProcessCpuNs(xserver) : 0;
    // What the GUI thread ran at while streaming: real time (SCHED_FIFO set by the thread's own
    // right, SCHED_RR from RealtimeKit), or the nice value it had.
    const int guiPolicy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    const bool guiRealtime = guiPolicy == SCHED_FIFO || guiPolicy == SCHED_RR;
    const int guiNice = getpriority(PRIO_PROCESS, 0);
    const std::int64_t wall1 = bench::NowNs(), process1 = bench::ProcessCpuNs(),
                       gui1 = bench::ThreadCpuNs(), feeder1 = feeder.CpuNs();
    const std::vector<bench::ThreadCpu> threads1 = bench::ThreadsCpu(0);
    const std::uint32_t endSeq = feeder.Next();
    const Trace::Counts counts = trace ? trace->Now() - counts0 : Trace::Counts{};
    const std::size_t ticksSeen1 = trace ? trace->ticks.size() : 0;
    const std::int64_t failedPushes = feeder.FailedPushes() - failedPushes0;
    const std::int64_t sleeps = bench::Sleeps(0) - feeder.Sleeps() - sleeps0;
    const std::int64_t ticks = static_cast<std::int64_t>(timer1->TickCount()) - ticks0;
    const std::int64_t clockDropped = static_cast<std::int64_t>(timer1->DroppedTicks()) - dropped0;
    const std::int64_t updates = paints.updateRequests - updates0;
    const std::int64_t formPaints = paints.formPaints - formPaints0;
    const std::int64_t barPaints = paints.barPaints - barPaints0;
    const std::int64_t painted =
        paints.formPaintedPx - painted0 + gForm->Repaints().PaintedItself() - itself0;
    const std::int64_t framesItself = gForm->Repaints().FramesItself() - framesItself0;
    // Let the reports still on their way arrive and be sampled before counting the last ones.
    SpinFor(0.1);
    feeder.Stop();

    const double wallS = (wall1 - wall0) / 1e9;
    const double damageCpu =
        damage ? bench::NamedThreadsCpuNsSince(threads0, threads1, "damage-count") : 0;
    const double processCpu = (process1 - process0) - (feeder1 - feeder0) - damageCpu;
    const double guiCpu = gui1 - gui0;
    const double poolCpu = bench::NamedThreadsCpuNsSince(threads0, threads1, kPooled);
    const QScreen* screen = QGuiApplication::primaryScreen();

    bench::Record load(!recordPath.empty() ? "load_record" : plain ? "load_plain" : "load");
    if (plain && !recordPath.empty()) load.Add("plain", std::int64_t{1});
    if (const std::string label = options.Text("case", ""); !label.empty()) load.Add("case", label);
    load.Add("round", static_cast<std::int64_t>(options.Number("round", 0)))
        .Add("interval_ms", std::int64_t{intervalMs})
        .Add("rate", std::int64_t{rate})
        .Add("seconds", wallS)
        .Add("reports", static_cast<std::int64_t>(endSeq - firstSeq))
        .Add("ticks", ticks)
        .Add("clock_dropped", clockDropped)
        .Add("cpu_pct", 100 * processCpu / (wall1 - wall0))
        .Add("cpu_gui_pct", 100 * guiCpu / (wall1 - wall0))
        .Add("cpu_qt_pool_pct", 100 * poolCpu / (wall1 - wall0))
        .Add("cpu_library_pct", 100 * (processCpu - guiCpu - poolCpu) / (wall1 - wall0))
        .Add("cpu_feeder_pct", 100.0 * (feeder1 - feeder0) / (wall1 - wall0))
        .Add("wakeups_per_s", sleeps / wallS)
        .Add("screen_hz", screen ? screen->refreshRate() : 0.0)
        .Add("peak_rss_kib", static_cast<std::int64_t>(bench::PeakRssKiB()));
    load.Add("platform", QGuiApplication::platformName().toStdString());
    if (!busy.empty()) load.Add("busy", busy);
    load.Add("feeder_sched", std::string(feeder.Realtime() ? "fifo" : "normal"));
    load.Add("gui_sched", std::string(guiRealtime ? "realtime" : "normal"))
        .Add("gui_nice", std::int64_t{guiNice});
    if (xserver > 0) load.Add("xserver_cpu_pct", 100.0 * (xserver1 - xserver0) / (wall1 - wall0));
    if (damage) {
        // In device pixels, as the X server counts them.
        const double paintedDevice =
            static_cast<double>(painted) * form->devicePixelRatio() * form->devicePixelRatio();
        load.Add("damage_rects_per_s", damageSpan.rects / wallS)
            .Add("damage_px_per_s", damageSpan.damaged / wallS)
            .Add("changed_px_per_s", damageSpan.changed / wallS)
            .Add("damage_per_changed", damageSpan.changed > 0
                                           ? static_cast<double>(damageSpan.damaged) /
                                                 static_cast<double>(damageSpan.changed)
                                           : 0.0)
            .Add("painted_px_per_s", paintedDevice / wallS)
            .Add("damage_per_painted",
                 painted > 0 ? static_cast<double>(damageSpan.damaged) / paintedDevice : 0.0)
            .Add("written_bytes_per_s", (written1 - written0) / wallS)
            .Add("cpu_damage_count_pct", 100 * damageCpu / (wall1 - wall0));
    }
    if (trace) {
        std::vector<double> latencyUs;
        std::int64_t delivered = 0, lost = 0, droppedReports = 0;
        for (std::uint32_t seq = firstSeq; seq < endSeq; ++seq) {
            if (trace->deliveredNs[seq] == 0) {
                ++droppedReports;
                continue;
            }
            ++delivered;
            latencyUs.push_back(
                (trace->deliveredNs[seq] - trace->pushedNs[seq].load(std::memory_order_relaxed)) /
                1e3);
            if (trace->sampled[seq] == 0) ++lost;
        }
        // On X11 most frames are painted by the window itself, not in an update pass.
        load.Add("repaints_per_s", updates / wallS)
            .Add("frames_itself_per_s", framesItself / wallS)
            .Add("form_paints_per_s", formPaints / wallS)
            .Add("bar_paints_per_s", barPaints / wallS)
            .Add("delivered", delivered)
            .Add("dropped_reports", droppedReports)
            .Add("lost", lost)
            .Add("probe_ticks", counts.ticks)
            .Add("ticks_with_0_new", counts.newReportsPerTick[0])
            .Add("ticks_with_1_new", counts.newReportsPerTick[1])
            .Add("ticks_with_2_new", counts.newReportsPerTick[2])
            .Add("ticks_with_3plus_new", counts.newReportsPerTick[3])
            .Add("latency_median_us", bench::Percentile(latencyUs, 50))
            .Add("latency_p99_us", bench::Percentile(latencyUs, 99))
            .Add("latency_max_us", bench::Percentile(latencyUs, 100))
            .Add("reads_without_new_levels", counts.readsWithoutNewLevels);
        // What held back the ticks that saw no new report (tick_account.h).
        std::vector<bench::ReportRoad> roads(trace->pushedNs.size());
        for (std::size_t seq = 0; seq < roads.size(); ++seq) {
            roads[seq] = {trace->pushedNs[seq].load(std::memory_order_relaxed), trace->readNs[seq],
                          trace->deliveredNs[seq]};
        }
        const bench::TickAccount account =
            bench::AccountForTicks(trace->ticks, ticksSeen0, ticksSeen1, roads,
                                   std::int64_t{intervalMs} * 1'000'000, 1'000'000'000LL / rate);
        load.Add("zero_new_tick_late", account.causes.tickLate)
            .Add("zero_new_feeder_late", account.causes.feederLate)
            .Add("zero_new_reader_late", account.causes.readerLate)
            .Add("zero_new_window_late", account.causes.windowLate)
            .Add("zero_new_unknown", account.causes.unknown)
            .Add("tick_late_p99_us", account.tickLateP99Us)
            .Add("tick_late_max_us", account.tickLateMaxUs)
            .Add("feeder_late_p99_us", account.feederLateP99Us)
            .Add("reader_p99_us", account.readerP99Us)
            .Add("window_p99_us", account.windowP99Us)
            .Add("margin_median_us", account.marginMedianUs)
            .Add("failed_pushes", failedPushes);
    }
    if (recording) {
        load.Add("cpu_writer_pct",
                 100.0 * bench::NamedThreadsCpuNsSince(threads0, threads1, "pel-record") /
                     (wall1 - wall0))
            .Add("pushed_total", static_cast<std::int64_t>(feeder.Next()) - 1);
    }
    if (damage) {
        // The screen against the window's backing store, with the sweep held so that both are of
        // the same moment: a part the frames left unsent would differ.
        form->SetHeld(true);
        SpinFor(0.2);
        damage->Stop();
        const QPoint at = form->mapToGlobal(QPoint(0, 0));
        // And what Qt draws on an expose (from its own copy of the window on the server) is
        // that picture too.
        damage->Cover(static_cast<int>(at.x() * form->devicePixelRatio()),
                      static_cast<int>(at.y() * form->devicePixelRatio()),
                      static_cast<int>(form->width() * form->devicePixelRatio()),
                      static_cast<int>(form->height() * form->devicePixelRatio()));
        SpinFor(0.2);
        // The X window in device pixels, at the place Qt gives in device pixels as well.
        const qreal dpr = form->devicePixelRatio();
        const QImage screen = damage->Screen(
            static_cast<int>(at.x() * dpr), static_cast<int>(at.y() * dpr),
            static_cast<int>(form->width() * dpr), static_cast<int>(form->height() * dpr));
        // What Qt's backing store holds, the picture the window has painted.
        QImage own;
        if (QBackingStore* store = form->backingStore();
            store && store->paintDevice() && store->paintDevice()->devType() == QInternal::Image) {
            own = static_cast<QImage*>(store->paintDevice())
                      ->copy(QRect(QPoint(0, 0), form->size() * form->devicePixelRatio()))
                      .convertToFormat(QImage::Format_RGB32);
        }
        std::int64_t differing = -1;
        QRect box;
        if (!screen.isNull() && screen.size() == own.size()) {
            differing = 0;
            for (int y = 0; y < own.height(); ++y) {
                const auto* a = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
                const auto* b = reinterpret_cast<const QRgb*>(own.constScanLine(y));
                for (int x = 0; x < own.width(); ++x) {
                    if (a[x] == b[x]) continue;
                    ++differing;
                    box |= QRect(x, y, 1, 1);
                }
            }
        }
        load.Add("screen_differing_px", differing);
        if (!box.isEmpty()) {
            load.Add("screen_differing_box",
                     std::to_string(box.width()) + "x" + std::to_string(box.height()) + "+" +
                         std::to_string(box.x()) + "+" + std::to_string(box.y()));
        }
        // Beside it the window's own picture, PATH with .own.png for .png.
        const QString path = QString::fromStdString(screenshot);
        const QString ownPath =
            (path.endsWith(QLatin1String(".png")) ? path.chopped(4) : path) + ".own.png";
        if (!screenshot.empty() && (!screen.save(path, "PNG") || !own.save(ownPath, "PNG"))) {
            std::fprintf(stderr, "full_load: cannot write %s or %s\n", screenshot.c_str(),
                         qPrintable(ownPath));
        }
    }
    load.Print();

    if (!plain) winlayer::SetWindowLongA(form->Handle(), winlayer::GWL_WNDPROC, gHook);
    recording.reset();  // the recording ends with everything written
    host.reset();
    form.reset();
    HIDDLLInterface::BindLibrary(nullptr);
    return 0;
}
