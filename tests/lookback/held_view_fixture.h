// SPDX-License-Identifier: GPL-3.0-or-later
// The held view in the window on the offscreen platform, with a known history of twenty seconds,
// and what its tests share.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "display/MainForm.h"
#include "display/sample_clock.h"
#include "lookback/held_view.h"
#include "recording/recorder.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "tests/recording/recording_files.h"
#include "window/lookback.h"
#include "window/recording_actions.h"
#include "window/status_indicator.h"
#include "window/window_host.h"

namespace held_view_test {

using history::Levels;
using lookback::ViewSpan;

constexpr std::int64_t kHold = 9'000'000'000;  // the moment of holding, monotonic µs
const QDateTime kHoldWall(QDate(2026, 12, 22), QTime(7, 1, 2, 345), Qt::OffsetFromUTC, 3600);
constexpr std::int64_t kSweep = 5'000'000;  // 500 samples at 10 ms
constexpr QColor kTrace = MainForm::TraceColor;

class HeldViewTest : public testing::Test {
  protected:
    HeldViewTest() {
        // The ticks are the test's: a real one would move the trace by a pixel, and Timer2's
        // first (100 ms after the window is made) writes the slider's pace into the text boxes,
        // so a test that took longer than that to reach its picture had other pixels there.
        StopClock(form);
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        host.AskSaveFile = [this](const QString&, const QString&, const QString&) {
            return answer;
        };
    }

    // Twenty seconds before the hold at 1000 reports a second: A a square wave of 200 ms
    // (40 and 200), B a ramp, C at 128 with one report at 255 at -12.345 s, the rest at
    // 10 * channel; the board unplugged from -8 s to -7 s (reports -8.000 s to -7.000 s
    // missing).
    void FillHistory() {
        history::ReportHistory& history = look.History();
        for (std::int64_t i = 0; i < 20'000; ++i) {
            const std::int64_t t = kHold - 20'000'000 + i * 1000;
            if (t == kHold - 8'000'000) {
                history.AddMark(history::MarkKind::Unplugged, t);
                history.AddMark(history::MarkKind::Plugged, t + 1'000'000);
                i += 1000;
                continue;
            }
            Levels levels;
            for (std::size_t k = 0; k < 8; ++k) levels[k] = static_cast<std::uint8_t>(10 * (k + 1));
            levels[0] = (i / 100) % 2 ? 200 : 40;
            levels[1] = static_cast<std::uint8_t>(i % 256);
            levels[2] = t == kHold - 12'345'000 ? 255 : 128;
            history.AddReport(t, levels);
        }
    }

    void Hold() {
        host.ToggleHold();
        view().Hold(kHold, kHoldWall, kSweep);
    }

    static void StopClock(MainForm& window) {
        window.findChild<SampleClock*>(QStringLiteral("Timer1"))->stop();
        window.findChild<QTimer*>(QStringLiteral("Timer2"))->stop();
    }
    lookback::HeldView& view() { return look.View(); }
    QImage Grab() { return form.grab().toImage(); }
    void Tick(std::uint8_t level, int times) {
        for (int k = 1; k <= 8; ++k) form.ChannelLevel[k] = level;
        for (int i = 0; i < times; ++i) {
            form.Timer1Timer();
            look.SweepTicked();  // as the sample clock's tick does after the window's
        }
    }
    void Wheel(QPoint at, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWheelEvent event(at, form.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&form, &event);
    }
    // The rows of channel k's band in column x that are the trace's red.
    std::vector<int> RedRows(const QImage& image, int channel, int x) {
        std::vector<int> rows;
        const int base = TraceBaseline[channel - 1];
        for (int y = base - 130; y <= base; ++y) {
            if (image.pixelColor(x, y) == kTrace) rows.push_back(y);
        }
        return rows;
    }

    hid::testing::FakeHidLibrary library;
    hid::testing::BoundLibrary bound{library};
    MainForm form{library};
    window::WindowHost host{form};
    window::RecordingActions recording{host};
    window::Lookback look{host};
    QString answer;
    recording::testing::ScratchFolder folder;
};

}  // namespace held_view_test
