// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/trigger_option.h"

#include "language/language.h"

namespace app {

// Turns the values given to --trigger and --trigger-mode into one WindowTrigger, or into the text
// of the first usage error found. The checks run in order: a mode without a trigger, repeats, the
// trigger's own syntax, the mode's name, then the history. With neither option given it returns
// empty and leaves `out` as it was, so an empty result alone does not mean that a trigger was set.
QString ParseWindowTrigger(const QStringList& specs, const QStringList& modes, int historyMinutes,
                           std::optional<WindowTrigger>& out) {
    if (specs.isEmpty()) {
        if (modes.isEmpty()) return {};
        return language::Translate(
            "pelidron command line",
            "--trigger-mode goes with --trigger CHANNEL,EDGE,LEVEL[,HYSTERESIS]");
    }
    if (specs.size() > 1 || modes.size() > 1) {
        return language::Translate("pelidron command line", "--%1 is given more than once")
            .arg(specs.size() > 1 ? QStringLiteral("trigger") : QStringLiteral("trigger-mode"));
    }
    std::string why;
    const auto argument = trigger::ParseTriggerArgument(specs.front().toStdString(), &why);
    if (!argument) return QString::fromStdString(why);
    // The mode starts as Auto, the struct's default, and stays so without --trigger-mode. The
    // names compare case-sensitively: "Auto" ends in the error below.
    WindowTrigger trigger{*argument};
    if (!modes.isEmpty()) {
        const QString& mode = modes.front();
        if (mode == QLatin1String("auto")) {
            trigger.mode = trigger::Mode::Auto;
        } else if (mode == QLatin1String("normal")) {
            trigger.mode = trigger::Mode::Normal;
        } else if (mode == QLatin1String("single")) {
            trigger.mode = trigger::Mode::Single;
        } else {
            return language::Translate("pelidron command line",
                                       "--trigger-mode takes auto, normal or single, not '%1'")
                .arg(mode);
        }
    }
    // The part of a sweep before its crossing is drawn from the history.
    if (historyMinutes == 0) {
        return language::Translate(
            "pelidron command line",
            "--trigger needs a history to draw from: it goes without --history 0");
    }
    // Assigned only after the last check, so no error path leaves a half-read trigger behind.
    out = trigger;
    return {};
}

}  // namespace app
