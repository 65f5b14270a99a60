// SPDX-License-Identifier: GPL-3.0-or-later
// `--trigger CHANNEL,EDGE,LEVEL[,HYSTERESIS]` without --events, and `--trigger-mode MODE`: the
// window's trigger on from the start, as if set in its panel (the level in the channel's unit,
// by the window's calibration, which is read only once the window is made; main checks it
// then). On the main thread, in the command line's parsing; a bad value is a result (the text
// of the usage error), not an error.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "trigger/events_command.h"

namespace app {

struct WindowTrigger {
    trigger::TriggerArgument argument;
    trigger::Mode mode = trigger::Mode::Auto;
};

// `specs` and `modes`: every value given to --trigger and to --trigger-mode (an empty `specs`
// with modes is the error "--trigger-mode goes with --trigger"), `historyMinutes` the history
// the window keeps (none: the trigger cannot be on). Empty with `out` set, or the usage error's
// text with `out` left alone.
QString ParseWindowTrigger(const QStringList& specs, const QStringList& modes, int historyMinutes,
                           std::optional<WindowTrigger>& out);

}  // namespace app
