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
// tick        the window's Timer1 handler alone at 1 ms (level bars, sweep step, drawing,
//             repaint marks), without the paint pass of the frame that rides on every 17th
//             tick or so.
// tick+frame  the handler with the frames as they come (the paint pass: the window's paint
//             event, the copy into the backing store, the flush).
// idle        the window as it mostly runs: no board, its default 10 ms, its own timers
//             driving it (the sample clock, the control timer, the frames riding on the ticks);
//             everything the program does over N ticks, the event loop's waking included.
// Outside valgrind the client requests do nothing; the program then reports wall time only.
//
// Prints: tickcost mode=... ticks=... frame_ticks=... ns_per_tick=...; frame_ticks is how many
// ticks there were a frame (about 17 at 1 ms on a 60 Hz screen, 2 at 10 ms).
#include <valgrind/callgrind.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "acquisition/board.h"
#include "bench/bench_support.h"
#include "display/MainForm.h"
#include "display/frame_transport.h"
#include "display/sample_clock.h"
#include "hid_link/HIDDLLInterface.h"
#include "tests/hid/fake_hid_library.h"

namespace {

// The levels of tick i, the same in every mode: a sawtooth and seven phase-shifted sines.
acquisition::ChannelLevels LevelsAt(int i) {
    acquisition::ChannelLevels levels;
    levels[1] = static_cast<std::uint8_t>(i * 7);
    for (int k = 2; k <= acquisition::kChannels; ++k) {
        const double phase = i * (2 * M_PI / 300.0) + k;
        levels[k] = static_cast<std::uint8_t>(std::lround(127.5 + 127.5 * std::sin(phase)));
    }
    return levels;
}

// Counts the window's paint passes (one UpdateRequest each, sent from the repaint scheduler's
// frame); with `leaveOut`, runs each pass itself with callgrind's collection switched off.
class PaintPassCounter final : public QObject {
  public:
    explicit PaintPassCounter(bool leaveOut) : leaveOut_(leaveOut) {}
    std::int64_t count = 0;
    bool counting = false;  // collection is on

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest) return false;
        ++count;
        if (!leaveOut_ || !counting || inside_) return false;
        inside_ = true;
        CALLGRIND_TOGGLE_COLLECT;
        watched->event(event);
        CALLGRIND_TOGGLE_COLLECT;
        inside_ = false;
        return true;
    }

  private:
    bool leaveOut_;
    bool inside_ = false;
};

constexpr int kBaselines[acquisition::kChannels] = {160, 160, 312, 312, 472, 472, 632, 632};

class Baseline {
  public:
    explicit Baseline(Qt::PenCapStyle cap)
        : cap_(cap),
          surface_(1000, 700, QImage::Format_ARGB32_Premultiplied),
          screen_(1000, 700, QImage::Format_ARGB32_Premultiplied) {
        surface_.fill(QColor(214, 223, 247));
        screen_.fill(QColor(214, 223, 247));
        for (int k = 0; k < acquisition::kChannels; ++k) y_[k] = kBaselines[k];
    }

    void Tick(const acquisition::ChannelLevels& levels) {
        x_ = x_ == 500 ? 1 : x_ + 1;
        QLine lines[acquisition::kChannels];
        for (int k = 0; k < acquisition::kChannels; ++k) {
            const int y = kBaselines[k] - static_cast<int>(std::nearbyint(levels[k + 1] / 2.0));
            const int x = x_ + (k % 2 == 1 ? 500 : 0);
            lines[k] = QLine(x - 1, y_[k], x, y);
            y_[k] = y;
        }
        QPainter painter(&surface_);
        painter.setPen(QPen(QColor(255, 0, 0), 2, Qt::SolidLine, cap_, Qt::RoundJoin));
        painter.drawLines(lines, acquisition::kChannels);
        painter.end();
        QPainter copy(&screen_);
        for (int column = 0; column < 2; ++column) {
            int top = 700, bottom = 0;
            for (int k = column; k < acquisition::kChannels; k += 2) {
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
    int y_[acquisition::kChannels]{};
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
            const acquisition::ChannelLevels levels = LevelsAt(i);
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
            PaintPassCounter updates(false);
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
            // The ticks come a millisecond apart in wall time, as the clock would run them, so
            // that the repaint scheduler paints a frame in the tick that finds it due, as in
            // the program (about every 17th); a tick that the frame before it held up runs at
            // once. In tick mode the paint pass itself is left out of the count.
            PaintPassCounter passes(mode == "tick");
            form.installEventFilter(&passes);
            const std::int64_t period = 1'000'000;
            std::int64_t due = bench::NowNs();
            const auto runTick = [&](int i, bool counted) {
                while (bench::NowNs() < due) {
                }
                due += period;
                form.ChannelLevel = LevelsAt(i);
                const std::int64_t start = bench::NowNs();
                if (counted) CALLGRIND_TOGGLE_COLLECT;
                passes.counting = counted;
                form.Timer1Timer();
                passes.counting = false;
                if (counted) CALLGRIND_TOGGLE_COLLECT;
                if (counted) elapsedNs += bench::NowNs() - start;
            };
            // On X11 the window paints most frames itself, in the tick (no UpdateRequest); tick
            // mode cannot leave those out.
            const auto frames = [&] { return passes.count + form.Repaints().FramesItself(); };
            // The first frame comes from the scheduler's timer, as at the program's start.
            runTick(0, false);
            while (frames() == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            due = bench::NowNs();
            for (int i = 1; i < warmup; ++i) runTick(i, false);
            const std::int64_t passes0 = frames();
            for (int i = warmup; i < warmup + ticks; ++i) runTick(i, true);
            frameTicks =
                static_cast<int>(std::lround(ticks / std::max<double>(1, frames() - passes0)));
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
