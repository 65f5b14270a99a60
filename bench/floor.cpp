// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of the design: what any program that shows this window and samples at a given
// interval has to cost, doing nothing else. A shown 1000 x 700 window that draws nothing, a
// timerfd read on the GUI thread every tick (as the sample clock does) and events posted to the
// GUI thread by another thread that itself wakes on a timerfd (as the library's reader wakes
// on each report). The program's CPU is given as a ratio to this one's, measured in the same
// run.
//
//   floor --seconds=S [--warmup=S] [--tick-ms=MS] [--post-ms=MS] [--repaint=1]
//         [--xserver-pid=PID] [--case=LABEL] [--round=N]
//
// --tick-ms  the tick's interval (default 1, full load's; 10 is the program's default);
// --post-ms  the poster's interval (default 1: 1000 events a second); 0 runs no poster (the
//            program with no board);
// --repaint  on every tick the window also repaints eight strips of 2 x 128 pixels, one per
//            plot band, one pixel further right each tick, through Qt's backing store: the
//            least a sweep step has to put on the screen, one paint pass a tick;
// --case and --round only label the record (bench_table groups and pairs by them).
//
// Prints: floor case=... repaint=... tick_ms=... post_ms=... platform=... ticks=... events=...
// paints=... cpu_pct=... and its parts: the GUI thread, the poster thread and the rest (Qt's
// own threads); wake-ups per second of all its threads; with --xserver-pid, the X server's CPU over
// the same span (xserver_cpu_pct).
#include <pthread.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPaintEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <thread>

#include "acquisition/board.h"
#include "bench/bench_support.h"

namespace {

const QEvent::Type kPosted = static_cast<QEvent::Type>(QEvent::User + 17);

// The plot bands' lower edges and the sweep's width, as the program draws them.
constexpr int kBandBottoms[] = {160, 160, 312, 312, 472, 472, 632, 632};
constexpr int kSweepWidth = 500;
constexpr int kStripHeight = 128;

class BlankWindow final : public QWidget {
  public:
    std::int64_t events = 0;
    std::int64_t paints = 0;

    // One sweep step's worth of screen: eight 2 x 128 strips at the next column.
    void Step() {
        column_ = column_ % kSweepWidth + 1;
        if (column_ == 1) ++pass_;
        for (int k = 0; k < acquisition::kChannels; ++k) {
            const int x = column_ + (k % 2 == 1 ? kSweepWidth : 0);
            update(x - 1, kBandBottoms[k] - kStripHeight, 2, kStripHeight);
        }
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        if (pass_ == 0) return;  // nothing stepped yet: the window draws nothing
        // Another colour each sweep, so every paint changes the pixels it puts on the screen.
        QPainter painter(this);
        const QColor colour = pass_ % 2 == 1 ? QColor(255, 0, 0) : QColor(214, 223, 247);
        for (const QRect& area : event->region()) painter.fillRect(area, colour);
    }
    bool event(QEvent* e) override {
        if (e->type() == kPosted) {
            ++events;
            return true;
        }
        return QWidget::event(e);
    }

