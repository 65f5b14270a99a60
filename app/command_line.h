// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line: --help, --version, --record FILE, --overwrite, --history MINUTES,
// --replay FILE, --loop, --speed X, --trigger SPEC [--trigger-mode MODE], --export-sr IN OUT,
// --events FILE --trigger SPEC,
// --measure FILE [--from S] [--to S] [--spectrum N], --watch URL and the broker's --mqtt-*
// options, --plain-mqtt.
// Parsed before the window (and before Qt's application object), so that a bad argument never opens
// one: on the main thread, first thing. A bad command line is a result (Action::Fail, its text
// for standard error), not an error.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>

#include "app/trigger_option.h"
#include "trigger/events_command.h"

namespace app {

struct CommandLine {
    enum class Action { Run, ShowText, Fail, Export, Events, Measure };
    Action action = Action::Run;
    // ShowText: what to print on standard output (help or version), then exit 0.
    // Fail: the message and the usage for standard error, then exit 2.
    QString text;
    QString recordPath;  // empty: no recording at start-up; "-": standard output
    bool overwrite = false;
    // How many minutes of reports (at 1000 a second) the look back keeps; 0 keeps none.
    int historyMinutes = kDefaultHistoryMinutes;
    static constexpr int kDefaultHistoryMinutes = 10;
    static constexpr int kMaxHistoryMinutes = 600;
    QString replayPath;     // empty: the system's boards are read
    QString viewPath;       // --view: a recording shown whole in the held view at start
    bool loop = false;      // the replay starts again at the end
    int speedExponent = 0;  // the replay's speed at start, 2^speedExponent
    // --watch URL: a board on an MQTT broker in place of the system's; the broker's TLS files,
    // the file of its user name and password, and whether mqtt:// may leave this machine. The
    // TLS and credentials options serve "Watch a board…" too.
    QString watchUrl;
    QString mqttCa;
    QString mqttCert;
    QString mqttKey;
    QString mqttCredentials;
    bool plainMqtt = false;
    // Export: --export-sr IN OUT [--rate HZ] [--allow-large] (with --overwrite), run without a
    // window.
    QString exportInput;
    QString exportOutput;
    unsigned exportRate = 0;  // Hz; 0: the recording's median report rate
    bool exportAllowLarge = false;
    static constexpr unsigned kMaxExportRate = 1'000'000;
    // Events: --events FILE --trigger CHANNEL,EDGE,LEVEL[,HYSTERESIS], run without a window.
    QString eventsInput;
    trigger::TriggerArgument eventsTrigger;
    // --trigger SPEC [--trigger-mode MODE] without --events: the window's trigger, on at start.
    std::optional<WindowTrigger> windowTrigger;
    // Measure: --measure FILE [--from S] [--to S], run without a window; the stretch's ends in
    // the file's microseconds (also those of --export-sr's).
    QString measureInput;
    std::optional<std::int64_t> measureFromMicros;
    std::optional<std::int64_t> measureToMicros;
    // --spectrum N with --measure: each channel's five highest peaks of its N-point spectrum.
    std::optional<std::size_t> measureSpectrumPoints;
};

inline constexpr int kBadArgumentsStatus = 2;

// `arguments` as in main, the program's name first. Qt's own options (-platform NAME and the
// like) are accepted and left for QApplication.
CommandLine ParseCommandLine(const QStringList& arguments);

// An argument as the program got it, without losing a byte: UTF-8 is read as such, and each
// byte that is not part of valid UTF-8 (a file name in another encoding) becomes one of the
// code units U+DC80 to U+DCFF, which ArgumentBytes turns back into that byte. Lets a file name
// pass through the parser unchanged.
QString ArgumentText(const char* bytes);
std::string ArgumentBytes(const QString& text);

}  // namespace app
