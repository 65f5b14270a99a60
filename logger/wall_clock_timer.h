// SPDX-License-Identifier: GPL-3.0-or-later
// A one-shot timer at a moment of the wall clock (CLOCK_REALTIME), for the start of the next
// file at a round time. A QTimer counts on the monotonic clock, so over hours a clock set by
// NTP or a suspended machine would start files at the wrong wall-clock time; a timerfd with an
// absolute deadline fires at the moment itself, and TFD_TIMER_CANCEL_ON_SET tells when the
// clock was set, so that the deadline can be worked out again. No wake-up before the moment.
//
// Threads: the thread that created it, like a QTimer.
#pragma once

#include <QObject>
#include <ctime>
#include <string>

class QSocketNotifier;

namespace logger {

class WallClockTimer final : public QObject {
    Q_OBJECT
  public:
    explicit WallClockTimer(QObject* parent = nullptr);
    ~WallClockTimer() override;

    // Empty when the timer works, else why not (no timerfd).
    const std::string& Error() const { return error_; }

    // Reached() at `when` (seconds of the wall clock), replacing any earlier moment.
    void At(std::time_t when);
    void Stop();

  signals:
    void Reached();
    // The wall clock was set before the moment came: At() again with a new moment.
    void ClockSet();

  private:
    void OnReadable();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::string error_;
};

}  // namespace logger
