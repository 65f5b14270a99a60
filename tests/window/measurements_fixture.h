// SPDX-License-Identifier: GPL-3.0-or-later
// The "Measurements" window on the offscreen platform, beside a main window whose clock the test
// runs by hand, and a history filled with the virtual board's waveforms up to now.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <random>

#include "display/MainForm.h"
#include "display/sample_clock.h"
#include "history/history_feed.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "tools/board/waveform.h"
#include "window/lookback.h"
#include "window/measurements_actions.h"
#include "window/measurements_window.h"
#include "window/window_host.h"

namespace measurements_test {

using Window = window::MeasurementsWindow;

// The number in a cell such as "50.0012 Hz" or "2.500 %".
inline double Number(const QString& cell) {
    return cell.section(QLatin1Char(' '), 0, 0).toDouble();
}

class MeasurementsTest : public testing::Test {
  protected:
    MeasurementsTest() {
        // The ticks are the test's, so that the window's pixels stay put between two grabs.
        form.findChild<SampleClock*>(QStringLiteral("Timer1"))->stop();
        form.findChild<QTimer*>(QStringLiteral("Timer2"))->stop();
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    // `seconds` of reports at 1000 a second ending now: A a 50 Hz sine, B a 10 Hz square wave,
    // C flat at 128, D a 4 Hz triangle, the rest at 16 x their letter's number. `at(i)` may
    // leave a report out (a gap) by returning false.
    void FillHistory(double seconds, std::int64_t endMicros = 0) {
        const std::int64_t end = endMicros ? endMicros : Now();
        const auto n = static_cast<std::int64_t>(seconds * 1000);
        std::mt19937 random(1);
        const board::Waveform waves[] = {{board::WaveKind::Sine, 0.02},
                                         {board::WaveKind::Square, 0.1},
                                         {board::WaveKind::Constant, 1.0, 128},
                                         {board::WaveKind::Triangle, 0.25}};
        for (std::int64_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / 1000.0;
            history::Levels levels{};
            for (std::size_t k = 0; k < 8; ++k) {
                levels[k] = k < 4 ? board::LevelAt(waves[k], t, random)
                                  : static_cast<std::uint8_t>(16 * (k + 1));
            }
            look.History().AddReport(end - (n - 1 - i) * 1000, levels);
        }
    }
    std::uint64_t ReportsSince(std::int64_t micros) {
        return look.History().End() - look.History().FirstAtOrAfter(micros);
    }
    std::int64_t Now() { return look.Feed().Now(std::chrono::steady_clock::now()); }

    Window& Open() {
        measurements.Open();
        Window* w = measurements.Window();
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return *w;
    }
    lookback::HeldView& view() { return look.View(); }

    hid::testing::FakeHidLibrary library;
    hid::testing::BoundLibrary bound{library};
    MainForm form{library};
    window::WindowHost host{form};
    window::Lookback look{host};
    window::MeasurementsActions measurements{host, look};
};

}  // namespace measurements_test
