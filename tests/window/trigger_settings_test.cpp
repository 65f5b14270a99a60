// SPDX-License-Identifier: GPL-3.0-or-later
// The trigger panel's settings beside the level and the edge, as the sweeps show them.
#include <gtest/gtest.h>

#include <vector>

#include "tests/window/trigger_window_fixture.h"

namespace window {
namespace {

using namespace window::trigger_fixture;
using State = TriggerSweep::State;

// The panel's other settings in the window: the share before the crossing places it at its
// column every sweep; the holdoff keeps the sweeps' crossings apart; with a minimum duration
// only the pulses that hold start a sweep, and it stands at the pulse's crossing, not where
// the pulse had held long enough.
TEST(TriggerWindow, TheShareHoldoffAndMinimumDurationShowInTheSweeps) {
    struct Case {
        const char* name;
        double preTrigger;
        std::int64_t holdoffMicros, minDurationMicros;
        std::int64_t apartMicros;  // the least time between two sweeps' crossings
    };
    const Case cases[] = {
        {"10 % before", 0.1, 0, 0, 500000},   {"50 % before", 0.5, 0, 0, 500000},
        {"90 % before", 0.9, 0, 0, 500000},   {"holdoff 1.2 s", 0.25, 1200000, 0, 1200000},
        {"held 8 ms", 0.25, 0, 8000, 500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(true);
        w.SetIntervalMs(1);
        trigger::Settings settings = RisingOnA(trigger::Mode::Normal);
        settings.preTrigger = c.preTrigger;
        settings.holdoffMicros = c.holdoffMicros;
        settings.minDurationMicros = c.minDurationMicros;
        w.triggers->Apply(settings, true);
        const int crossing = w.Sweep().CrossingSample();
        EXPECT_EQ(crossing, static_cast<int>(std::lround(c.preTrigger * 500)));
        // Every 40 ms a pulse from 30 to 220, 4 ms long, and every fifth 20 ms long: without a
        // minimum duration each starts a sweep once the last is a sweep's span away.
        const auto level = [](std::int64_t ms) {
            const std::int64_t phase = ms % 200;
            return phase % 40 < (phase < 40 ? 20 : 4) ? 220 : 30;
        };
        std::vector<int> columns;
        std::vector<std::int64_t> crossings;
        State last = w.Sweep().Now();
        for (std::int64_t ms = 0; crossings.size() < 8 && ms < 60000; ++ms) {
            w.SendAt(ms, static_cast<std::uint8_t>(level(ms)));
            w.Tick();
            const State now = w.Sweep().Now();
            if (last == State::Trig && now != State::Trig) {
                crossings.push_back(*w.Sweep().ShownCrossing());
                columns.push_back(FirstColumnAbove(w.form.Surface().Image(), 96,
                                                   std::max(0, crossing - 3), crossing + 3));
                if (c.minDurationMicros > 0) {
                    // The pulse stands high past the minimum duration after its crossing.
                    EXPECT_NE(FirstColumnAbove(w.form.Surface().Image(), 96, crossing + 15,
                                               crossing + 15),
                              -1)
                        << "a short pulse started the sweep at " << crossings.back();
                }
            }
            last = now;
        }
        ASSERT_EQ(crossings.size(), 8u);
        for (const int column : columns) {
            EXPECT_GE(column, crossing - 1);
            EXPECT_LE(column, crossing + 1);
        }
        for (std::size_t i = 1; i < crossings.size(); ++i) {
            EXPECT_GE(crossings[i] - crossings[i - 1], c.apartMicros) << "sweep " << i;
            // ... and no more than the next pulse that may start one.
            EXPECT_LT(crossings[i] - crossings[i - 1],
                      c.apartMicros + (c.minDurationMicros > 0 ? 200000 : 40000))
                << "sweep " << i;
        }
    }
}

}  // namespace
}  // namespace window
