// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/rotation_schedule.h"

#include <algorithm>

namespace logger {
namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

// The first round time of the local clock after `local` (seconds of the local clock since
// 1970-01-01 00:00 local).
std::int64_t RoundAfter(std::int64_t local, std::int64_t period) {
    const std::int64_t day = FloorDiv(local, kSecondsPerDay);
    if (period >= kSecondsPerDay) {
        const std::int64_t days = period / kSecondsPerDay;
        return (FloorDiv(day, days) + 1) * days * kSecondsPerDay;
    }
    const std::int64_t midnight = day * kSecondsPerDay;
    return std::min(midnight + ((local - midnight) / period + 1) * period,
                    midnight + kSecondsPerDay);
}

bool IsRound(std::int64_t local, std::int64_t period) {
    return RoundAfter(local - 1, period) == local;
}

// The first moment in (from, to] whose offset differs from that of `from`; to + 1 if none.
std::time_t FirstChange(std::time_t from, std::time_t to, const UtcOffsetFn& offset) {
    const long base = offset(from);
    // In steps of a day: the clock changes months apart, so no step holds two changes.
    for (std::time_t stepStart = from; stepStart < to;) {
        const std::time_t stepEnd = std::min<std::time_t>(to, stepStart + kSecondsPerDay);
        if (offset(stepEnd) != base) {
            std::time_t same = stepStart, changed = stepEnd;
            while (changed - same > 1) {
                const std::time_t middle = same + (changed - same) / 2;
                (offset(middle) == base ? same : changed) = middle;
            }
            return changed;
        }
        stepStart = stepEnd;
    }
    return to + 1;
}

}  // namespace

long LocalUtcOffset(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

std::time_t NextRotation(std::time_t now, std::int64_t period, const UtcOffsetFn& offset) {
    for (std::time_t from = now;;) {
        const long before = offset(from);
        const std::time_t candidate = RoundAfter(from + before, period) - before;
        const std::time_t change = FirstChange(from, candidate, offset);
        if (change > candidate) return candidate;
        const long after = offset(change);
        if (after > before) {
            // Forward: a round time the clock jumps over starts the file at the jump.
            if (RoundAfter(change - 1 + before, period) <= change + after) return change;
        } else if (IsRound(change + after, period)) {
            return change;
        }
        from = change;
    }
}

}  // namespace logger
