// SPDX-License-Identifier: GPL-3.0-or-later
// The sample clock's contract: re-assigning its interval does not postpone the next tick, a new
// interval takes effect from the last tick, and stop ends ticking. These wait on real time with
// wide bounds; tick rates are measured by the benchmarks.
#include "display/sample_clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace {

// Runs the event loop until `done` or `timeoutMs` has passed; returns the elapsed milliseconds.
template <typename Done>
qint64 RunUntil(Done done, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return elapsed.elapsed();
}

TEST(SampleClock, ReassigningTheSameIntervalDoesNotPostponeTheTick) {
    SampleClock clock;
    clock.setInterval(300);
    int ticks = 0;
    QObject::connect(&clock, &SampleClock::timeout, [&ticks] { ++ticks; });
    // What the control timer does: assign the interval every 100 ms (here every 20 ms, so a
    // clock that restarted its countdown would never reach 300 ms).
    QTimer reassign;
    QObject::connect(&reassign, &QTimer::timeout, [&clock] { clock.setInterval(300); });
    reassign.start(20);
    clock.start();

    RunUntil([&ticks] { return ticks >= 3; }, 3000);
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(clock.interval(), 300);
}

TEST(SampleClock, ShorterIntervalTakesEffectWithoutWaitingForTheOldDeadline) {
    SampleClock clock;
    clock.setInterval(1000);
    int ticks = 0;
    QObject::connect(&clock, &SampleClock::timeout, [&ticks] { ++ticks; });
    clock.start();
    RunUntil([] { return false; }, 50);
    ASSERT_EQ(ticks, 0);

    clock.setInterval(20);
    // The last tick (the start) lies 50 ms back, so the first tick with the new interval is due
    // at once and more follow every 20 ms; under the old interval none would come for 950 ms.
    const qint64 ms = RunUntil([&ticks] { return ticks >= 5; }, 600);
    EXPECT_GE(ticks, 5) << "after " << ms << " ms";
}

TEST(SampleClock, CountsEveryTickAndStopsOnStop) {
    SampleClock clock;
    clock.setInterval(5);
    int ticks = 0;
    QObject::connect(&clock, &SampleClock::timeout, [&] {
        if (++ticks == 10) clock.stop();
    });
    clock.start();
    RunUntil([&ticks] { return ticks >= 10; }, 2000);
    RunUntil([] { return false; }, 50);  // a clock that kept ticking would pass 10 here
    EXPECT_EQ(ticks, 10);
    EXPECT_FALSE(clock.isActive());
    EXPECT_EQ(clock.TickCount(), 10u);
}

TEST(SampleClock, CatchesUpMissedTicksAsFarBackAsTheBound) {
    SampleClock clock;
    clock.setInterval(20);
    ASSERT_EQ(clock.MaxCatchUpTicks(), 5);
    int ticks = 0;
    QObject::connect(&clock, &SampleClock::timeout, [&ticks] { ++ticks; });
    clock.start();
    // Block the event loop for about 15 periods: the missed expirations arrive together.
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 300) {
    }
    RunUntil([&ticks] { return ticks > 0; }, 1000);
    EXPECT_EQ(ticks, clock.MaxCatchUpTicks());
    EXPECT_GE(clock.DroppedTicks(), 1u);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
