// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's options with their help texts in the chosen language, and the order
// --help lists them in; app/command_line.cpp reads what was given. Made before Qt starts, on
// the main thread.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>

#include "language/language.h"

namespace app {

// Translate runs while this struct is being built, so the language must be installed before, and a
// later change of language does not reach these texts. An option takes a value because its last
// argument, the value's name, is not empty; a translation of that name must therefore not be empty
// either, or the option would turn into a switch.
struct CommandOptions {
    // A plain option in place of the parser's addHelpOption(), which brings Qt's own text: the
    // parser just notes that it was given, and the caller has to act on it.
    const QCommandLineOption help{
        {QStringLiteral("h"), QStringLiteral("help")},
        language::Translate("pelidron command line", "Show this help and the window's shortcuts.")};
    const QCommandLineOption version{
        QStringLiteral("version"),
        language::Translate("pelidron command line", "Show the program's version.")};
    // A lone - is passed on as the value like a file name; main names it "standard output" in its
    // messages.
    const QCommandLineOption record{
        QStringLiteral("record"),
        language::Translate("pelidron command line",
                            "Record every input report to FILE (CSV) until the window is closed; "
                            "- is standard output."),
        language::Translate("pelidron command line", "FILE")};
    // One switch for two uses, which don't meet in one run: main returns from the export before it
    // looks at --record.
    const QCommandLineOption overwrite{
        QStringLiteral("overwrite"),
        language::Translate("pelidron command line",
                            "Let --record replace an existing FILE, or --export-sr its "
                            "session files.")};
    // At 1000 reports a second a minute is 60,000 reports, so the default 10 keeps 600,000 in
    // about 10 MiB. The 10 in the text repeats CommandLine::kDefaultHistoryMinutes and has to be
    // changed along with it.
    const QCommandLineOption history{
        QStringLiteral("history"),
        language::Translate(
            "pelidron command line",
            "Keep the last MINUTES minutes of reports (at 1000 a second, about 1 MiB "
            "a minute) to look back at while held; 0 keeps none. Default 10."),
        language::Translate("pelidron command line", "MINUTES")};
    // main refuses a FILE that is also the one --record writes, comparing device and inode, so
    // another path to the same file is caught too.
    const QCommandLineOption replayOption{
        QStringLiteral("replay"),
        language::Translate(
            "pelidron command line",
            "Play the recording FILE in the window at its own pace, in place of the "
            "boards."),
        language::Translate("pelidron command line", "FILE")};
    const QCommandLineOption view{
        QStringLiteral("view"),
        language::Translate(
            "pelidron command line",
            "Look at the recording FILE whole in the held view (and follow it as it grows)."),
        language::Translate("pelidron command line", "FILE")};
    const QCommandLineOption loop{
        QStringLiteral("loop"),
        language::Translate("pelidron command line",
                            "Start --replay again from the top at its end.")};
    // The speeds are the powers of two that CommandLine::speedExponent can express: 1/4 is -2, 1
    // is 0 and 16 is 4.
    const QCommandLineOption speed{
        QStringLiteral("speed"),
        language::Translate("pelidron command line",
                            "Play --replay at speed X: 1/4, 1/2, 1, 2, 4, 8 or 16. Default 1."),
        language::Translate("pelidron command line", "X")};
    // An option holds one value per use, so only IN belongs to it and OUT reaches the parser as a
    // positional argument: "--export-sr a.csv b.sr" gives the value a.csv and leaves b.sr over.
    const QCommandLineOption exportSr{
        QStringLiteral("export-sr"),
        language::Translate(
            "pelidron command line",
            "Write the recording IN (CSV) as sigrok session files for PulseView, "
            "without a window: --export-sr IN OUT.sr gives OUT.sr, OUT-2.sr, ... one "
            "per stretch between re-plugs and gaps."),
        language::Translate("pelidron command line", "IN")};
    // When it is not given, CommandLine::exportRate stays 0 and main leaves the request's rate
    // unset.
    const QCommandLineOption rate{
        QStringLiteral("rate"),
        language::Translate("pelidron command line",
                            "With --export-sr: the sample rate in whole hertz (default: the "
                            "recording's median report rate)."),
        language::Translate("pelidron command line", "HZ")};
    // The two figures agree at 32 bytes a sample: 2^32 times 32 bytes is 128 GiB. At 1000 Hz that
    // many samples last about 49 days.
    const QCommandLineOption allowLarge{
        QStringLiteral("allow-large"),
        language::Translate(
            "pelidron command line",
            "With --export-sr: write past 2^32 samples (128 GiB before compression), "
            "which it otherwise refuses.")};
    const QCommandLineOption events{
        QStringLiteral("events"),
        language::Translate("pelidron command line",
                            "List each crossing of --trigger in the recording FILE, without a "
                            "window: one line each, its time in the file (s) and its edge."),
        language::Translate("pelidron command line", "FILE")};
    // The same SPEC ends up in one of two places: CommandLine::eventsTrigger with --events,
    // windowTrigger without. A,rising,2.5 has three parts, so the hysteresis is the default.
    const QCommandLineOption triggerOption{
        QStringLiteral("trigger"),
        language::Translate(
            "pelidron command line",
            "CHANNEL,EDGE,LEVEL[,HYSTERESIS]: the channel A to H, the edge (rising, "
            "falling or either, the value's), the level and the hysteresis (default "
            "2 counts) in the channel's unit, e.g. A,rising,2.5. With --events by the "
            "file's calibration; else the window's trigger, on from the start."),
        language::Translate("pelidron command line", "SPEC")};
    const QCommandLineOption triggerMode{
        QStringLiteral("trigger-mode"),
        language::Translate("pelidron command line",
                            "With --trigger in the window: auto (the default), normal or single."),
        language::Translate("pelidron command line", "MODE")};
    const QCommandLineOption measure{
        QStringLiteral("measure"),
        language::Translate("pelidron command line",
                            "Print each channel's statistics over the recording FILE (CSV: last, "
                            "minimum, maximum, mean, RMS, AC RMS, peak-to-peak, frequency, duty "
                            "cycle), without a window."),
        language::Translate("pelidron command line", "FILE")};
    // Kept in microseconds, so 1.5 becomes 1500000. --measure and --export-sr share the fields for
    // both ends, and an end not given stays unset rather than 0.
    const QCommandLineOption from{
        QStringLiteral("from"),
        language::Translate(
            "pelidron command line",
            "With --measure or --export-sr: only the rows from S seconds on (the file's "
            "time_s)."),
        language::Translate("pelidron command line", "S")};
    const QCommandLineOption to{
        QStringLiteral("to"),
        language::Translate(
            "pelidron command line",
            "With --measure or --export-sr: only the rows up to S seconds (the file's "
            "time_s)."),
        language::Translate("pelidron command line", "S")};
    // main asks the broker for the board before a window opens, and ends with status 2 if none can
    // be chosen or opened.
    const QCommandLineOption watchOption{
        QStringLiteral("watch"),
        language::Translate("pelidron command line",
                            "Show the board a logger publishes to an MQTT broker, in place of the "
                            "boards: mqtt://HOST[:PORT]/PREFIX/MACHINE/BOARD, or only the PREFIX "
                            "when one board is online there (mqtts:// for TLS)."),
        language::Translate("pelidron command line", "URL")};
    // This and the next three options are read even without --watch, as main hands the same
    // settings to the window's own way of watching a board.
    const QCommandLineOption mqttCa{
        QStringLiteral("mqtt-ca"),
        language::Translate("pelidron command line",
                            "With mqtts://: the CA certificates FILE (default: the system's)."),
        language::Translate("pelidron command line", "FILE")};
    const QCommandLineOption mqttCert{
        QStringLiteral("mqtt-cert"),
        language::Translate("pelidron command line",
                            "With mqtts://: this client's certificate FILE (with --mqtt-key)."),
        language::Translate("pelidron command line", "FILE")};
    const QCommandLineOption mqttKey{
        QStringLiteral("mqtt-key"),
        language::Translate("pelidron command line", "With mqtts://: the client's key FILE."),
        language::Translate("pelidron command line", "FILE")};
    // A password given as an argument could be read by other users in the process list; a file
    // keeps it out of there.
    const QCommandLineOption mqttCredentials{
        QStringLiteral("mqtt-credentials"),
        language::Translate("pelidron command line",
                            "The broker's user name and password, from FILE (never the command "
                            "line)."),
        language::Translate("pelidron command line", "FILE")};
    const QCommandLineOption plainMqtt{
        QStringLiteral("plain-mqtt"),
        language::Translate("pelidron command line",
                            "Let mqtt:// (unencrypted) reach a broker on another machine.")};
    // Declared so that the parser accepts it and the help lists it. The choice itself is made
    // earlier, by language::InstallChosen on the raw argv, since the texts here already need it.
    const QCommandLineOption lang{
        QStringLiteral("lang"),
        language::Translate("pelidron command line",
                            "The language of the window and its messages: tr (Turkish) or en "
                            "(English); by default the setting, else the locale's."),
        language::Translate("pelidron command line", "LANGUAGE")};
    // Counting both ends, 2^6 to 2^16, there are eleven valid sizes. The peaks are added to
    // --measure's output as extra columns.
    const QCommandLineOption spectrum{
        QStringLiteral("spectrum"),
        language::Translate("pelidron command line",
                            "With --measure: also each channel's five highest peaks of its N-point "
                            "spectrum (N a power of two from 64 to 65536; Hann, in dBV)."),
        language::Translate("pelidron command line", "N")};
};

// Adds `options` to `parser` in --help's order and, hidden, the options QApplication takes
// from the command line itself, so that they pass.
void AddCommandOptions(QCommandLineParser& parser, const CommandOptions& options);

}  // namespace app
