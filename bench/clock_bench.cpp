// SPDX-License-Identifier: GPL-3.0-or-later
// How closely a millisecond timer keeps its interval: ticks per second over a run, as a ratio
// to 1000 / interval, and how far each gap between two ticks strays from the interval.
//
//   clock_bench --kind=qtimer|sampleclock|mainform --interval=MS --seconds=S
//
// qtimer       a plain QTimer (default timer type), the anchor.
// sampleclock  the program's sample clock alone, re-set to the same interval every 100 ms as
//              the control timer does in the window.
// mainform     the real window with its slider at MS: its Timer1 driving the real sweep, with
//              the control timer copying the slider into it.
//
// Prints one record: clock kind=... interval=... ticks=... rate=... ratio=... gap and jitter
// figures in microseconds.
#include <QApplication>
#include <QSlider>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "bench/bench_support.h"
#ifdef PELIDRON_BENCH_HAS_SAMPLE_CLOCK
#include "display/MainForm.h"
#include "display/frame_transport.h"
#include "display/sample_clock.h"
#include "hid_link/HIDDLLInterface.h"
#include "tests/hid/fake_hid_library.h"
#endif

namespace {

struct Ticks {
    std::vector<std::int64_t> at;  // CLOCK_MONOTONIC ns of every tick
    void Tick() { at.push_back(bench::NowNs()); }
};

void Report(const std::string& kind, int intervalMs, const Ticks& ticks, double seconds,
            std::int64_t dropped) {
    const std::size_t n = ticks.at.size();
    std::vector<double> gapsUs, jitterUs;
    for (std::size_t i = 1; i < n; ++i) {
        const double gap = (ticks.at[i] - ticks.at[i - 1]) / 1e3;
        gapsUs.push_back(gap);
        jitterUs.push_back(std::abs(gap - intervalMs * 1e3));
    }
    // The rate from first to last tick, so that where the run starts and stops in a period
    // does not count.
    const double span = n > 1 ? (ticks.at[n - 1] - ticks.at[0]) / 1e9 : 0;
    const double rate = span > 0 ? (n - 1) / span : 0;
    bench::Record("clock")
        .Add("kind", kind)
        .Add("interval", std::int64_t{intervalMs})
        .Add("seconds", seconds)
        .Add("ticks", static_cast<std::int64_t>(n))
        .Add("rate", rate)
        .Add("ratio", rate / (1000.0 / intervalMs))
        .Add("gap_median_us", bench::Percentile(gapsUs, 50))
        .Add("gap_p99_us", bench::Percentile(gapsUs, 99))
        .Add("jitter_median_us", bench::Percentile(jitterUs, 50))
        .Add("jitter_p99_us", bench::Percentile(jitterUs, 99))
        .Add("dropped", dropped)
        .Print();
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options(argc, argv);
    const std::string kind = options.Text("kind", "qtimer");
    const int intervalMs = static_cast<int>(options.Number("interval", 1));
    const double seconds = options.Number("seconds", 10);
#ifdef PELIDRON_BENCH_HAS_SAMPLE_CLOCK
    display::ChooseFrameTransport();  // as the program does
#endif
    QApplication app(argc, argv);

    Ticks ticks;
    ticks.at.reserve(static_cast<std::size_t>(seconds * 1000 / intervalMs) + 64);
    std::int64_t dropped = 0;
    std::function<void()> finish;

    QTimer qtimer;
#ifdef PELIDRON_BENCH_HAS_SAMPLE_CLOCK
    SampleClock clock;
    QTimer control;
    hid::testing::FakeHidLibrary library;
    std::unique_ptr<MainForm> form;
#endif
    if (kind == "qtimer") {
        qtimer.setInterval(intervalMs);
        QObject::connect(&qtimer, &QTimer::timeout, [&] { ticks.Tick(); });
        qtimer.start();
#ifdef PELIDRON_BENCH_HAS_SAMPLE_CLOCK
    } else if (kind == "sampleclock") {
        clock.setInterval(intervalMs);
        QObject::connect(&clock, &SampleClock::timeout, [&] { ticks.Tick(); });
        control.setInterval(100);
        QObject::connect(&control, &QTimer::timeout, [&] { clock.setInterval(intervalMs); });
        clock.start();
        control.start();
        finish = [&] { dropped = static_cast<std::int64_t>(clock.DroppedTicks()); };
    } else if (kind == "mainform") {
        // No board: the levels stay 0, which costs the sweep as much as any other level.
        HIDDLLInterface::BindLibrary(&library);
        form = std::make_unique<MainForm>(library);
        form->show();
        auto* slider = form->findChild<QSlider*>(QStringLiteral("Slider1"));
        auto* timer1 = form->findChild<SampleClock*>(QStringLiteral("Timer1"));
        if (!slider || !timer1) {
            std::fprintf(stderr, "clock_bench: the window has no Slider1 or Timer1\n");
            return 1;
        }
        slider->setValue(intervalMs);
        // Connected after the window's own handler, so this runs right after each sweep step.
        // Ticks before the control timer has copied the slider into Timer1 do not count.
        QObject::connect(timer1, &SampleClock::timeout, [&ticks, timer1, intervalMs] {
            if (timer1->interval() == intervalMs) ticks.Tick();
        });
        finish = [&, timer1] { dropped = static_cast<std::int64_t>(timer1->DroppedTicks()); };
#endif
    } else {
        std::fprintf(stderr, "clock_bench: unknown kind %s\n", kind.c_str());
        return 2;
    }

    // Half an interval past the end, so that a tick due right at the end is not raced.
    QTimer::singleShot(static_cast<int>(seconds * 1000 + intervalMs / 2.0), Qt::PreciseTimer, &app,
                       &QCoreApplication::quit);
    app.exec();
    if (finish) finish();
    Report(kind, intervalMs, ticks, seconds, dropped);
#ifdef PELIDRON_BENCH_HAS_SAMPLE_CLOCK
    form.reset();
    HIDDLLInterface::BindLibrary(nullptr);
#endif
    return ticks.at.size() > 1 ? 0 : 1;
}
