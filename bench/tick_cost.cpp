// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of one sample tick, to be counted in instructions under callgrind:
//
//   valgrind --tool=callgrind --collect-atstart=no tick_cost --mode=MODE --ticks=N
//
// Collection is switched on only around the measured work (callgrind client requests), so the
// run's total instruction count divided by N is the cost of one tick.
//
// baseline    the least a tick can do: draw the same 8 two-pixel segments into a QImage of the
//             client area and copy the dirty rectangle of each column into a second image of
//             the same size (the window's backing store). --cap=square|flat|round picks the
//             pen's ends; square is QPen's default, round is what the window draws with.
// tick        the window's Timer1 handler alone (level bars, sweep step, drawing, repaint
//             marks); the repaint itself happens later, once per frame, and is not counted.
// tick+frame  the handler plus its share of the frame: every F ticks (F = 1000 / the screen's
//             refresh rate, the ticks of one frame at 1 ms) the event loop runs, unless a tick
//             has already painted a frame since the last one, until the repaint scheduler's
//             timer has painted the marks (the window's paint event, copy into the backing
//             store); the event loop's own work on the way is counted too.
// idle        the window as it mostly runs: no board, its default 10 ms, its own timers
//             driving it (the sample clock, the control timer, the frames riding on the ticks);
//             everything the program does over N ticks, the event loop's waking included.
// Outside valgrind the client requests do nothing; the program then reports wall time only.
//
// Prints: tickcost mode=... ticks=... frame_ticks=... ns_per_tick=...
#include <valgrind/callgrind.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "HIDDLLInterface.h"
#include "MainForm.h"
#include "bench_support.h"
#include "fake_hid_library.h"
#include "frame_transport.h"
#include "sample_clock.h"

namespace {

// The levels of tick i, the same in every mode: a sawtooth and seven phase-shifted sines.
ChannelLevels LevelsAt(int i) {
    ChannelLevels levels;
    levels[1] = static_cast<std::uint8_t>(i * 7);
    for (int k = 2; k <= 8; ++k) {
        const double phase = i * (2 * M_PI / 300.0) + k;
        levels[k] = static_cast<std::uint8_t>(std::lround(127.5 + 127.5 * std::sin(phase)));
    }
    return levels;
}

// Counts the window's update passes (one UpdateRequest each).
class UpdateCounter final : public QObject {
  public:
    std::int64_t count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) ++count;
        return false;
    }
};

constexpr int kBaselines[8] = {160, 160, 312, 312, 472, 472, 632, 632};

class Baseline {
  public:
    explicit Baseline(Qt::PenCapStyle cap)
        : cap_(cap),
          surface_(1000, 700, QImage::Format_ARGB32_Premultiplied),
          screen_(1000, 700, QImage::Format_ARGB32_Premultiplied) {
        surface_.fill(QColor(214, 223, 247));
        screen_.fill(QColor(214, 223, 247));
        for (int k = 0; k < 8; ++k) y_[k] = kBaselines[k];
    }

    void Tick(const ChannelLevels& levels) {
        x_ = x_ == 500 ? 1 : x_ + 1;
        QLine lines[8];
        for (int k = 0; k < 8; ++k) {
            const int y = kBaselines[k] - static_cast<int>(std::nearbyint(levels[k + 1] / 2.0));
            const int x = x_ + (k % 2 == 1 ? 500 : 0);
            lines[k] = QLine(x - 1, y_[k], x, y);
            y_[k] = y;
        }
        QPainter painter(&surface_);
        painter.setPen(QPen(QColor(255, 0, 0), 2, Qt::SolidLine, cap_, Qt::RoundJoin));
        painter.drawLines(lines, 8);
        painter.end();
        QPainter copy(&screen_);
        for (int column = 0; column < 2; ++column) {
            int top = 700, bottom = 0;
            for (int k = column; k < 8; k += 2) {
                top = std::min({top, lines[k].y1(), lines[k].y2()});
                bottom = std::max({bottom, lines[k].y1(), lines[k].y2()});
            }
            const QRect dirty =
                QRect(QPoint(lines[column].x1(), top), QPoint(lines[column].x2(), bottom))
                    .adjusted(-2, -2, 2, 2);
            copy.drawImage(dirty, surface_, dirty);
        }
    }

