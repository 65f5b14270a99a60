// SPDX-License-Identifier: GPL-3.0-or-later
#include "replay/replay_clock.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace replay {

namespace {
using Nanos = std::chrono::nanoseconds;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

static_assert(std::is_same_v<ReplayClock::TimePoint::duration, Nanos>);

// Two times of a recording (kTimeLimitMicros) are at most 2*10^15 us apart: 8*10^18 ns at
// x1/4, inside int64 (9.2*10^18). Past that (a caller's own time) everything saturates, so a
// time far ahead is due far ahead, never wrapped into the past.
std::int64_t Times(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    return (a < 0) != (b < 0) ? kMin : kMax;
}

std::int64_t Plus(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b < 0 ? kMin : kMax;
}

std::int64_t Minus(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b > 0 ? kMin : kMax;
}

// File time to clock time at speed 2^e: shifts, so that x1/4 to x16 are exact in nanoseconds.
Nanos ToClock(std::int64_t fileMicros, int exponent) {
    const std::int64_t nanos = Times(fileMicros, 1000);
    return Nanos(exponent >= 0 ? nanos / (std::int64_t{1} << exponent)
                               : Times(nanos, std::int64_t{1} << -exponent));
}

std::int64_t ToFileMicros(std::int64_t nanos, int exponent) {
    const std::int64_t file = exponent >= 0 ? Times(nanos, std::int64_t{1} << exponent)
                                            : nanos / (std::int64_t{1} << -exponent);
    return file / 1000;
}

ReplayClock::TimePoint Later(ReplayClock::TimePoint at, Nanos by) {
    return ReplayClock::TimePoint(
        ReplayClock::TimePoint::duration(Plus(at.time_since_epoch().count(), by.count())));
}
}  // namespace

void ReplayClock::Start(TimePoint now, std::int64_t fileMicros, int speedExponent) {
    anchor_ = now;
    anchorMicros_ = fileMicros;
    exponent_ = std::clamp(speedExponent, kSlowest, kFastest);
    paused_ = false;
}

ReplayClock::TimePoint ReplayClock::DueAt(std::int64_t fileMicros) const {
    if (paused_) return TimePoint::max();
    return Later(anchor_, ToClock(Minus(fileMicros, anchorMicros_), exponent_));
}

std::int64_t ReplayClock::FileMicrosAt(TimePoint now) const {
    if (paused_) return anchorMicros_;
    const std::int64_t since =
        Minus(now.time_since_epoch().count(), anchor_.time_since_epoch().count());
    return Plus(anchorMicros_, ToFileMicros(since, exponent_));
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
