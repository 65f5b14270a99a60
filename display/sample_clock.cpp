// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/sample_clock.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

// Turns the expirations of a kernel timer into timeout() signals on the event loop. start() and
// setInterval() go through Arm(), which sets an absolute first deadline and a period; the notifier
// then calls OnExpired(), which reads how many periods have passed and emits once for each, up to
// a bound. lastDeadlineNs_ carries the phase from one to the next, and generation_ tells a running
// catch-up loop that the clock was changed under it.
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kNsPerS = 1'000'000'000;

std::int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * kNsPerS + ts.tv_nsec;
}

timespec ToTimespec(std::int64_t ns) {
    return timespec{static_cast<time_t>(ns / kNsPerS), static_cast<long>(ns % kNsPerS)};
}

}  // namespace

SampleClock::SampleClock(QObject* parent) : QObject(parent) {
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) {
        std::perror("timerfd_create");
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SampleClock::OnExpired);
}

SampleClock::~SampleClock() {
    // The notifier goes first, so that Qt never watches a closed descriptor.
    delete notifier_;
    if (fd_ >= 0) close(fd_);
}

void SampleClock::setInterval(int milliseconds) {
    // A period of 0 would make the timerfd fire just once.
    milliseconds = std::max(milliseconds, 1);
    if (milliseconds == intervalMs_) return;
    intervalMs_ = milliseconds;
    if (!active_) return;
    ++generation_;
    // Keep the phase of the last tick; a deadline already past makes the timerfd fire at once.
    Arm(std::max(lastDeadlineNs_ + intervalMs_ * kNsPerMs, NowNs()));
}

void SampleClock::start() {
    active_ = true;
    ++generation_;
    lastDeadlineNs_ = NowNs();
    Arm(lastDeadlineNs_ + intervalMs_ * kNsPerMs);
}

void SampleClock::stop() {
    active_ = false;
    ++generation_;
    if (fd_ < 0) return;
    const itimerspec off{};
    timerfd_settime(fd_, 0, &off, nullptr);
}

void SampleClock::Arm(std::int64_t firstDeadlineNs) {
    if (fd_ < 0) return;
    const std::int64_t period = intervalMs_ * kNsPerMs;
    // The kernel's next expirations are firstDeadline + n * period; lastDeadline_ follows them.
    lastDeadlineNs_ = firstDeadlineNs - period;
    const itimerspec spec{ToTimespec(period), ToTimespec(firstDeadlineNs)};
    timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void SampleClock::OnExpired() {
    std::uint64_t expirations = 0;
    // Re-arming or disarming clears the kernel's count, so a wake-up already queued by then finds
    // nothing to read.
    if (read(fd_, &expirations, sizeof expirations) != sizeof expirations) return;  // EAGAIN
    lastDeadlineNs_ += static_cast<std::int64_t>(expirations) * intervalMs_ * kNsPerMs;
    // At 10 ms, 25 expirations run 10 ticks and count 15 as dropped, while the deadline above
    // still moves by the full 250 ms.
    const auto run = std::min<std::uint64_t>(expirations, MaxCatchUpTicks());
    dropped_ += expirations - run;
    const std::uint64_t generation = generation_;
    QPointer<SampleClock> self(this);
    for (std::uint64_t i = 0; i < run; ++i) {
        ++ticks_;
        emit timeout();
        // A slot may have stopped, restarted or re-timed the clock, or deleted it.
        if (!self || generation_ != generation) return;
    }
}
