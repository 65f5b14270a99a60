// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_line.h"

#include <QCommandLineParser>

namespace {

const char* const kShortcuts =
    "\n"
    "In the window (also on its right-button menu):\n"
    "  Ctrl+R          start recording to a file, or stop it\n"
    "  Space           hold the traces and level bars, or let them run on\n"
    "  Ctrl+S          save a picture of the window (PNG)\n"
    "  Copy picture    (menu only) put that picture on the clipboard\n"
    "\n"
    "While held, over the plot bands:\n"
    "  wheel, drag     scroll back and forth through the history\n"
    "  Ctrl+wheel      zoom the time axis about the mouse\n"
    "  mouse           a line and the read-out of each channel there\n"
    "  click           fix a first line; the read-out adds the differences\n"
    "  Escape          clear the lines\n"
    "  Ctrl+0          back to the frozen sweep\n"
    "  Ctrl+Shift+S    save the reports on view as CSV\n"
    "\n"
    "A recording is a CSV file: comment lines starting with #, the header\n"
    "time_s,A,B,C,D,E,F,G,H and one row per input report of the board.\n";

// Options of QGuiApplication that take a value; QApplication removes them from argv itself.
const char* const kQtOptionsWithValue[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "display",
    "style",           "stylesheet",         "session"};
const char* const kQtFlags[] = {"reverse", "nograb", "dograb", "sync", "qmljsdebugger"};

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Live strip chart of the MIRVOK 18F2550 PELIDRON eight-channel board."));
    // Qt's own options are single-dash words (-platform offscreen).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and the window's shortcuts."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the program's version."));
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("Record every input report to FILE (CSV) until the window is closed."),
        QStringLiteral("FILE"));
    const QCommandLineOption overwrite(QStringLiteral("overwrite"),
                                       QStringLiteral("Let --record replace an existing FILE."));
    const QCommandLineOption history(
        QStringLiteral("history"),
        QStringLiteral("Keep the last MINUTES minutes of reports (at 1000 a second, about 1 MiB "
                       "a minute) to look back at while held; 0 keeps none. Default 10."),
        QStringLiteral("MINUTES"));
    parser.addOption(help);
    parser.addOption(history);
    parser.addOption(version);
    parser.addOption(record);
    parser.addOption(overwrite);
    for (const char* name : kQtOptionsWithValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : kQtFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    CommandLine result;
    // Without a QCoreApplication (none exists yet) Qt names the program <executable_name>.
    QString usage = parser.helpText() + QString::fromLatin1(kShortcuts);
    usage.replace(QStringLiteral("<executable_name>"), QStringLiteral("pelidron"));
    const QString name = QStringLiteral("pelidron");
    if (!parser.parse(arguments)) {
        result.action = CommandLine::Action::Fail;
        result.text =
            name + QStringLiteral(": ") + parser.errorText() + QStringLiteral("\n\n") + usage;
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.action = CommandLine::Action::Fail;
        result.text = name + QStringLiteral(": unexpected argument '") +
                      parser.positionalArguments().first() +
                      QStringLiteral("'; the program takes only options\n\n") + usage;
        return result;
    }
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::ShowText;
        result.text = usage;
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::ShowText;
        result.text =
            name + QStringLiteral(" ") + QStringLiteral(PELIDRON_VERSION) + QStringLiteral("\n");
        return result;
    }
    if (parser.values(record).size() > 1) {
        result.action = CommandLine::Action::Fail;
        result.text = name + QStringLiteral(": --record is given more than once\n\n") + usage;
        return result;
    }
    if (parser.isSet(overwrite) && !parser.isSet(record)) {
        result.action = CommandLine::Action::Fail;
        result.text = name + QStringLiteral(": --overwrite goes with --record FILE\n\n") + usage;
        return result;
    }
    if (parser.isSet(history)) {
        bool ok = false;
        const int minutes = parser.value(history).toInt(&ok);
        if (!ok || minutes < 0 || minutes > CommandLine::kMaxHistoryMinutes ||
            parser.values(history).size() > 1) {
            result.action = CommandLine::Action::Fail;
            result.text = name + QStringLiteral(
                                     ": --history takes one whole number of minutes "
                                     "from 0 to %1, not '%2'\n\n")
                                     .arg(CommandLine::kMaxHistoryMinutes)
                                     .arg(parser.values(history).join(QStringLiteral(" ")));
            result.text += usage;
            return result;
        }
        result.historyMinutes = minutes;
    }
    result.recordPath = parser.value(record);
    result.overwrite = parser.isSet(overwrite);
    if (parser.isSet(record) && result.recordPath.isEmpty()) {
        result.action = CommandLine::Action::Fail;
        result.text = name + QStringLiteral(": --record needs a file name\n\n") + usage;
    }
    return result;
}
