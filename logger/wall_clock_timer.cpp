// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/wall_clock_timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace logger {

// Turns a timerfd on the realtime clock into Qt signals. At arms it, the notifier calls OnReadable
// when the descriptor becomes readable, and the result of the read decides between Reached and
// ClockSet. If no timerfd can be made, error_ says why and At and Stop do nothing.
WallClockTimer::WallClockTimer(QObject* parent) : QObject(parent) {
    fd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) {
        error_ = "no timerfd: " + std::error_code(errno, std::generic_category()).message();
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &WallClockTimer::OnReadable);
}

WallClockTimer::~WallClockTimer() {
    // Deleted before the close, so that it does not go on watching a closed descriptor; the
    // QObject base would delete it only afterwards.
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}

void WallClockTimer::At(std::time_t when) {
    if (fd_ < 0) return;
    itimerspec spec{};
    // it_interval stays zero, so the timer fires once. A moment already past fires at once.
    spec.it_value.tv_sec = when;
    ::timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

void WallClockTimer::Stop() {
    if (fd_ < 0) return;
    const itimerspec off{};
    ::timerfd_settime(fd_, 0, &off, nullptr);
}

void WallClockTimer::OnReadable() {
    std::uint64_t expirations = 0;
    if (::read(fd_, &expirations, sizeof expirations) == sizeof expirations) {
        emit Reached();
    } else if (errno == ECANCELED) {
        // The clock was set; the deadline stays armed but may now be far off or past.
        Stop();
        emit ClockSet();
    }
}

}  // namespace logger
