// SPDX-License-Identifier: GPL-3.0-or-later
// The replay in words: speeds as the command line takes them and the notice shows them, times
// as m:ss.s, and the notice's lines. Plain strings, so that each can be checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replay/replay_player.h"

namespace replay {

// "1/4", "0.25", "1/2", "0.5", "1", "2", "4", "8", "16", each also with an "x" before it: the
// speed's exponent (ReplayClock); none for anything else.
std::optional<int> ParseSpeed(std::string_view text);
// "x1/4", "x1/2", "x1", "x2" ... "x16".
std::string SpeedText(int exponent);
// "0:12.3", "12:05.0", "421:40.9": minutes and seconds to a tenth, rounded down.
std::string ClockText(std::int64_t micros);

struct ReplayNotice {
    std::string word;  // "REPLAY", "PAUSED", "END"
    // "0:12.3 / 1:00.0", "x2", then "LOOP", "3 bad", "12 lost" when there are any: each is
    // shown whole or not at all.
    std::vector<std::string> parts;
    std::string details;  // the same at length, for the tooltip
};
// `lost`: reports that did not reach the program's handlers (the library's queue or a reader
// that did not read); the file's own gaps are not among them. `loop`: --loop is on.
ReplayNotice DescribeReplay(const ReplayStatus& status, ReplayClock::TimePoint now,
                            std::uint64_t lost, bool loop = false);

// A time of the file as a user types it: "83.5" seconds, "1:23.5", "1:02:03.5"; none for
// anything else (a negative time, a field of 60 or more after the first).
std::optional<std::int64_t> ParseClockText(std::string_view text);

}  // namespace replay
