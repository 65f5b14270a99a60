// SPDX-License-Identifier: GPL-3.0-or-later
#include "replay_clock.h"

#include <algorithm>

namespace replay {

namespace {
using Nanos = std::chrono::nanoseconds;

// File time to clock time at speed 2^e: shifts, so that x1/4 to x16 are exact in nanoseconds.
Nanos ToClock(std::int64_t fileMicros, int exponent) {
    const std::int64_t nanos = fileMicros * 1000;
    // A shift count cannot be negative, so slow speeds multiply by 1 << -exponent: one file second
    // lasts 250 ms at exponent 2 and 2 s at exponent -1.
    return Nanos(exponent >= 0 ? nanos / (std::int64_t{1} << exponent)
                               : nanos * (std::int64_t{1} << -exponent));
}

std::int64_t ToFileMicros(Nanos clock, int exponent) {
    const std::int64_t nanos = clock.count();
    const std::int64_t file = exponent >= 0 ? nanos * (std::int64_t{1} << exponent)
                                            : nanos / (std::int64_t{1} << -exponent);
    // Dividing last keeps short spans: 100 ns at exponent 4 is 1600 ns, so 1 microsecond, not 0.
    return file / 1000;
}
}  // namespace

void ReplayClock::Start(TimePoint now, std::int64_t fileMicros, int speedExponent) {
    anchor_ = now;
    anchorMicros_ = fileMicros;
    exponent_ = std::clamp(speedExponent, kSlowest, kFastest);
    paused_ = false;
}

ReplayClock::TimePoint ReplayClock::DueAt(std::int64_t fileMicros) const {
    // While paused no file time ever comes due.
    if (paused_) return TimePoint::max();
    return anchor_ + ToClock(fileMicros - anchorMicros_, exponent_);
}

std::int64_t ReplayClock::FileMicrosAt(TimePoint now) const {
    if (paused_) return anchorMicros_;
    return anchorMicros_ + ToFileMicros(now - anchor_, exponent_);
}

void ReplayClock::Pause(TimePoint now) {
    if (paused_) return;
    // Must come before the two assignments below, since FileMicrosAt reads both anchor_ and
    // paused_.
    anchorMicros_ = FileMicrosAt(now);
    anchor_ = now;
    paused_ = true;
}

void ReplayClock::Resume(TimePoint now) {
    if (!paused_) return;
    // anchorMicros_ stays as Pause left it, so the paused span adds no file time.
    anchor_ = now;
    paused_ = false;
}

void ReplayClock::SetSpeed(TimePoint now, int speedExponent) {
    // Time so far is settled at the old speed: 2 s at exponent 0, then 1 s at exponent 1, gives 4
    // s, not 6.
    anchorMicros_ = FileMicrosAt(now);
    anchor_ = now;
    exponent_ = std::clamp(speedExponent, kSlowest, kFastest);
}

// Keeps speed and pause state, so a jump while paused only moves the held position.
void ReplayClock::JumpTo(TimePoint now, std::int64_t fileMicros) {
    anchor_ = now;
    anchorMicros_ = fileMicros;
}

}  // namespace replay
