// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QtGlobal>
#include <cmath>

#include "language/language.h"
#include "measure/periodogram.h"
#include "replay/replay_text.h"

namespace app {

namespace {

const char* const kShortcuts = QT_TRANSLATE_NOOP(
    "pelidron command line",
    "\n"
    "In the window (also on its right-button menu):\n"
    "  Ctrl+R          start recording to a file, or stop it\n"
    "  Space           hold the traces and level bars, or let them run on\n"
    "  Ctrl+S          save a picture of the window (PNG)\n"
    "  Ctrl+T          the trigger's panel (Trigger…): source, edge, level, mode\n"
    "  Copy picture    (menu only) put that picture on the clipboard\n"
    "  Channels…       (menu only) each channel's gain, offset and unit\n"
    "  Export recording…\n"
    "                  (menu only) a recording to sigrok session files (PulseView)\n"
    "  Ctrl+M          Measurements…: each channel's figures and spectrum over a\n"
    "                  span (the last seconds, the two lines, the held view, all)\n"
    "  Watch a board…  (menu only) a board a logger publishes to an MQTT broker\n"
    "  Menu, Shift+F10 the menu itself; an entry's underlined letter chooses it\n"
    "\n"
    "While held, over the plot bands:\n"
    "  wheel, drag     scroll back and forth through the history\n"
    "  Ctrl+wheel      zoom the time axis about the mouse\n"
    "  mouse           a line and the read-out of each channel there\n"
    "  click           fix a first line; the read-out adds the differences\n"
    "  Shift+click     fix a second line; the two mark a stretch to measure\n"
    "  Escape          clear the lines\n"
    "  Ctrl+0          back to the frozen sweep\n"
    "  Ctrl+Left, Ctrl+Right, Ctrl+PgUp, Ctrl+PgDn\n"
    "                  back, on: a tenth of the band, a whole band\n"
    "  Ctrl++  Ctrl+-  zoom in, out about the line (Ctrl+= zooms in too)\n"
    "  Alt+Left, Alt+Right, Alt+PgUp, Alt+PgDn\n"
    "                  move the line a column, a tenth of the band\n"
    "  Return          fix a first line there; Shift+Return a second\n"
    "  Ctrl+Shift+S    save the reports on view as CSV\n"
    "  N  P            the next, the previous event: a crossing the trigger's\n"
    "                  settings describe (during a replay, not held: seek to it)\n"
    "\n"
    "Replay (Ctrl+O opens a recording; these keys while one plays):\n"
    "  Space           pause, or go on from the same report\n"
    "  ]  [            faster, slower (x1/4 to x16)\n"
    "  .  ,            one report on, one report back (while paused)\n"
    "  L  J            10 s on, 10 s back\n"
    "  0  E            back to the start, to the end\n"
    "  G               go to a time of the file (Go to…)\n"
    "\n"
    "A recording is a CSV file: comment lines starting with #, the header\n"
    "time_s,A,B,C,D,E,F,G,H and one row per input report of the board, in\n"
    "levels 0-255; its comment lines note each channel's calibration.\n"
    "--record - writes it to standard output.\n");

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
const char* const kQtFlags[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(language::Translate(
        "pelidron command line",
        "Live strip chart of the MIRVOK 18F2550 PELIDRON eight-channel board."));
    // Qt's own options are single-dash words (-platform offscreen).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(
        {QStringLiteral("h"), QStringLiteral("help")},
        language::Translate("pelidron command line", "Show this help and the window's shortcuts."));
    const QCommandLineOption version(
        QStringLiteral("version"),
        language::Translate("pelidron command line", "Show the program's version."));
    const QCommandLineOption record(
        QStringLiteral("record"),
        language::Translate("pelidron command line",
                            "Record every input report to FILE (CSV) until the window is closed; "
                            "- is standard output."),
        language::Translate("pelidron command line", "FILE"));
    const QCommandLineOption overwrite(
        QStringLiteral("overwrite"),
        language::Translate("pelidron command line",
                            "Let --record replace an existing FILE, or --export-sr its "
                            "session files."));
    const QCommandLineOption history(
        QStringLiteral("history"),
        language::Translate(
            "pelidron command line",
            "Keep the last MINUTES minutes of reports (at 1000 a second, about 1 MiB "
            "a minute) to look back at while held; 0 keeps none. Default 10."),
        language::Translate("pelidron command line", "MINUTES"));
    const QCommandLineOption replayOption(
        QStringLiteral("replay"),
        language::Translate(
            "pelidron command line",
            "Play the recording FILE in the window at its own pace, in place of the "
            "boards."),
        language::Translate("pelidron command line", "FILE"));
    const QCommandLineOption view(
        QStringLiteral("view"),
        language::Translate(
            "pelidron command line",
            "Look at the recording FILE whole in the held view (and follow it as it grows)."),
        language::Translate("pelidron command line", "FILE"));
    const QCommandLineOption loop(
        QStringLiteral("loop"),
        language::Translate("pelidron command line",
                            "Start --replay again from the top at its end."));
    const QCommandLineOption speed(
        QStringLiteral("speed"),
        language::Translate("pelidron command line",
                            "Play --replay at speed X: 1/4, 1/2, 1, 2, 4, 8 or 16. Default 1."),
        language::Translate("pelidron command line", "X"));
    const QCommandLineOption exportSr(
        QStringLiteral("export-sr"),
        language::Translate(
            "pelidron command line",
            "Write the recording IN (CSV) as sigrok session files for PulseView, "
            "without a window: --export-sr IN OUT.sr gives OUT.sr, OUT-2.sr, ... one "
            "per stretch between re-plugs and gaps."),
        language::Translate("pelidron command line", "IN"));
    const QCommandLineOption rate(
        QStringLiteral("rate"),
        language::Translate("pelidron command line",
                            "With --export-sr: the sample rate in whole hertz (default: the "
                            "recording's median report rate)."),
        language::Translate("pelidron command line", "HZ"));
    const QCommandLineOption allowLarge(
        QStringLiteral("allow-large"),
        language::Translate(
            "pelidron command line",
            "With --export-sr: write past 2^32 samples (128 GiB before compression), "
            "which it otherwise refuses."));
    const QCommandLineOption events(
        QStringLiteral("events"),
        language::Translate("pelidron command line",
                            "List each crossing of --trigger in the recording FILE, without a "
                            "window: one line each, its time in the file (s) and its edge."),
        language::Translate("pelidron command line", "FILE"));
    const QCommandLineOption triggerOption(
        QStringLiteral("trigger"),
        language::Translate(
            "pelidron command line",
            "CHANNEL,EDGE,LEVEL[,HYSTERESIS]: the channel A to H, the edge (rising, "
            "falling or either, the value's), the level and the hysteresis (default "
            "2 counts) in the channel's unit, e.g. A,rising,2.5. With --events by the "
            "file's calibration; else the window's trigger, on from the start."),
        language::Translate("pelidron command line", "SPEC"));
    const QCommandLineOption triggerMode(
        QStringLiteral("trigger-mode"),
        language::Translate("pelidron command line",
                            "With --trigger in the window: auto (the default), normal or single."),
        language::Translate("pelidron command line", "MODE"));
    const QCommandLineOption measure(
        QStringLiteral("measure"),
        language::Translate("pelidron command line",
                            "Print each channel's statistics over the recording FILE (CSV: last, "
                            "minimum, maximum, mean, RMS, AC RMS, peak-to-peak, frequency, duty "
                            "cycle), without a window."),
        language::Translate("pelidron command line", "FILE"));
    const QCommandLineOption from(
        QStringLiteral("from"),
        language::Translate(
            "pelidron command line",
            "With --measure or --export-sr: only the rows from S seconds on (the file's "
            "time_s)."),
        language::Translate("pelidron command line", "S"));
    const QCommandLineOption to(
        QStringLiteral("to"),
        language::Translate(
            "pelidron command line",
            "With --measure or --export-sr: only the rows up to S seconds (the file's "
            "time_s)."),
        language::Translate("pelidron command line", "S"));
    const QCommandLineOption watchOption(
        QStringLiteral("watch"),
        language::Translate("pelidron command line",
                            "Show the board a logger publishes to an MQTT broker, in place of the "
                            "boards: mqtt://HOST[:PORT]/PREFIX/MACHINE/BOARD, or only the PREFIX "
                            "when one board is online there (mqtts:// for TLS)."),
        language::Translate("pelidron command line", "URL"));
    const QCommandLineOption mqttCa(
        QStringLiteral("mqtt-ca"),
        language::Translate("pelidron command line",
                            "With mqtts://: the CA certificates FILE (default: the system's)."),
        language::Translate("pelidron command line", "FILE"));
    const QCommandLineOption mqttCert(
        QStringLiteral("mqtt-cert"),
        language::Translate("pelidron command line",
                            "With mqtts://: this client's certificate FILE (with --mqtt-key)."),
        language::Translate("pelidron command line", "FILE"));
    const QCommandLineOption mqttKey(
        QStringLiteral("mqtt-key"),
        language::Translate("pelidron command line", "With mqtts://: the client's key FILE."),
        language::Translate("pelidron command line", "FILE"));
    const QCommandLineOption mqttCredentials(
        QStringLiteral("mqtt-credentials"),
        language::Translate("pelidron command line",
                            "The broker's user name and password, from FILE (never the command "
                            "line)."),
        language::Translate("pelidron command line", "FILE"));
    const QCommandLineOption plainMqtt(
        QStringLiteral("plain-mqtt"),
        language::Translate("pelidron command line",
                            "Let mqtt:// (unencrypted) reach a broker on another machine."));
    const QCommandLineOption lang(
        QStringLiteral("lang"),
        language::Translate("pelidron command line",
                            "The language of the window and its messages: tr (Turkish) or en "
                            "(English); by default the setting, else the locale's."),
        language::Translate("pelidron command line", "LANGUAGE"));
    parser.addOption(lang);
    parser.addOption(exportSr);
    parser.addOption(rate);
    parser.addOption(allowLarge);
    parser.addOption(events);
    parser.addOption(triggerOption);
    parser.addOption(triggerMode);
    const QCommandLineOption spectrum(
        QStringLiteral("spectrum"),
        language::Translate("pelidron command line",
                            "With --measure: also each channel's five highest peaks of its N-point "
                            "spectrum (N a power of two from 64 to 65536; Hann, in dBV)."),
        language::Translate("pelidron command line", "N"));
    parser.addOption(measure);
    parser.addOption(from);
    parser.addOption(to);
    parser.addOption(spectrum);
    parser.addOption(help);
    parser.addOption(history);
    parser.addOption(replayOption);
    parser.addOption(view);
    parser.addOption(loop);
    parser.addOption(speed);
    parser.addOption(version);
    parser.addOption(record);
    parser.addOption(overwrite);
    for (const QCommandLineOption* option :
         {&watchOption, &mqttCa, &mqttCert, &mqttKey, &mqttCredentials, &plainMqtt}) {
        parser.addOption(*option);
    }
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
    QString usage = language::ParserText(parser.helpText()) +
                    language::Translate("pelidron command line", kShortcuts);
    usage.replace(QStringLiteral("<executable_name>"), QStringLiteral("pelidron"));
    const QString name = QStringLiteral("pelidron");
    // A usage error is one line (the 60 lines of help would push the reason off the screen).
    auto fail = [&](QString why) {
        if (why.endsWith(QLatin1Char('.'))) why.chop(1);  // Qt's own texts end in a full stop
        result.action = CommandLine::Action::Fail;
        result.text =
            name + QStringLiteral(": ") +
            language::Translate("pelidron command line", "%1 (see pelidron --help)").arg(why) +
            QLatin1Char('\n');
        return result;
    };
    if (!parser.parse(arguments)) return fail(language::ParserText(parser.errorText()));
    // --export-sr IN OUT: OUT is the one argument that is not an option.
    const bool exporting = parser.isSet(exportSr);
    if (parser.positionalArguments().size() > (exporting ? 1 : 0)) {
        return fail(language::Translate("pelidron command line",
                                        "unexpected argument '%1'; the program takes only options")
                        .arg(parser.positionalArguments().constLast()));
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
        return fail(language::Translate("pelidron command line", "--%1 is given more than once")
                        .arg(QStringLiteral("record")));
    }
    // --from S --to S, with --measure or --export-sr: the stretch's ends in the file's
    // microseconds. Empty when both are good, else the line that says why not.
    const auto readTimes = [&]() -> QString {
        for (const QCommandLineOption* option : {&from, &to}) {
            if (parser.values(*option).size() > 1) {
                return language::Translate("pelidron command line", "--%1 is given more than once")
                    .arg(option->names().first());
            }
            if (!parser.isSet(*option)) continue;
            bool ok = false;
            const double seconds = parser.value(*option).toDouble(&ok);
            // A recording's times lie within 10^9 s of 0 (recording/recording_reader.h).
            if (!ok || !(std::abs(seconds) <= 1e9)) {
                return language::Translate("pelidron command line",
                                           "--%1 takes a time in seconds from -1e9 to 1e9, "
                                           "not '%2'")
                    .arg(option->names().first(), parser.value(*option));
            }
            (option == &from ? result.measureFromMicros : result.measureToMicros) =
                std::llround(seconds * 1e6);
        }
        if (result.measureFromMicros && result.measureToMicros &&
            *result.measureFromMicros > *result.measureToMicros) {
            return language::Translate("pelidron command line", "--from %1 is later than --to %2")
                .arg(parser.value(from), parser.value(to));
        }
        return {};
    };
    if (parser.isSet(measure) || parser.isSet(spectrum) ||
        (!exporting && (parser.isSet(from) || parser.isSet(to)))) {
        if (!parser.isSet(measure)) {
            return fail(language::Translate("pelidron command line",
                                            "%1 goes with --measure FILE or --export-sr IN OUT.sr")
                            .arg(parser.isSet(from) ? QStringLiteral("--from")
                                 : parser.isSet(to) ? QStringLiteral("--to")
                                                    : QStringLiteral("--spectrum")));
        }
        if (exporting || parser.isSet(rate) || parser.isSet(allowLarge) || parser.isSet(events) ||
            parser.isSet(triggerOption) || parser.isSet(record) || parser.isSet(replayOption) ||
            parser.isSet(loop) || parser.isSet(speed) || parser.isSet(history) ||
            parser.isSet(overwrite)) {
            return fail(language::Translate(
                "pelidron command line",
                "--measure opens no window and writes no file: it goes with --from, --to and "
                "--spectrum only"));
        }
        for (const QCommandLineOption* option : {&measure, &spectrum}) {
            if (parser.values(*option).size() > 1) {
                return fail(
                    language::Translate("pelidron command line", "--%1 is given more than once")
                        .arg(option->names().first()));
            }
        }
        result.measureInput = parser.value(measure);
        if (result.measureInput.isEmpty()) {
            return fail(language::Translate("pelidron command line",
                                            "--measure needs a recording: --measure FILE.csv"));
        }
        if (const QString why = readTimes(); !why.isEmpty()) return fail(why);
        if (parser.isSet(spectrum)) {
            bool ok = false;
            const qulonglong points = parser.value(spectrum).toULongLong(&ok);
            const std::string problem = measure::PointsProblem(ok ? points : 0);
            if (!ok || !problem.empty()) {
                return fail(language::Translate("pelidron command line",
                                                "--spectrum N: N must be a power of two from 64 "
                                                "to 65536, not '%1'")
                                .arg(parser.value(spectrum)));
            }
            result.measureSpectrumPoints = points;
        }
        result.action = CommandLine::Action::Measure;
        return result;
    }
    if (exporting || parser.isSet(rate) || parser.isSet(allowLarge)) {
        if (!exporting) {
            return fail(
                language::Translate("pelidron command line", "%1 goes with --export-sr IN OUT.sr")
                    .arg(parser.isSet(rate) ? QStringLiteral("--rate")
                                            : QStringLiteral("--allow-large")));
        }
        if (parser.isSet(record) || parser.isSet(replayOption) || parser.isSet(loop) ||
            parser.isSet(speed) || parser.isSet(history)) {
            return fail(language::Translate(
                "pelidron command line",
                "--export-sr opens no window: it goes without --record, --replay, "
                "--loop, --speed and --history"));
        }
        if (parser.isSet(triggerOption) || parser.isSet(triggerMode)) {
            return fail(language::Translate(
                "pelidron command line", "--export-sr opens no window: it goes without --trigger"));
        }
        if (parser.values(exportSr).size() > 1 || parser.values(rate).size() > 1) {
            return fail(language::Translate("pelidron command line", "--%1 is given more than once")
                            .arg(parser.values(exportSr).size() > 1 ? QStringLiteral("export-sr")
                                                                    : QStringLiteral("rate")));
        }
        result.exportInput = parser.value(exportSr);
        result.exportOutput = parser.positionalArguments().value(0);
        if (result.exportInput.isEmpty() || result.exportOutput.isEmpty()) {
            return fail(language::Translate("pelidron command line",
                                            "--export-sr needs the recording and the session file: "
                                            "--export-sr IN.csv OUT.sr"));
        }
        if (parser.isSet(rate)) {
            bool ok = false;
            result.exportRate = parser.value(rate).toUInt(&ok);
            if (!ok || result.exportRate < 1 || result.exportRate > CommandLine::kMaxExportRate) {
                return fail(
                    language::Translate("pelidron command line",
                                        "--rate takes a whole number of hertz from 1 to %1, "
                                        "not '%2'")
                        .arg(CommandLine::kMaxExportRate)
                        .arg(parser.value(rate)));
            }
        }
        if (const QString why = readTimes(); !why.isEmpty()) return fail(why);
        result.overwrite = parser.isSet(overwrite);
        result.exportAllowLarge = parser.isSet(allowLarge);
        result.action = CommandLine::Action::Export;
        return result;
    }
    if (parser.isSet(events)) {
        if (!parser.isSet(triggerOption)) {
            return fail(language::Translate("pelidron command line",
                                            "--events FILE goes with --trigger "
                                            "CHANNEL,EDGE,LEVEL[,HYSTERESIS], e.g. A,rising,2.5"));
        }
        if (parser.isSet(record) || parser.isSet(replayOption) || parser.isSet(loop) ||
            parser.isSet(speed) || parser.isSet(history) || parser.isSet(overwrite) ||
            parser.isSet(triggerMode)) {
            return fail(
                language::Translate("pelidron command line",
                                    "--events opens no window: it goes without --record, --replay, "
                                    "--loop, --speed, --history, --overwrite and --trigger-mode"));
        }
        if (parser.values(events).size() > 1 || parser.values(triggerOption).size() > 1) {
            return fail(language::Translate("pelidron command line", "--%1 is given more than once")
                            .arg(parser.values(events).size() > 1 ? QStringLiteral("events")
                                                                  : QStringLiteral("trigger")));
        }
        result.eventsInput = parser.value(events);
        if (result.eventsInput.isEmpty())
            return fail(language::Translate("pelidron command line", "--events needs a file name"));
        std::string why;
        const auto argument =
            trigger::ParseTriggerArgument(parser.value(triggerOption).toStdString(), &why);
        if (!argument) return fail(QString::fromStdString(why));
        result.eventsTrigger = *argument;
        result.action = CommandLine::Action::Events;
        return result;
    }
    if (parser.isSet(overwrite) && !parser.isSet(record)) {
        return fail(language::Translate("pelidron command line",
                                        "--overwrite goes with --record FILE or --export-sr"));
    }
    if (parser.isSet(history)) {
        bool ok = false;
        const int minutes = parser.value(history).toInt(&ok);
        if (!ok || minutes < 0 || minutes > CommandLine::kMaxHistoryMinutes ||
            parser.values(history).size() > 1) {
            return fail(language::Translate(
                            "pelidron command line",
                            "--history takes one whole number of minutes from 0 to %1, not '%2'")
                            .arg(CommandLine::kMaxHistoryMinutes)
                            .arg(parser.values(history).join(QStringLiteral(" "))));
        }
        result.historyMinutes = minutes;
    }
    if (parser.values(replayOption).size() > 1) {
        return fail(language::Translate("pelidron command line", "--%1 is given more than once")
                        .arg(QStringLiteral("replay")));
    }
    for (const QCommandLineOption* option : {&loop, &speed}) {
        if (parser.isSet(*option) && !parser.isSet(replayOption)) {
            return fail(language::Translate("pelidron command line", "--%1 goes with --replay FILE")
                            .arg(option->names().first()));
        }
    }
    if (parser.isSet(speed)) {
        const auto exponent = replay::ParseSpeed(parser.value(speed).toStdString());
        if (!exponent || parser.values(speed).size() > 1) {
            return fail(
                language::Translate("pelidron command line",
                                    "--speed takes one of 1/4, 1/2, 1, 2, 4, 8, 16, not '%1'")
                    .arg(parser.values(speed).join(QStringLiteral(" "))));
        }
        result.speedExponent = *exponent;
    }
    const QStringList specs = parser.values(triggerOption), modes = parser.values(triggerMode);
    const QString why =
        ParseWindowTrigger(specs, modes, result.historyMinutes, result.windowTrigger);
    if (!why.isEmpty()) return fail(why);
    result.replayPath = parser.value(replayOption);
    result.viewPath = parser.value(view);
    if (parser.isSet(view) && (result.viewPath.isEmpty() || parser.values(view).size() > 1)) {
        return fail(
            language::Translate("pelidron command line", "--view takes one recording's file name"));
    }
    result.loop = parser.isSet(loop);
    for (const QCommandLineOption* option :
         {&watchOption, &mqttCa, &mqttCert, &mqttKey, &mqttCredentials}) {
        if (parser.values(*option).size() > 1) {
            return fail(language::Translate("pelidron command line", "--%1 is given more than once")
                            .arg(option->names().first()));
        }
    }
    if (parser.isSet(watchOption) && parser.isSet(replayOption)) {
        return fail(
            language::Translate("pelidron command line",
                                "--watch and --replay each take the window's board: give one"));
    }
    result.watchUrl = parser.value(watchOption);
    if (parser.isSet(watchOption) && result.watchUrl.isEmpty()) {
        return fail(
            language::Translate("pelidron command line",
                                "--watch needs a URL: mqtt://HOST[:PORT]/PREFIX[/MACHINE/BOARD]"));
    }
    if (parser.isSet(mqttCert) != parser.isSet(mqttKey)) {
        return fail(
            language::Translate("pelidron command line", "--mqtt-cert and --mqtt-key go together"));
    }
    result.mqttCa = parser.value(mqttCa);
    result.mqttCert = parser.value(mqttCert);
    result.mqttKey = parser.value(mqttKey);
    result.mqttCredentials = parser.value(mqttCredentials);
    result.plainMqtt = parser.isSet(plainMqtt);
    if (parser.isSet(replayOption) && result.replayPath.isEmpty()) {
        return fail(language::Translate("pelidron command line", "--replay needs a file name"));
    }
    result.recordPath = parser.value(record);
    result.overwrite = parser.isSet(overwrite);
    if (parser.isSet(record) && result.recordPath.isEmpty()) {
        return fail(language::Translate("pelidron command line", "--record needs a file name"));
    }
    return result;
}

}  // namespace app
