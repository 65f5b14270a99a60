// SPDX-License-Identifier: GPL-3.0-or-later
// When the logger starts its next file: at round times of the local clock. A file per hour
// starts at each full hour, one per 10 minutes at :00, :10, ..., one per day at midnight.
//
// A period shorter than a day counts from each local midnight (with 7min, the day's last file
// is 5 minutes long); a period of whole days counts days since 1970-01-01 on the local
// calendar. Where the clock jumps forward over a round time (the start of daylight-saving
// time, or a zone whose midnight is skipped), the file starts at the jump; where it goes back,
// the round times of the repeated hour count again, so that files keep their length in real
// time.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

namespace logger {

inline constexpr std::int64_t kSecondsPerDay = 86400;

// Seconds east of UTC of the local clock at `t` (what localtime_r gives as tm_gmtoff).
using UtcOffsetFn = std::function<long(std::time_t t)>;

// The local clock of this process (TZ, /etc/localtime).
long LocalUtcOffset(std::time_t t);

// The first moment after `now` at which a file of `period` seconds starts. `period` is at
// least 1 s; at a day or more it must be whole days.
std::time_t NextRotation(std::time_t now, std::int64_t period, const UtcOffsetFn& offset);

}  // namespace logger
