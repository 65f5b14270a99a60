// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QtGlobal>
#include <cmath>

#include "app/command_options.h"
#include "language/language.h"
#include "measure/periodogram.h"
#include "replay/replay_text.h"

namespace app {

namespace {

// The macro only marks the text for translation and leaves it as it is; ParseCommandLine
// translates it at run time. The context string here must stay the same as the one given to
// Translate there, or the lookup finds no translation.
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

}  // namespace

// Works through the modes in a fixed order: help, version, measure, export, events, and last the
// window. Each mode before the window returns from its own block, so a check further down applies
// only to the modes that get that far. The first problem found ends the parse through `fail`, so
// one run reports one reason.
CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(language::Translate(
        "pelidron command line",
        "Live strip chart of the MIRVOK 18F2550 PELIDRON eight-channel board."));
    // Qt's own options are single-dash words (-platform offscreen).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The same option objects are registered with the parser and then used for every isSet and
    // value query below, so they have to live as long as the function does.
    const CommandOptions options;
    AddCommandOptions(parser, options);

    CommandLine result;
    // Without a QCoreApplication (none exists yet) Qt names the program <executable_name>.
    QString usage = language::ParserText(parser.helpText()) +
                    language::Translate("pelidron command line", kShortcuts);
    usage.replace(QStringLiteral("<executable_name>"), QStringLiteral("pelidron"));
    const QString name = QStringLiteral("pelidron");
    // A usage error is one line (the 60 lines of help would push the reason off the screen).
    auto fail = [&](QString why) {
        if (why.endsWith(QLatin1Char('.'))) why.chop(1);  // Qt's own texts end in a full stop
        // `result` is captured by reference and returned as a copy, so fields filled before the
        // failure keep their values. A caller has to look at the action before it uses any of
        // them.
        result.action = CommandLine::Action::Fail;
        result.text =
            name + QStringLiteral(": ") +
            language::Translate("pelidron command line", "%1 (see pelidron --help)").arg(why) +
            QLatin1Char('\n');
        return result;
    };
    // parse() hands an error back, where QCommandLineParser::process() would print it and end the
    // program itself. An unknown option therefore fails here even when --help stands beside it.
    if (!parser.parse(arguments)) return fail(language::ParserText(parser.errorText()));
    // --export-sr IN OUT: OUT is the one argument that is not an option.
    const bool exporting = parser.isSet(options.exportSr);
    // With --export-sr one positional argument is allowed, otherwise none. `--export-sr a.csv b.sr
    // c` has two, b.sr and c, and the message names the last one, c.
    if (parser.positionalArguments().size() > (exporting ? 1 : 0)) {
        return fail(language::Translate("pelidron command line",
                                        "unexpected argument '%1'; the program takes only options")
                        .arg(parser.positionalArguments().constLast()));
    }
    // Help and version are answered before the checks on combinations, so `--version --loop`
    // prints the version although --loop without --replay is refused further down. Help wins when
    // both are given.
    if (parser.isSet(options.help)) {
        result.action = CommandLine::Action::ShowText;
        result.text = usage;
        return result;
    }
    if (parser.isSet(options.version)) {
        result.action = CommandLine::Action::ShowText;
        result.text =
            name + QStringLiteral(" ") + QStringLiteral(PELIDRON_VERSION) + QStringLiteral("\n");
        return result;
    }
    // Checked ahead of the modes because parser.value() returns only the last of several values,
    // and an earlier file name would be dropped without a word.
    if (parser.values(options.record).size() > 1) {
        return fail(language::Translate("pelidron command line", "--%1 is given more than once")
                        .arg(QStringLiteral("record")));
    }
    // --from S --to S, with --measure or --export-sr: the stretch's ends in the file's
    // microseconds. Empty when both are good, else the line that says why not.
    const auto readTimes = [&]() -> QString {
        // Stores each time as it goes, so a bad --to leaves the --from already stored; the callers
        // turn the returned text into a failure. An option that was not given is skipped and its
        // end stays unset, which is different from an end at 0.
        for (const QCommandLineOption* option : {&options.from, &options.to}) {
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
            (option == &options.from ? result.measureFromMicros : result.measureToMicros) =
                std::llround(seconds * 1e6);
        }
        // Compares the rounded microseconds, and only when both ends were given. Equal ends pass:
        // `--from 2 --to 2` is accepted here, `--from 3 --to 2` is not.
        if (result.measureFromMicros && result.measureToMicros &&
            *result.measureFromMicros > *result.measureToMicros) {
            return language::Translate("pelidron command line", "--from %1 is later than --to %2")
                .arg(parser.value(options.from), parser.value(options.to));
        }
        return {};
    };
    // Entered for --spectrum, --from or --to without --measure as well, so that a stray one gets a
    // message instead of being ignored. With --export-sr the two times belong to the export and do
    // not lead here by themselves.
    if (parser.isSet(options.measure) || parser.isSet(options.spectrum) ||
        (!exporting && (parser.isSet(options.from) || parser.isSet(options.to)))) {
        if (!parser.isSet(options.measure)) {
            return fail(language::Translate("pelidron command line",
                                            "%1 goes with --measure FILE or --export-sr IN OUT.sr")
                            .arg(parser.isSet(options.from) ? QStringLiteral("--from")
                                 : parser.isSet(options.to) ? QStringLiteral("--to")
                                                            : QStringLiteral("--spectrum")));
        }
        // --export-sr has its own block below, but --measure given with it arrives here first, so
        // the clash between the two has to be caught at this point.
        if (exporting || parser.isSet(options.rate) || parser.isSet(options.allowLarge) ||
            parser.isSet(options.events) || parser.isSet(options.triggerOption) ||
            parser.isSet(options.record) || parser.isSet(options.replayOption) ||
            parser.isSet(options.loop) || parser.isSet(options.speed) ||
            parser.isSet(options.history) || parser.isSet(options.overwrite)) {
            return fail(language::Translate(
                "pelidron command line",
                "--measure opens no window and writes no file: it goes with --from, --to and "
                "--spectrum only"));
        }
        // Covers only --measure and --spectrum; a repeated --from or --to is found by readTimes.
        for (const QCommandLineOption* option : {&options.measure, &options.spectrum}) {
            if (parser.values(*option).size() > 1) {
                return fail(
                    language::Translate("pelidron command line", "--%1 is given more than once")
                        .arg(option->names().first()));
            }
        }
        result.measureInput = parser.value(options.measure);
        // An option can be set and still have an empty value, as in `--measure=`, so isSet alone
        // does not prove that there is a file name.
        if (result.measureInput.isEmpty()) {
            return fail(language::Translate("pelidron command line",
                                            "--measure needs a recording: --measure FILE.csv"));
        }
        if (const QString why = readTimes(); !why.isEmpty()) return fail(why);
        if (parser.isSet(options.spectrum)) {
            bool ok = false;
            const qulonglong points = parser.value(options.spectrum).toULongLong(&ok);
            // Text that is no number goes in as 0, but `ok` is tested as well, so the refusal does
            // not depend on the answer for 0. The returned reason is only tested for being empty;
            // the user gets the translated message below.
            const std::string problem = measure::PointsProblem(ok ? points : 0);
            if (!ok || !problem.empty()) {
                return fail(language::Translate("pelidron command line",
                                                "--spectrum N: N must be a power of two from 64 "
                                                "to 65536, not '%1'")
                                .arg(parser.value(options.spectrum)));
            }
            result.measureSpectrumPoints = points;
        }
        result.action = CommandLine::Action::Measure;
        return result;
    }
    // --rate and --allow-large open this block without --export-sr too, only to be refused with
    // the name of the option they need. When both are stray, --rate is the one named.
    if (exporting || parser.isSet(options.rate) || parser.isSet(options.allowLarge)) {
        if (!exporting) {
            return fail(
                language::Translate("pelidron command line", "%1 goes with --export-sr IN OUT.sr")
                    .arg(parser.isSet(options.rate) ? QStringLiteral("--rate")
                                                    : QStringLiteral("--allow-large")));
        }
        if (parser.isSet(options.record) || parser.isSet(options.replayOption) ||
            parser.isSet(options.loop) || parser.isSet(options.speed) ||
            parser.isSet(options.history)) {
            return fail(language::Translate(
                "pelidron command line",
                "--export-sr opens no window: it goes without --record, --replay, "
                "--loop, --speed and --history"));
        }
        // --trigger-mode is refused here as well as --trigger, so neither is dropped silently when
        // an export is asked for.
        if (parser.isSet(options.triggerOption) || parser.isSet(options.triggerMode)) {
            return fail(language::Translate(
                "pelidron command line", "--export-sr opens no window: it goes without --trigger"));
        }
        // One test covers two options, so the message has to work out which was repeated;
        // export-sr is named when both were.
        if (parser.values(options.exportSr).size() > 1 || parser.values(options.rate).size() > 1) {
            return fail(language::Translate("pelidron command line", "--%1 is given more than once")
                            .arg(parser.values(options.exportSr).size() > 1
                                     ? QStringLiteral("export-sr")
                                     : QStringLiteral("rate")));
        }
        // The two file names come by different routes: in `--export-sr in.csv out.sr` the option
        // takes in.csv as its value and out.sr is left over as the positional argument. value(0)
        // gives an empty string when there is none, so a missing output reaches the check below
        // instead of an index out of range.
        result.exportInput = parser.value(options.exportSr);
        result.exportOutput = parser.positionalArguments().value(0);
        if (result.exportInput.isEmpty() || result.exportOutput.isEmpty()) {
            return fail(language::Translate("pelidron command line",
                                            "--export-sr needs the recording and the session file: "
                                            "--export-sr IN.csv OUT.sr"));
        }
        // Without --rate, exportRate keeps the value CommandLine starts with.
        if (parser.isSet(options.rate)) {
            bool ok = false;
            result.exportRate = parser.value(options.rate).toUInt(&ok);
            // toUInt fails on a sign of minus, a fraction or an overflow, so "-5" and "2.5" are
            // caught by `ok`. "0" converts well and needs the lower bound.
            if (!ok || result.exportRate < 1 || result.exportRate > CommandLine::kMaxExportRate) {
                return fail(
                    language::Translate("pelidron command line",
                                        "--rate takes a whole number of hertz from 1 to %1, "
                                        "not '%2'")
                        .arg(CommandLine::kMaxExportRate)
                        .arg(parser.value(options.rate)));
            }
        }
        // The export shares measureFromMicros and measureToMicros with --measure; despite their
        // names they hold its stretch too.
        if (const QString why = readTimes(); !why.isEmpty()) return fail(why);
        result.overwrite = parser.isSet(options.overwrite);
        result.exportAllowLarge = parser.isSet(options.allowLarge);
        result.action = CommandLine::Action::Export;
        return result;
    }
    // Events are looked for in a file without a window, so --trigger is required here and goes
    // into eventsTrigger. The window's own reading of --trigger, further down, is not reached from
    // this block.
    if (parser.isSet(options.events)) {
        if (!parser.isSet(options.triggerOption)) {
            return fail(language::Translate("pelidron command line",
                                            "--events FILE goes with --trigger "
                                            "CHANNEL,EDGE,LEVEL[,HYSTERESIS], e.g. A,rising,2.5"));
        }
        if (parser.isSet(options.record) || parser.isSet(options.replayOption) ||
            parser.isSet(options.loop) || parser.isSet(options.speed) ||
            parser.isSet(options.history) || parser.isSet(options.overwrite) ||
            parser.isSet(options.triggerMode)) {
            return fail(
                language::Translate("pelidron command line",
                                    "--events opens no window: it goes without --record, --replay, "
                                    "--loop, --speed, --history, --overwrite and --trigger-mode"));
        }
        if (parser.values(options.events).size() > 1 ||
            parser.values(options.triggerOption).size() > 1) {
            return fail(language::Translate("pelidron command line", "--%1 is given more than once")
                            .arg(parser.values(options.events).size() > 1
                                     ? QStringLiteral("events")
                                     : QStringLiteral("trigger")));
        }
        result.eventsInput = parser.value(options.events);
        if (result.eventsInput.isEmpty())
            return fail(language::Translate("pelidron command line", "--events needs a file name"));
        std::string why;
        const auto argument =
            trigger::ParseTriggerArgument(parser.value(options.triggerOption).toStdString(), &why);
        // The parser's reason is passed on as it stands; `fail` puts the program name before it
        // and the hint about --help after it.
        if (!argument) return fail(QString::fromStdString(why));
        result.eventsTrigger = *argument;
        result.action = CommandLine::Action::Events;
        return result;
    }
    // An export has returned by now, and the measure and events blocks refuse --overwrite, so
    // --record is the only option left that can go with it.
    if (parser.isSet(options.overwrite) && !parser.isSet(options.record)) {
        return fail(language::Translate("pelidron command line",
                                        "--overwrite goes with --record FILE or --export-sr"));
    }
    if (parser.isSet(options.history)) {
        bool ok = false;
        const int minutes = parser.value(options.history).toInt(&ok);
        // value() would give only the last of several, so the count is checked too, and the
        // message joins them all: `--history 5 --history 10` is reported as '5 10'. 0 is a valid
        // number of minutes.
        if (!ok || minutes < 0 || minutes > CommandLine::kMaxHistoryMinutes ||
            parser.values(options.history).size() > 1) {
            return fail(language::Translate(
                            "pelidron command line",
                            "--history takes one whole number of minutes from 0 to %1, not '%2'")
                            .arg(CommandLine::kMaxHistoryMinutes)
                            .arg(parser.values(options.history).join(QStringLiteral(" "))));
        }
        // Has to be stored before ParseWindowTrigger is called, which is given the minutes of
        // history. Without the option the default goes in.
        result.historyMinutes = minutes;
    }
    if (parser.values(options.replayOption).size() > 1) {
        return fail(language::Translate("pelidron command line", "--%1 is given more than once")
                        .arg(QStringLiteral("replay")));
    }
    // Neither option has a meaning without a replay, and both are refused rather than ignored.
    for (const QCommandLineOption* option : {&options.loop, &options.speed}) {
        if (parser.isSet(*option) && !parser.isSet(options.replayOption)) {
            return fail(language::Translate("pelidron command line", "--%1 goes with --replay FILE")
                            .arg(option->names().first()));
        }
    }
    if (parser.isSet(options.speed)) {
        const auto exponent = replay::ParseSpeed(parser.value(options.speed).toStdString());
        // Tests whether there is an exponent, not its value, so an exponent of 0 would be
        // accepted.
        if (!exponent || parser.values(options.speed).size() > 1) {
            return fail(
                language::Translate("pelidron command line",
                                    "--speed takes one of 1/4, 1/2, 1, 2, 4, 8, 16, not '%1'")
                    .arg(parser.values(options.speed).join(QStringLiteral(" "))));
        }
        result.speedExponent = *exponent;
    }
    // Both lists go over whole, whether empty or with repeats, so counting them is left to
    // ParseWindowTrigger. It fills windowTrigger and returns an empty text when there is nothing
    // to complain of.
    const QStringList specs = parser.values(options.triggerOption),
                      modes = parser.values(options.triggerMode);
    const QString why =
        ParseWindowTrigger(specs, modes, result.historyMinutes, result.windowTrigger);
    if (!why.isEmpty()) return fail(why);
    result.replayPath = parser.value(options.replayOption);
    result.viewPath = parser.value(options.view);
    // An empty path is an error only when --view was given; without the option it is the normal
    // case.
    if (parser.isSet(options.view) &&
        (result.viewPath.isEmpty() || parser.values(options.view).size() > 1)) {
        return fail(
            language::Translate("pelidron command line", "--view takes one recording's file name"));
    }
    result.loop = parser.isSet(options.loop);
    // These values are each read with value(), which keeps the last one given, so a repeat is
    // refused before any of them is stored.
    for (const QCommandLineOption* option :
         {&options.watchOption, &options.mqttCa, &options.mqttCert, &options.mqttKey,
          &options.mqttCredentials}) {
        if (parser.values(*option).size() > 1) {
            return fail(language::Translate("pelidron command line", "--%1 is given more than once")
                            .arg(option->names().first()));
        }
    }
    if (parser.isSet(options.watchOption) && parser.isSet(options.replayOption)) {
        return fail(
            language::Translate("pelidron command line",
                                "--watch and --replay each take the window's board: give one"));
    }
    result.watchUrl = parser.value(options.watchOption);
    if (parser.isSet(options.watchOption) && result.watchUrl.isEmpty()) {
        return fail(
            language::Translate("pelidron command line",
                                "--watch needs a URL: mqtt://HOST[:PORT]/PREFIX[/MACHINE/BOARD]"));
    }
    // Comparing the two flags with != is true when exactly one is set: a certificate without its
    // key, or a key without its certificate, fails, while both or neither pass.
    if (parser.isSet(options.mqttCert) != parser.isSet(options.mqttKey)) {
        return fail(
            language::Translate("pelidron command line", "--mqtt-cert and --mqtt-key go together"));
    }
    result.mqttCa = parser.value(options.mqttCa);
    result.mqttCert = parser.value(options.mqttCert);
    result.mqttKey = parser.value(options.mqttKey);
    result.mqttCredentials = parser.value(options.mqttCredentials);
    result.plainMqtt = parser.isSet(options.plainMqtt);
    // replayPath was stored above without a check. Testing isSet again keeps a window without a
    // replay, whose path is empty too, from failing.
    if (parser.isSet(options.replayOption) && result.replayPath.isEmpty()) {
        return fail(language::Translate("pelidron command line", "--replay needs a file name"));
    }
    result.recordPath = parser.value(options.record);
    result.overwrite = parser.isSet(options.overwrite);
    // Only an empty name is refused. The "-" that stands for standard output is not empty, so it
    // passes and is stored in recordPath unchanged.
    if (parser.isSet(options.record) && result.recordPath.isEmpty()) {
        return fail(language::Translate("pelidron command line", "--record needs a file name"));
    }
    // The window's path through this function sets no action, so the one CommandLine starts with
    // is what the caller sees.
    return result;
}

}  // namespace app
