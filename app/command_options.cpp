// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_options.h"

namespace app {

namespace {

// Options that QApplication takes from argv itself (as Qt 6.4 on X11 does), with a value; the
// X11 ones (-display, -geometry, -title, -name, -icon, -visual) come from X programs of old.
const char* const kQtOptionsWithValue[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qwindowgeometry",
                                           "qwindowicon",
                                           "qwindowtitle",
                                           "display",
                                           "geometry",
                                           "title",
                                           "name",
                                           "icon",
                                           "visual",
                                           "style",
                                           "stylesheet",
                                           "session",
                                           "qmljsdebugger"};
// These take no value, so the argument after one is parsed on its own. The table a name stands in
// matters: with "-platform xcb", platform must be in the table above, or xcb would be left over as
// a positional argument.
const char* const kQtFlags[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

}  // namespace

// The program's options go in first, Qt's after them. A name may stand in one group only:
// addOption refuses an option with a name already taken, so on a clash the program's own would
// stay and Qt's would be dropped.
void AddCommandOptions(QCommandLineParser& parser, const CommandOptions& options) {
    // This list, not the order of the members in CommandOptions, sets the order of the help. A new
    // member is unknown to the parser until its address is added here. The list holds pointers, so
    // the options are not copied to build it.
    for (const QCommandLineOption* option : {&options.lang,
                                             &options.exportSr,
                                             &options.rate,
                                             &options.allowLarge,
                                             &options.events,
                                             &options.triggerOption,
                                             &options.triggerMode,
                                             &options.measure,
                                             &options.from,
                                             &options.to,
                                             &options.spectrum,
                                             &options.help,
                                             &options.history,
                                             &options.replayOption,
                                             &options.view,
                                             &options.loop,
                                             &options.speed,
                                             &options.version,
                                             &options.record,
                                             &options.overwrite,
                                             &options.watchOption,
                                             &options.mqttCa,
                                             &options.mqttCert,
                                             &options.mqttKey,
                                             &options.mqttCredentials,
                                             &options.plainMqtt}) {
        // The parser stores its own copy, so `options` need not outlive it.
        parser.addOption(*option);
    }
    for (const char* name : kQtOptionsWithValue) {
        // The value name is what makes the option take an argument; its text and the empty
        // description are not shown, as the option is hidden.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : kQtFlags) {
        // Without a value name this is a plain switch, and a value given with "=" is a parse
        // error.
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

}  // namespace app
