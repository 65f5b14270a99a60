// SPDX-License-Identifier: GPL-3.0-or-later
// The sample clock (Timer1): a millisecond timer whose tick count follows its interval.
//
// QTimer does not do for this: setInterval restarts the countdown even when the value is
// unchanged, so a timer re-set more often than it fires never fires, and its waits go through
// the event dispatcher's poll timeouts in whole milliseconds, with no catch-up of a late tick.
// This clock runs on a timerfd (CLOCK_MONOTONIC) watched by a QSocketNotifier: deadlines are
// kept by the kernel at whole multiples of the interval, and expirations missed while the
// event loop was busy (a full repaint, for one) are caught up, each as a separate timeout(),
// as far back as CatchUpMs.
//
// Threads: the thread that created it (the GUI thread), like a QTimer.
#pragma once

#include <QObject>
#include <algorithm>
#include <cstdint>

class QSocketNotifier;

class SampleClock final : public QObject {
    Q_OBJECT
  public:
    // Missed ticks older than this are dropped: after a long stall (a blocked event loop, a
    // suspended machine) the clock resumes its pace instead of firing a long burst. The
    // window's full repaint after a sweep's wrap blocks for 6 to 20 ms here.
    static constexpr int CatchUpMs = 100;

    // How many ticks one wake-up runs at most: CatchUpMs worth, at least one.
    int MaxCatchUpTicks() const { return std::max(1, CatchUpMs / intervalMs_); }

    explicit SampleClock(QObject* parent = nullptr);
    ~SampleClock() override;

    // In milliseconds; values below 1 are taken as 1. Assigning the current interval changes
    // nothing (the next tick is not postponed). A new interval counts from the last tick: the
    // next tick comes one new interval after it, or at once if that moment has passed.
    void setInterval(int milliseconds);
    int interval() const { return intervalMs_; }

    // start() begins a fresh period from now; stop() ends ticking.
    void start();
    void stop();
    bool isActive() const { return active_; }

    // Ticks delivered since construction, including caught-up ones.
    std::uint64_t TickCount() const { return ticks_; }
    // Expirations dropped by the catch-up bound since construction.
    std::uint64_t DroppedTicks() const { return dropped_; }

  signals:
    void timeout();

  private:
    void Arm(std::int64_t firstDeadlineNs);
    void OnExpired();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    int intervalMs_ = 1;
    bool active_ = false;
    std::int64_t lastDeadlineNs_ = 0;  // CLOCK_MONOTONIC time of the latest expiration
    std::uint64_t ticks_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t generation_ = 0;  // bumped by start/stop/setInterval to end a catch-up run
};