  private:
    int column_ = 0;
    std::int64_t pass_ = 0;
};

int PeriodicTimer(int flags, int periodMs) {
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | flags);
    const timespec period{periodMs / 1000, (periodMs % 1000) * 1'000'000L};
    const itimerspec spec{period, period};
    if (fd >= 0) timerfd_settime(fd, 0, &spec, nullptr);
    return fd;
}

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
    const int tickMs = std::max(1, static_cast<int>(options.Number("tick-ms", 1)));
    const int postMs = std::max(0, static_cast<int>(options.Number("post-ms", 1)));
    const bool repaint = options.Number("repaint", 0) != 0;
    const int xserver = static_cast<int>(options.Number("xserver-pid", 0));
    QApplication app(argc, argv);

    BlankWindow window;
    window.setAttribute(Qt::WA_OpaquePaintEvent);
    window.setFixedSize(1000, 700);
    window.show();

    const int tickFd = PeriodicTimer(TFD_NONBLOCK, tickMs);
    if (tickFd < 0) {
        std::perror("floor: timerfd_create");
        return 1;
    }
    std::int64_t ticks = 0;
    QSocketNotifier notifier(tickFd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        std::uint64_t expirations = 0;
        if (read(tickFd, &expirations, sizeof expirations) == sizeof expirations) {
            ticks += static_cast<std::int64_t>(expirations);
            if (repaint) {
                for (std::uint64_t i = 0; i < expirations; ++i) window.Step();
            }
        }
    });

    std::atomic<bool> stop{false};
    std::thread poster;
    if (postMs > 0) {
        poster = std::thread([&] {
            const int fd = PeriodicTimer(0, postMs);
            std::uint64_t expirations = 0;
            while (!stop && read(fd, &expirations, sizeof expirations) == sizeof expirations) {
                for (std::uint64_t i = 0; i < expirations; ++i) {
                    QCoreApplication::postEvent(&window, new QEvent(kPosted));
                }
            }
            close(fd);
        });
    }

    // The poster's CPU clock, read here at the same moments as the process's. Its own reading
    // after each round of posts counted a round begun before the span, and cpu_other_pct came
    // out at -0.002 % (10 us in 0.5 s) on a loaded machine.
    clockid_t posterClock{};
    const bool posterClocked =
        poster.joinable() && pthread_getcpuclockid(poster.native_handle(), &posterClock) == 0;
    const auto posterCpuNs = [&]() -> std::int64_t {
        timespec ts{};
        if (!posterClocked || clock_gettime(posterClock, &ts) != 0) return 0;
        return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    };
    SpinFor(warmup);
    const std::int64_t ticks0 = ticks, events0 = window.events, paints0 = window.paints,
                       sleeps0 = bench::Sleeps(0);
    // The threads' clocks after the process's at the start and before it at the end, so that
    // what runs between the reads falls into cpu_other_pct. (The process's clock leaves out
    // what a thread running on another core has run since its last tick or switch: at most
    // the part of a round of posts under way at the end, a few us.)
    const std::int64_t wall0 = bench::NowNs(), process0 = bench::ProcessCpuNs(),
                       gui0 = bench::ThreadCpuNs(), poster0 = posterCpuNs(),
                       x0 = xserver > 0 ? bench::OtherProcessCpuNs(xserver) : 0;
    SpinFor(seconds);
    const std::int64_t wall1 = bench::NowNs(), gui1 = bench::ThreadCpuNs(), poster1 = posterCpuNs(),
                       process1 = bench::ProcessCpuNs(),
                       x1 = xserver > 0 ? bench::OtherProcessCpuNs(xserver) : 0;
    const std::int64_t ticks1 = ticks, events1 = window.events, paints1 = window.paints,
                       sleeps1 = bench::Sleeps(0);
    stop = true;
    if (poster.joinable()) poster.join();
    close(tickFd);

    const double wall = wall1 - wall0;
    const double gui = gui1 - gui0, posterCpu = poster1 - poster0;
    bench::Record record("floor");
    const std::string label = options.Text("case", "");
    if (!label.empty()) record.Add("case", label);
    record.Add("repaint", std::int64_t{repaint})
        .Add("round", static_cast<std::int64_t>(options.Number("round", 0)))
        .Add("tick_ms", std::int64_t{tickMs})
        .Add("post_ms", std::int64_t{postMs})
        .Add("platform", QGuiApplication::platformName().toStdString())
        .Add("seconds", wall / 1e9)
        .Add("ticks", ticks1 - ticks0)
        .Add("events", events1 - events0)
        .Add("paints", paints1 - paints0)
        .Add("cpu_pct", 100 * (process1 - process0) / wall)
        .Add("cpu_gui_pct", 100 * gui / wall)
        .Add("cpu_poster_pct", 100 * posterCpu / wall)
        .Add("cpu_other_pct", 100 * ((process1 - process0) - gui - posterCpu) / wall)
        .Add("wakeups_per_s", (sleeps1 - sleeps0) / (wall / 1e9));
    if (xserver > 0) record.Add("xserver_cpu_pct", 100 * (x1 - x0) / wall);
    record.Print();
    return 0;
}