  private:
    Qt::PenCapStyle cap_;
    QImage surface_;
    QImage screen_;
    int x_ = 0;
    int y_[8]{};
};

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options(argc, argv);
    const std::string mode = options.Text("mode", "tick");
    // The baseline's pen ends: square (QPen's default), flat, or round as the window draws.
    const std::string capName = options.Text("cap", "square");
    const Qt::PenCapStyle cap = capName == "round"  ? Qt::RoundCap
                                : capName == "flat" ? Qt::FlatCap
                                                    : Qt::SquareCap;
    const int ticks = static_cast<int>(options.Number("ticks", 1000));
    // Enough to pass the first tick's set-up and one wrap, and to fill Qt's caches.
    const int warmup = static_cast<int>(options.Number("warmup", 600));
    display::ChooseFrameTransport();  // as the program does
    QApplication app(argc, argv);

    std::int64_t elapsedNs = 0;
    int frameTicks = 0;
    if (mode == "baseline") {
        Baseline baseline(cap);
        for (int i = 0; i < warmup; ++i) baseline.Tick(LevelsAt(i));
        for (int i = warmup; i < warmup + ticks; ++i) {
            const ChannelLevels levels = LevelsAt(i);
            const std::int64_t start = bench::NowNs();
            CALLGRIND_TOGGLE_COLLECT;
            baseline.Tick(levels);
            CALLGRIND_TOGGLE_COLLECT;
            elapsedNs += bench::NowNs() - start;
        }
    } else if (mode == "idle") {
        hid::testing::FakeHidLibrary library;
        HIDDLLInterface::BindLibrary(&library);
        {
            MainForm form(library);
            form.show();
            auto* timer1 = form.findChild<SampleClock*>(QStringLiteral("Timer1"));
            if (!timer1) {
                std::fprintf(stderr, "tick_cost: the window has no Timer1\n");
                return 1;
            }
            UpdateCounter updates;
            form.installEventFilter(&updates);
            const auto runUntil = [&](std::uint64_t tick) {
                while (timer1->TickCount() < tick) {
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                }
            };
            runUntil(static_cast<std::uint64_t>(warmup));
            const std::int64_t start = bench::NowNs(), updates0 = updates.count;
            CALLGRIND_TOGGLE_COLLECT;
            runUntil(timer1->TickCount() + static_cast<std::uint64_t>(ticks));
            CALLGRIND_TOGGLE_COLLECT;
            elapsedNs = bench::NowNs() - start;
            // Ticks a frame, as it came out (2 at 10 ms on a 60 Hz screen).
            frameTicks = static_cast<int>(
                std::lround(ticks / std::max<double>(1, updates.count - updates0)));
        }
        HIDDLLInterface::BindLibrary(nullptr);
    } else if (mode == "tick" || mode == "tick+frame") {
        hid::testing::FakeHidLibrary library;
        HIDDLLInterface::BindLibrary(&library);
        {
            MainForm form(library);
            form.show();
            QCoreApplication::processEvents();
            // The ticks are run by hand, so the window's own timers stay still.
            auto* timer1 = form.findChild<SampleClock*>(QStringLiteral("Timer1"));
            auto* timer2 = form.findChild<QTimer*>(QStringLiteral("Timer2"));
            if (!timer1 || !timer2) {
                std::fprintf(stderr, "tick_cost: the window has no Timer1 or Timer2\n");
                return 1;
            }
            timer1->stop();
            timer2->stop();
            // The frames run in both modes, so that the handler meets the dirty region it meets
            // in the program (marks pile up for one frame, not for the whole run); only
            // tick+frame counts them. A frame is the window's own: the event loop runs until the
            // repaint scheduler's frame timer has fired and the window's update pass is done.
            const QScreen* screen = QGuiApplication::primaryScreen();
            const qreal hz = screen && screen->refreshRate() > 0 ? screen->refreshRate() : 60;
            frameTicks = std::max(1, static_cast<int>(1000 / hz));
            const bool countFrames = mode == "tick+frame";
            UpdateCounter updates;
            form.installEventFilter(&updates);
            // A tick may have painted the frame itself (the scheduler's frame rides on the tick
            // that finds it due); otherwise its timer does.
            std::int64_t lastFrame = updates.count;
            auto frame = [&] {
                while (updates.count == lastFrame) {
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                }
                lastFrame = updates.count;
            };
            for (int i = 0; i < warmup; ++i) {
                form.ChannelLevel = LevelsAt(i);
                form.Timer1Timer();
                if (i % frameTicks == 0) frame();
            }
            frame();
            for (int i = warmup; i < warmup + ticks; ++i) {
                form.ChannelLevel = LevelsAt(i);
                const std::int64_t start = bench::NowNs();
                CALLGRIND_TOGGLE_COLLECT;
                form.Timer1Timer();
                const bool frameDue = (i - warmup + 1) % frameTicks == 0;
                if (frameDue && countFrames) frame();
                CALLGRIND_TOGGLE_COLLECT;
                elapsedNs += bench::NowNs() - start;
                if (frameDue && !countFrames) frame();
            }
        }
        HIDDLLInterface::BindLibrary(nullptr);
    } else {
        std::fprintf(stderr, "tick_cost: unknown mode %s\n", mode.c_str());
        return 2;
    }
    bench::Record("tickcost")
        .Add("mode", mode == "baseline" ? mode + "-" + capName : mode)
        .Add("ticks", std::int64_t{ticks})
        .Add("frame_ticks", std::int64_t{frameTicks})
        .Add("ns_per_tick", static_cast<double>(elapsedNs) / ticks)
        .Print();
    return 0;
}
