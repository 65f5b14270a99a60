// SPDX-License-Identifier: GPL-3.0-or-later
// The trigger's event keys during a replay: a recording played into the window through the
// real HID library, N and P seeking it to the next and the previous crossing in the file, which
// the triggered sweep then shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSlider>
#include <QTest>
#include <cmath>

#include "display/MainForm.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "tests/replay/replay_files.h"
#include "window/lookback.h"
#include "window/recording_actions.h"
#include "window/replay_window.h"
#include "window/trigger_actions.h"
#include "window/window_host.h"

namespace window {
namespace {

constexpr int kWait = 5000;  // ms; what the library's threads and the replay may take at most

// 20 s at 200 rows a second; channel A low (30), high (220) for half a second from each of
// `rises` (seconds).
std::string Steps(std::initializer_list<double> rises) {
    std::string body = "# 0.100000 board plugged in\n";
    for (int i = 0; i < 4000; ++i) {
        const double t = 0.5 + i / 200.0;
        bool high = false;
        for (double rise : rises) high = high || (t >= rise - 1e-9 && t < rise + 0.5);
        char row[64];
        std::snprintf(row, sizeof row, "%.6f,%d,40,40,40,40,40,40,40\n", t, high ? 220 : 30);
        body += row;
    }
    return replay::testing::kHead + body;
}

class TriggerReplayTest : public ::testing::Test {
  protected:
    TriggerReplayTest() {
        form.show();
        // A sweep of half a second, so that each seek shows its sweep soon.
        form.findChild<QSlider*>(QStringLiteral("Slider1"))->setValue(1);
        form.Timer2Timer();
    }

    // The file's time of the triggered sweep's crossing, once it shows one.
    std::optional<std::int64_t> Shown() {
        const auto crossing = triggers.Sweep().ShownCrossing();
        if (!crossing) return std::nullopt;
        return look.Feed().FileMicrosAt(*crossing);
    }
    // The sweep shows the crossing near `seconds` of the file, and has drawn it: channel A
    // low up to the crossing's column (125, a quarter in) and high after it.
    bool ShowsNear(double seconds) {
        const auto shown = Shown();
        // Between the last low row and the first high one, 5 ms apart.
        if (!shown || std::abs(*shown - seconds * 1e6) >= 5000) return false;
        if (triggers.Sweep().Now() == TriggerSweep::State::Trig) return false;  // not yet whole
        const QImage surface = form.Surface().Image();
        const auto high = [&](int x) {  // 220 is row 50, 30 row 145
            return surface.pixelColor(x, 50) == MainForm::TraceColor;
        };
        return !high(110) && !high(123) && high(128) && high(140);
    }

    replay::testing::ScratchFiles scratch_{"trigger-replay"};
    hid::testing::FakeHidLibrary boards;
    hid::LibrarySwitch library{&boards};
    hid::testing::BoundLibrary bound{library};
    MainForm form{library};
    WindowHost host{form};
    RecordingActions recording{host};
    Lookback look{host};
    ReplayWindow window{host, library, boards};
    TriggerActions triggers{host, look, &recording.Recorder(), &window};
};

TEST_F(TriggerReplayTest, NextAndPreviousEventSeekTheReplayToTheFilesCrossings) {
    const std::string path = scratch_.Write("steps.csv", Steps({3.0, 7.5, 12.25}));
    ASSERT_EQ(window.Replay(QString::fromStdString(path)), QString());
    trigger::Settings settings;
    settings.mode = trigger::Mode::Normal;
    triggers.Apply(settings, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return look.History().End() > 10; }, kWait));

    // From near the start: the first rise, not yet played.
    QTest::keyClick(&form, Qt::Key_N);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsNear(3.0); }, kWait)) << Shown().value_or(-1);
    QTest::keyClick(&form, Qt::Key_N);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsNear(7.5); }, kWait)) << Shown().value_or(-1);
    // Back: the rows read before the seek already lie past 3 s, and show nothing.
    QTest::keyClick(&form, Qt::Key_P);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsNear(3.0); }, kWait)) << Shown().value_or(-1);
    QTest::keyClick(&form, Qt::Key_N, Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsNear(7.5); }, kWait)) << Shown().value_or(-1);
    QTest::keyClick(&form, Qt::Key_N);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsNear(12.25); }, kWait)) << Shown().value_or(-1);
}

}  // namespace
}  // namespace window
