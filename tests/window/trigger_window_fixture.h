// SPDX-License-Identifier: GPL-3.0-or-later
// The window with the trigger for its tests: reports fed through the handlers from the fake
// library with their arrival times (a board's, a millisecond apart), the window's ticks run by
// hand, and what the sweep drew read from its surface.
#pragma once

#include <gtest/gtest.h>

#include <QSlider>
#include <cmath>
#include <memory>

#include "display/MainForm.h"
#include "hid_link/HIDDLLInterface.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "window/lookback.h"
#include "window/recording_actions.h"
#include "window/trigger_actions.h"
#include "window/window_host.h"

namespace window::trigger_fixture {

using std::chrono::milliseconds;

// The window and the parts the program joins to it, with or without the trigger.
struct Window {
    explicit Window(bool withTrigger,
                    std::size_t capacity = history::ReportHistory::kDefaultCapacity)
        : lookback(host, capacity) {
        form.show();
        if (withTrigger) {
            triggers =
                std::make_unique<TriggerActions>(host, lookback, &recording.Recorder(), nullptr);
        }
        // Board times an hour back: the look back's hold is the clock's now, after all of them.
        base = std::chrono::steady_clock::now() - std::chrono::hours(1);
    }
    ~Window() { triggers.reset(); }

    void SetIntervalMs(int ms) {
        form.findChild<QSlider*>(QStringLiteral("Slider1"))->setValue(ms);
        form.Timer2Timer();
    }
    // One report with `a` on channel A and `others` on the rest, a millisecond after the last.
    void Send(std::uint8_t a, std::uint8_t others = 40) { SendAt(sent, a, others); }
    // The same at `ms` after the first.
    void SendAt(std::int64_t ms, std::uint8_t a, std::uint8_t others = 40) {
        library.reads.push_back(std::array<std::uint8_t, 9>{0, a, others, others, others, others,
                                                            others, others, others});
        library.arrivals.push_back(base + milliseconds(ms));
        sent = ms + 1;
        form.OnRead(1);
    }
    void Tick() { form.Timer1Timer(); }

    TriggerSweep& Sweep() { return triggers->Sweep(); }

    hid::testing::FakeHidLibrary library;
    hid::testing::BoundLibrary bound{library};
    MainForm form{library};
    WindowHost host{form};
    RecordingActions recording{host};
    Lookback lookback;
    std::unique_ptr<TriggerActions> triggers;
    std::chrono::steady_clock::time_point base;
    std::int64_t sent = 0;
};

// A sine of `period` reports around 127.5 with the amplitude `amplitude`, report i's level.
inline std::uint8_t Sine(std::int64_t i, double period, double amplitude = 100) {
    return static_cast<std::uint8_t>(
        std::lround(127.5 + amplitude * std::sin(2 * M_PI * static_cast<double>(i) / period)));
}

// The first x of channel A's band, from `from` on, where the trace reaches above `row` (its
// topmost red pixel); -1 when it does not.
inline int FirstColumnAbove(const QImage& surface, int row, int from, int to) {
    for (int x = from; x <= to; ++x) {
        for (int y = 33; y < row; ++y) {
            if (surface.pixelColor(x, y) == MainForm::TraceColor) return x;
        }
    }
    return -1;
}

inline trigger::Settings RisingOnA(trigger::Mode mode) {
    trigger::Settings settings;
    settings.channel = 0;
    settings.level = 127.5;
    settings.mode = mode;
    return settings;
}

}  // namespace window::trigger_fixture
