// SPDX-License-Identifier: GPL-3.0-or-later
// The trigger in the window: reports fed through the handlers from the fake library with their
// arrival times (a board's, a millisecond apart), the window's ticks run by hand, and what the
// sweep drew read from its surface.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>
#include <QToolTip>
#include <cmath>
#include <memory>
#include <random>

#include "display/MainForm.h"
#include "hid_link/HIDDLLInterface.h"
#include "recording/record_file.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "tests/recording/recording_files.h"
#include "tests/window/trigger_window_fixture.h"
#include "window/lookback.h"
#include "window/recording_actions.h"
#include "window/status_indicator.h"
#include "window/trigger_actions.h"
#include "window/trigger_panel.h"
#include "window/window_host.h"

namespace window {
namespace {

using namespace window::trigger_fixture;
using State = TriggerSweep::State;

class TriggerWindowTest : public testing::Test {
  protected:
    Window window{true};
};

TEST(TriggerWindow, OffTheWindowDrawsAsWithoutIt) {
    // The same reports and ticks into a window without the trigger and one with it, off.
    const auto run = [](bool withTrigger) {
        Window w(withTrigger);
        w.SetIntervalMs(1);
        for (int i = 0; i < 1300; ++i) {
            w.Send(Sine(i, 37.3), Sine(i, 51.7, 60));
            w.Tick();
        }
        EXPECT_EQ(w.host.Indicator(), nullptr);
        return w.form.grab().toImage();
    };
    const QImage without = run(false);
    const QImage off = run(true);
    ASSERT_FALSE(without.isNull());
    EXPECT_EQ(without, off);
}

struct SignalCase {
    const char* name;
    double period;  // reports
    int intervalMs;
    int reportMs;  // between two reports
    bool square;
};

// Each case a window of its own (not beside the fixture's: the HID hook has one window).
TEST(TriggerWindow, ASteadySignalCrossesAtTheSameColumnEverySweep) {
    const SignalCase cases[] = {
        {"sine, 1 ms", 37.3, 1, 1, false},
        {"sine, 2 ms", 47.7, 2, 1, false},
        {"square, 1 ms", 41.0, 1, 1, true},
        // Reports more slowly than the sweep samples: the crossing falls anywhere between two.
        {"sine, 1 ms, a report every 7 ms", 37.3, 1, 7, false},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(true);
        w.SetIntervalMs(c.intervalMs);
        w.triggers->Apply(RisingOnA(trigger::Mode::Normal), true);
        const int crossing = w.Sweep().CrossingSample();  // 125: x = 125 on band A
        ASSERT_EQ(crossing, 125);
        // Within a quarter of a period of the crossing the signal is below the level before
        // it and above after it.
        const int quarter = static_cast<int>(c.period * c.reportMs / c.intervalMs / 4) - 1;
        std::vector<int> columns;
        State last = w.Sweep().Now();
        for (std::int64_t ms = 0; columns.size() < 100 && ms < 2000000; ++ms) {
            if (ms % c.reportMs == 0) {
                const std::int64_t i = ms / c.reportMs;
                const double phase = std::fmod(static_cast<double>(i), c.period) / c.period;
                w.SendAt(ms, c.square ? (phase < 0.5 ? 30 : 220) : Sine(i, c.period));
            }
            if (ms % c.intervalMs != 0) continue;
            w.Tick();
            const State now = w.Sweep().Now();
            if (last == State::Trig && now != State::Trig) {
                // The level's row is 160 - 127.5 / 2 = 96.25.
                columns.push_back(FirstColumnAbove(w.form.Surface().Image(), 96, crossing - quarter,
                                                   crossing + quarter));
            }
            last = now;
        }
        ASSERT_EQ(columns.size(), 100u);
        const auto [low, high] = std::minmax_element(columns.begin(), columns.end());
        EXPECT_LE(*high - *low, 1) << "columns " << *low << " to " << *high;
        // The 2-pixel pen's square end reaches a column left of the step's.
        EXPECT_GE(*low, crossing - 1) << "the part before the crossing stays below the level";
        EXPECT_LE(*high, crossing + 2);
    }
}

TEST_F(TriggerWindowTest, NoiseAroundTheLevelTriggersNothing) {
    window.SetIntervalMs(1);
    window.triggers->Apply(RisingOnA(trigger::Mode::Normal), true);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-2, 2);
    // Ten sweeps' time of 127 or 128 give or take two counts.
    for (int i = 0; i < 5000; ++i) {
        window.Send(static_cast<std::uint8_t>(128 + noise(random)));
        window.Tick();
        ASSERT_EQ(window.Sweep().Now(), State::Wait) << "report " << i;
    }
    EXPECT_FALSE(window.Sweep().ShownCrossing());
    ASSERT_NE(window.host.Indicator(), nullptr);
    EXPECT_EQ(window.host.Indicator()->FirstLine(), QStringLiteral("WAIT"));
    // Normal waits: the surface has nothing drawn on it.
    EXPECT_EQ(FirstColumnAbove(window.form.Surface().Image(), 159, 0, 999), -1);
}

TEST_F(TriggerWindowTest, TheNoticeSaysWaitThenTrigThenAutoAfterTwoSweepsWithout) {
    window.SetIntervalMs(1);  // a sweep of 0.5 s
    EXPECT_EQ(window.host.Indicator(), nullptr);
    window.triggers->Apply(RisingOnA(trigger::Mode::Auto), true);
    ASSERT_NE(window.host.Indicator(), nullptr);
    EXPECT_EQ(window.host.Indicator()->FirstLine(), QStringLiteral("WAIT"));
    for (int i = 0; i < 60; ++i) {
        window.Send(Sine(i, 37.3));
        window.Tick();
    }
    EXPECT_EQ(window.Sweep().Now(), State::Trig);
    EXPECT_EQ(window.host.Indicator()->FirstLine(), QStringLiteral("TRIG"));
    // A flat level: the sweep ends, then nothing triggers for two sweep lengths (1 s).
    for (int i = 0; i < 600; ++i) {
        window.Send(20);
        window.Tick();
    }
    EXPECT_EQ(window.Sweep().Now(), State::Wait);
    QTest::qWait(1100);
    window.Send(20);
    window.Tick();
    EXPECT_EQ(window.Sweep().Now(), State::Auto);
    EXPECT_EQ(window.host.Indicator()->FirstLine(), QStringLiteral("AUTO"));
    // A crossing then triggers at once.
    for (int i = 0; i < 40; ++i) {
        window.Send(Sine(i, 37.3));
        window.Tick();
    }
    EXPECT_EQ(window.host.Indicator()->FirstLine(), QStringLiteral("TRIG"));
    // Off: the notice goes.
    window.triggers->Apply(window.Sweep().Settings(), false);
    EXPECT_FALSE(window.host.Indicator()->isVisible());
    EXPECT_FALSE(window.form.SweepDriven());
}

// Feeds the sine until the window holds (Single) or `limit` reports.
bool RunUntilHeld(Window& w, std::int64_t limit) {
    for (std::int64_t i = 0; i < limit; ++i) {
        w.Send(Sine(w.sent, 37.3));
        w.Tick();
        if (w.host.Held()) return true;
    }
    return false;
}

TEST_F(TriggerWindowTest, SingleTakesOneSweepThenHoldsAndTheEventKeysWalkTheCrossings) {
    window.SetIntervalMs(1);
    // A second first, so that the history holds crossings a sweep's span before the sweep's.
    for (int i = 0; i < 1000; ++i) window.Send(Sine(window.sent, 37.3));
    window.triggers->Apply(RisingOnA(trigger::Mode::Single), true);
    ASSERT_TRUE(RunUntilHeld(window, 2000));
    EXPECT_EQ(window.host.Indicator()->FirstLine().left(4), QStringLiteral("HOLD"));
    EXPECT_TRUE(window.host.Indicator()->FirstLine().endsWith(QStringLiteral("TRIG")));
    const std::optional<std::int64_t> shown = window.Sweep().ShownCrossing();
    ASSERT_TRUE(shown);
    // The held view's frozen sweep is the triggered one: its crossing a quarter in.
    lookback::HeldView& view = window.lookback.View();
    ASSERT_TRUE(view.Held());
    EXPECT_EQ(view.Span().spanMicros, 500000);
    EXPECT_NEAR(view.Span().LeftMicros() + 125000, *shown, 1);
    // No further sweep while held.
    const QImage frozen = window.form.Surface().Image().copy();
    for (int i = 0; i < 300; ++i) {
        window.Send(Sine(window.sent, 37.3));
        window.Tick();
    }
    EXPECT_EQ(window.form.Surface().Image(), frozen);

    // N: the next crossing, a period on, where the sweep would place it.
    const history::ReportHistory& history = window.lookback.History();
    const auto straddles = [&](std::int64_t micros) {
        const auto before = lookback::LatestAtOrBefore(history, micros);
        if (!before || *before + 1 >= history.End()) return false;
        return history.At(*before).levels[0] < 127.5 && history.At(*before + 1).levels[0] >= 127.5;
    };
    window.triggers->GoToEvent(true);
    ASSERT_TRUE(view.Moved());
    const std::int64_t next = view.Span().LeftMicros() + 125000;
    EXPECT_GT(next, *shown + 30000);
    EXPECT_LT(next, *shown + 45000);
    EXPECT_TRUE(straddles(next));
    window.triggers->GoToEvent(true);
    const std::int64_t after = view.Span().LeftMicros() + 125000;
    EXPECT_GT(after, next + 30000);
    EXPECT_TRUE(straddles(after));
    // P twice: back to the one before, then to the sweep's own.
    window.triggers->GoToEvent(false);
    EXPECT_EQ(view.Span().LeftMicros() + 125000, next);
    window.triggers->GoToEvent(false);
    EXPECT_EQ(view.Span().LeftMicros() + 125000, *shown);
    window.triggers->GoToEvent(false);
    EXPECT_LT(view.Span().LeftMicros() + 125000, *shown - 30000) << "before the sweep's crossing";

    // Space releases and arms it again; the next sweep holds again.
    window.host.ToggleHold();
    EXPECT_EQ(window.Sweep().Word(), QStringLiteral("WAIT"));
    ASSERT_TRUE(RunUntilHeld(window, 2000));
    EXPECT_GT(*window.Sweep().ShownCrossing(), *shown);
}

TEST_F(TriggerWindowTest, EachCrossingIsACommentLineOfTheRecording) {
    recording::testing::ScratchFolder folder;
    const std::string path = folder.File("triggered.csv");
    const recording::OpenedFile file = recording::OpenRecordFile(path, false);
    ASSERT_GE(file.fd, 0);
    ASSERT_TRUE(window.recording.StartRecording(file.fd, QString::fromStdString(path)));
    window.SetIntervalMs(1);
    trigger::Settings settings = RisingOnA(trigger::Mode::Normal);
    settings.level = 127.25;
    window.triggers->Apply(settings, true);
    // 10 periods of 40 reports, the first starting at its rising crossing's armed side.
    for (int i = 0; i < 400; ++i) {
        window.Send(Sine(i - 10, 40));
        window.Tick();
    }
    window.recording.StopRecording();
    window.recording.Recorder().Finish();
    const std::vector<std::string> lines =
        recording::testing::Lines(recording::testing::ReadAll(path));
    int triggers = 0;
    for (const std::string& line : lines) {
        if (line.find("trigger on A rising through 127.250") != std::string::npos) ++triggers;
    }
    EXPECT_EQ(triggers, 10);
}

TEST_F(TriggerWindowTest, TheMarkerStandsAtTheLevelAndDraggingItSetsIt) {
    EXPECT_TRUE(window.triggers->MarkerPlace().isEmpty()) << "no marker while off";
    trigger::Settings settings = RisingOnA(trigger::Mode::Normal);
    settings.channel = 1;  // B: the right column, baseline 160
    settings.level = 100;
    window.triggers->Apply(settings, true);
    const QRect place = window.triggers->MarkerPlace();
    ASSERT_FALSE(place.isEmpty());
    EXPECT_EQ(place.center().y(), 110);
    EXPECT_EQ(place.right(), 999);
    auto* marker = window.form.findChild<QWidget*>(QStringLiteral("TriggerMarker"));
    ASSERT_NE(marker, nullptr);
    QTest::mousePress(marker, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseMove(marker, QPoint(4, 4 - 30));
    // The marker follows the mouse, which lets go over its middle.
    QTest::mouseRelease(marker, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_DOUBLE_EQ(window.Sweep().Settings().level, 160.0);  // row 80
    EXPECT_EQ(window.triggers->MarkerPlace().center().y(), 80);
    // The panel shows it in volts.
    auto* level =
        window.triggers->Panel().findChild<QDoubleSpinBox*>(QStringLiteral("TriggerLevel"));
    ASSERT_NE(level, nullptr);
    EXPECT_NEAR(level->value(), 160 * 5.0 / 255, 0.001);
    // The panel's level, typed in volts, is the trigger's in counts.
    level->setValue(2.5);
    EXPECT_NEAR(window.Sweep().Settings().level, 127.5, 0.01);
}

}  // namespace
}  // namespace window

namespace window {
namespace {

TEST(TriggerWindow, WithoutAHistoryThePanelSaysWhyItCannotBeOn) {
    Window w(true, 0);
    auto* on = w.triggers->Panel().findChild<QCheckBox*>(QStringLiteral("TriggerOn"));
    ASSERT_NE(on, nullptr);
    on->click();
    // The box does not stand ticked over a sweep that runs free, and says why.
    EXPECT_FALSE(w.Sweep().On());
    EXPECT_FALSE(on->isChecked());
    EXPECT_NE(on->text().indexOf(QStringLiteral("--history")), -1) << on->text().toStdString();
}

TEST_F(TriggerWindowTest, AnEventKeyThatFindsNothingSaysSo) {
    // A flat level: no crossing anywhere in the history, nor after the last or before the first.
    window.SetIntervalMs(1);
    for (int i = 0; i < 600; ++i) window.Send(60);
    window.host.ToggleHold();
    ASSERT_TRUE(window.host.Held());
    const lookback::ViewSpan span = window.lookback.View().Span();
    for (const bool next : {true, false}) {
        QToolTip::hideText();
        window.triggers->GoToEvent(next);
        EXPECT_EQ(window.lookback.View().Span(), span) << "the view stays";
        const QString said = QToolTip::text();
        EXPECT_TRUE(said.startsWith(next ? QStringLiteral("No next event")
                                         : QStringLiteral("No previous event")))
            << said.toStdString();
        EXPECT_NE(said.indexOf(QStringLiteral("KANAL A rising through 2.5 V")), -1)
            << said.toStdString();
    }
}

}  // namespace
}  // namespace window
