// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of the design: what any program that shows this window and samples at 1 ms has to
// cost, doing nothing else. A shown 1000 x 700 window that draws nothing, a 1 ms timerfd read on
// the GUI thread (as the sample clock does) and 1000 events a second posted to the GUI thread by
// another thread that itself wakes on a 1 ms timerfd (as the library's reader wakes on each
// report). full_load's CPU is given as a ratio to this one's, measured in the same run.
//
//   floor --seconds=S [--warmup=S] [--xserver-pid=PID]
//
// Prints: floor platform=... cpu_pct=... cpu_gui_pct=... cpu_poster_pct=... ticks=... events=...
// and, with --xserver-pid, the X server's CPU over the same span (xserver_cpu_pct).
#include <sys/timerfd.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <thread>

#include "bench_support.h"

namespace {

const QEvent::Type kPosted = static_cast<QEvent::Type>(QEvent::User + 17);

class BlankWindow final : public QWidget {
  public:
    std::int64_t events = 0;

  protected:
    void paintEvent(QPaintEvent*) override {}
    bool event(QEvent* e) override {
        if (e->type() == kPosted) {
            ++events;
            return true;
        }
        return QWidget::event(e);
    }
};

int MillisecondTimer(int flags) {
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | flags);
    const itimerspec period{{0, 1'000'000}, {0, 1'000'000}};
    if (fd >= 0) timerfd_settime(fd, 0, &period, nullptr);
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
    const int xserver = static_cast<int>(options.Number("xserver-pid", 0));
    QApplication app(argc, argv);

    BlankWindow window;
    window.setAttribute(Qt::WA_OpaquePaintEvent);
    window.setFixedSize(1000, 700);
    window.show();

    const int tickFd = MillisecondTimer(TFD_NONBLOCK);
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
        }
    });

    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> posterCpuNs{0};
    std::thread poster([&] {
        const int fd = MillisecondTimer(0);
        std::uint64_t expirations = 0;
        while (!stop && read(fd, &expirations, sizeof expirations) == sizeof expirations) {
            for (std::uint64_t i = 0; i < expirations; ++i) {
                QCoreApplication::postEvent(&window, new QEvent(kPosted));
            }
            posterCpuNs = bench::ThreadCpuNs();
        }
        close(fd);
    });

    SpinFor(warmup);
    const std::int64_t ticks0 = ticks, events0 = window.events;
    const std::int64_t wall0 = bench::NowNs(), process0 = bench::ProcessCpuNs(),
                       gui0 = bench::ThreadCpuNs(), poster0 = posterCpuNs,
                       x0 = xserver > 0 ? bench::OtherProcessCpuNs(xserver) : 0;
    SpinFor(seconds);
    const std::int64_t wall1 = bench::NowNs(), process1 = bench::ProcessCpuNs(),
                       gui1 = bench::ThreadCpuNs(), poster1 = posterCpuNs,
                       x1 = xserver > 0 ? bench::OtherProcessCpuNs(xserver) : 0;
    const std::int64_t ticks1 = ticks, events1 = window.events;
    stop = true;
    poster.join();
    close(tickFd);

    const double wall = wall1 - wall0;
    bench::Record record("floor");
    record.Add("platform", QGuiApplication::platformName().toStdString())
        .Add("seconds", wall / 1e9)
        .Add("ticks", ticks1 - ticks0)
        .Add("events", events1 - events0)
        .Add("cpu_pct", 100 * (process1 - process0) / wall)
        .Add("cpu_gui_pct", 100 * (gui1 - gui0) / wall)
        .Add("cpu_poster_pct", 100 * (poster1 - poster0) / wall);
    if (xserver > 0) record.Add("xserver_cpu_pct", 100 * (x1 - x0) / wall);
    record.Print();
    return 0;
}
