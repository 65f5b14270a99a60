// SPDX-License-Identifier: GPL-3.0-or-later
// `pelidron --events FILE --trigger CHANNEL,EDGE,LEVEL[,HYSTERESIS]`, without a window: each
// crossing of a recording (trigger/trigger.h's rule, read from the file's start) as a line on
// standard output, its time in the file's seconds and its edge, e.g. `12.345678 rising`. The
// level and the hysteresis are in the channel's unit, by the file's calibration comment lines
// (as the sigrok export reads them), else 5 V / 255 per count; the hysteresis is 2 counts
// unless given.
// On the main thread, before and without Qt's application object. A failure (the file cannot
// be read, the level lies outside what the channel's 0 to 255 counts mean) is one line on
// standard error, status 2; the lines written before stay.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "trigger/trigger.h"

namespace trigger {

// What --trigger says, the level and hysteresis still in the channel's unit.
struct TriggerArgument {
    int channel = 0;
    Edge edge = Edge::Rising;
    double level = 0;
    std::optional<double> hysteresis;  // none: Settings::kDefaultHysteresis counts
};

// `A,rising,2.5` or `c,either,-1.5e-3,0.05`: none with `why` set to what is expected, for one
// line of the command line's error.
std::optional<TriggerArgument> ParseTriggerArgument(std::string_view text, std::string* why);

// The argument in counts for a channel whose value is gain x level + offset: the level where
// the value is the argument's, the hysteresis as many counts as its value, the edge the
// value's (ForGain). None, with `why` set, for a level outside 0 to 255 counts or a hysteresis
// of 255 counts or more (nothing arms).
std::optional<Settings> InCounts(const TriggerArgument& argument, double gain, double offset,
                                 const std::string& unit, std::string* why);

// Runs the listing; 0 when the whole file was read, else 2 (the reason on stderr).
int RunEventsCommand(const std::string& path, const TriggerArgument& argument);

}  // namespace trigger
