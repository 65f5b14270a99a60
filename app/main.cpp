// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/font_check.h"
#include "app/platform_check.h"
#include "calibration/channel_settings.h"
#include "display/MainForm.h"
#include "display/frame_transport.h"
#include "hid/library_switch.h"
#include "hid/system_hid_library.h"
#include "hid_link/HIDDLLInterface.h"
#include "language/language.h"
#include "measure/recording_measure.h"
#include "measure/recording_periodogram.h"
#include "priority/stream_priority.h"
#include "process/messages.h"
#include "process/qt_threads.h"
#include "process/signal_watch.h"
#include "process/text.h"
#include "recording/record_file.h"
#include "sigrok_export/export_command.h"
#include "trigger/events_command.h"
#include "window/accessible_window.h"
#include "window/channels_actions.h"
#include "window/export_actions.h"
#include "window/language_actions.h"
#include "window/lookback.h"
#include "window/measurements_actions.h"
#include "window/picture_actions.h"
#include "window/quit_signals.h"
#include "window/recording_actions.h"
#include "window/recording_view.h"
#include "window/replay_window.h"
#include "window/trigger_actions.h"
#include "window/watch_window.h"
#include "window/window_host.h"

namespace {
// The file in messages: its name as given, or what "-" stands for.
std::string RecordName(const std::string& path) {
    return path == recording::kStandardOutput ? process::Translate("pelidron", "standard output")
                                              : path;
}

// --record given the file --replay reads would empty it under the replay.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
}  // namespace

int main(int argc, char** argv) {
    process::SetProgramName("pelidron");
    // A line on standard error into a pipe whose reader has gone (2>&1 | head) must not end
    // the program in the middle of a recording: the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Before anything is said: the help, the errors and the window in the language chosen.
    std::string languageProblem;
    if (!language::InstallChosen(std::vector<std::string>(argv, argv + argc),
                                 language::SettingsPath(), languageProblem)) {
        process::Say(languageProblem);
        return app::kBadArgumentsStatus;
    }
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << app::ArgumentText(argv[i]);
    const app::CommandLine commandLine = app::ParseCommandLine(arguments);
    if (commandLine.action == app::CommandLine::Action::ShowText) {
        std::fputs(qPrintable(commandLine.text), stdout);
        return 0;
    }
    if (commandLine.action == app::CommandLine::Action::Fail) {
        process::Print(qPrintable(commandLine.text));
        return app::kBadArgumentsStatus;
    }
    if (commandLine.action == app::CommandLine::Action::Measure) {
        measure::MeasureRequest request;
        request.input = app::ArgumentBytes(commandLine.measureInput);
        request.fromMicros = commandLine.measureFromMicros;
        request.toMicros = commandLine.measureToMicros;
        if (commandLine.measureSpectrumPoints)
            request.extraColumns = measure::SpectrumColumnsOf(*commandLine.measureSpectrumPoints);
        return measure::RunMeasureCommand(request);
    }
    if (commandLine.action == app::CommandLine::Action::Export) {
        sigrok_export::ExportRequest request;
        request.input = app::ArgumentBytes(commandLine.exportInput);
        request.output = app::ArgumentBytes(commandLine.exportOutput);
        if (commandLine.exportRate != 0) request.rate = commandLine.exportRate;
        request.overwrite = commandLine.overwrite;
        request.allowLarge = commandLine.exportAllowLarge;
        request.fromMicros = commandLine.measureFromMicros;
        request.toMicros = commandLine.measureToMicros;
        return sigrok_export::RunExportCommand(request);
    }
    if (commandLine.action == app::CommandLine::Action::Events) {
        return trigger::RunEventsCommand(app::ArgumentBytes(commandLine.eventsInput),
                                         commandLine.eventsTrigger);
    }

    // Before QApplication, whose threads (and the HID library's) inherit the signal mask.
    const bool quitSignalsBlocked = process::BlockQuitSignals();
    if (!quitSignalsBlocked) {
        process::Say(process::Filled(
            process::Translate("pelidron", "cannot block SIGTERM, SIGINT and SIGHUP: %1"),
            {std::strerror(errno)}));
    } else if (!process::StartWatchdog(window::kUntakenBound)) {
        // The first thread of all: where it cannot start, neither can Qt's, and the window
        // would wait for them for ever.
        process::Say(process::Filled(process::Translate("pelidron", "cannot start a thread (%1)"),
                                     {std::strerror(errno)}) +
                     process::ThreadLimitNote());
        return 1;
    }
    process::EndWhereAThreadCannotStart();

    // Before Qt starts, so that a bad file is told also where no display can be opened; the
    // file itself is made only once the window is about to run, so a start-up that fails
    // leaves none behind.
    const std::string recordPath = app::ArgumentBytes(commandLine.recordPath);
    recording::CheckedRecordFile record;
    if (!recordPath.empty()) {
        record = recording::CheckedRecordFile::Check(recordPath, commandLine.overwrite);
        if (!record.Error().empty()) {
            process::Say(process::Filled(process::Translate("pelidron", "cannot record to %1: %2"),
                                         {RecordName(recordPath), record.Error()}));
            return app::kBadArgumentsStatus;
        }
    }

    // Before Qt starts too: a file that cannot be replayed is told without a window. Its
    // threads start here, after the quit signals are blocked, and wait for the window.
    std::unique_ptr<window::ReplaySession> replaySession;
    if (!commandLine.replayPath.isEmpty()) {
        const std::string replayPath = app::ArgumentBytes(commandLine.replayPath);
        if (!recordPath.empty() && SameFile(recordPath, replayPath)) {
            process::Say(process::Filled(
                process::Translate("pelidron",
                                   "cannot record to %1: it is the file --replay plays"),
                {recordPath}));
            return app::kBadArgumentsStatus;
        }
        replay::ReplayOptions options;
        options.speedExponent = commandLine.speedExponent;
        options.loop = commandLine.loop;
        // Recorded from the start, the replay keeps the file's own times, so that the new
        // recording has the times the file has.
        options.fileTimeZero = !recordPath.empty();
        std::string error;
        replaySession = window::ReplaySession::Open(replayPath, options, error);
        if (!replaySession) {
            process::Say(process::Filled(process::Translate("pelidron", "cannot replay %1: %2"),
                                         {replayPath, error}));
            return app::kBadArgumentsStatus;
        }
    }

    // The same for --watch: the broker is asked which board the URL names before a window opens.
    watch::BrokerAddress security;
    security.caFile = app::ArgumentBytes(commandLine.mqttCa);
    security.certFile = app::ArgumentBytes(commandLine.mqttCert);
    security.keyFile = app::ArgumentBytes(commandLine.mqttKey);
    if (!commandLine.mqttCredentials.isEmpty()) {
        std::string error;
        if (!watch::ReadCredentials(app::ArgumentBytes(commandLine.mqttCredentials), security,
                                    error)) {
            process::Say("--mqtt-credentials: " + error);
            return app::kBadArgumentsStatus;
        }
    }
    std::unique_ptr<window::WatchSession> watchSession;
    if (!commandLine.watchUrl.isEmpty()) {
        std::string error;
        const std::optional<watch::WatchTarget> target =
            watch::ParseWatchUrl(commandLine.watchUrl.toStdString(), commandLine.plainMqtt, error);
        watch::BrokerAddress address = security;
        std::optional<watch::BoardTopics> board;
        if (target) {
            address.host = target->address.host;
            address.port = target->address.port;
            address.tls = target->address.tls;
            board = watch::ChooseBoard(*target, address, error);
        }
        if (board) watchSession = window::WatchSession::Open(address, *board, error);
        if (!watchSession) {
            process::Say(error);
            return app::kBadArgumentsStatus;
        }
        // The broker sends the retained status at once: an online board is there when the
        // window first looks (no "waiting for the board" line for it).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!watchSession->Board().Status().online && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    const QString platformLine =
        app::MissingWaylandPluginLine(app::FromProcess(), app::PlatformPluginFolders());
    if (!platformLine.isEmpty()) {
        process::Say(qPrintable(platformLine));
        return 1;
    }

    display::ChooseFrameTransport();
    QApplication app(argc, argv);
    language::InstallIntoApplication();
    // Before anything paints. A failure was told (EndWhereAThreadCannotStart); the threads that
    // never started hold the pool for ever, and its destructor would wait for them.
    if (!process::StartPaintingThreads(process::PaintingThreadCount(), std::chrono::seconds(2))) {
        if (!process::Faulted()) {
            process::Say(
                process::Translate("pelidron", "Qt's painting threads did not start within 2 s") +
                process::ThreadLimitNote());
        }
        std::fflush(nullptr);
        _exit(1);
    }
    // Lets a Wayland desktop match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mirvok.pelidron"));
    // Before the window connects to the library: its readers and this thread get a higher
    // priority while they read, where the system allows it.
    priority::InstallForStreaming(hid::SystemHidLibrary());
    // A replay's library and thread alike.
    const auto prepareReplay = [](window::ReplaySession& session) {
        priority::InstallForStreaming(session.Library());
        session.Engine().SetThreadRaise(&priority::RaiseAsReader);
    };
    if (replaySession) prepareReplay(*replaySession);
    if (watchSession) priority::InstallForStreaming(watchSession->Library());

    // The window reads the system's boards, or with --replay only the replayed one; "Open
    // recording…" changes which.
    hid::HidFunctions& boards = hid::SystemHidLibrary();
    hid::LibrarySwitch library(replaySession  ? &replaySession->Library()
                               : watchSession ? &watchSession->Library()
                                              : &boards);
    // Bound once: the window's handlers take the library the hook calls.
    HIDDLLInterface::BindLibrary(&library);
    MainForm form(HIDDLLInterface::Library());
    const QString fontLine = app::MissingFontLine(form.font(), QStringLiteral("fonts-dejavu-core"));
    if (!fontLine.isEmpty()) process::Say(qPrintable(fontLine));
    if (quitSignalsBlocked) window::CloseOnQuitSignal(form);
    // The parts joined to the window plug into its host, which goes after them. The recording
    // ends in the form's Unload, where the quit signals lead too; it takes the reports first.
    window::WindowHost host(form);
    window::AccessibleWindow accessible(host);
    window::RecordingActions recording(host);
    window::PictureActions pictures(host);
    window::ChannelsActions channels(host);
    channels.UseChannelSettings(calibration::DefaultSettingsPath());
    window::ExportActions exporter(host);
    window::Lookback lookback(host, static_cast<std::size_t>(commandLine.historyMinutes) *
                                        window::Lookback::kReportsPerMinute);
    window::MeasurementsActions measurements(host, lookback);
    window::LanguageActions languages(host, language::SettingsPath());
    // Gone before the library it switches.
    window::ReplayWindow replayWindow(host, library, boards, std::move(replaySession));
    window::WatchWindow watchWindow(host, library, boards, security, commandLine.plainMqtt,
                                    std::move(watchSession));
    // One of them reads the window's board at a time: each lets the other go first.
    replayWindow.Prepare = [&](window::ReplaySession& session) {
        watchWindow.StopWatching();
        prepareReplay(session);
    };
    watchWindow.Prepare = [&](window::WatchSession& session) {
        replayWindow.CloseRecording();
        priority::InstallForStreaming(session.Library());
    };
    // Off until its panel (or --trigger) turns it on.
    window::TriggerActions triggers(host, lookback, &recording.Recorder(), &replayWindow);
    window::RecordingView recordingView(host, lookback);
    recordingView.ExportStretch = [&](const std::string& path, std::int64_t from, std::int64_t to) {
        exporter.ExportStretch(QFile::decodeName(path.c_str()), from, to);
    };
    recordingView.ReplayFrom = [&](const std::string& path, std::int64_t from) {
        replay::ReplayOptions options;
        options.startMicros = from;
        replayWindow.Replay(QFile::decodeName(path.c_str()), options);
    };
    if (const auto& trigger = commandLine.windowTrigger) {
        std::string why;
        if (!triggers.Start(trigger->argument, trigger->mode, &why)) {
            process::Say("--trigger: " + why);
            return app::kBadArgumentsStatus;
        }
    }
    // Before the message loop runs, so the recording has every report the library posts.
    if (!recordPath.empty()) {
        const recording::OpenedFile file = record.Open();
        if (file.fd < 0) {
            process::Say(process::Filled(process::Translate("pelidron", "cannot record to %1: %2"),
                                         {RecordName(recordPath), file.error}));
            return app::kBadArgumentsStatus;
        }
        if (!recording.StartRecording(file.fd, QString::fromStdString(RecordName(recordPath)))) {
            recording::RemoveUnwritten(recordPath, file);
        }
        if (replayWindow.Session()) {
            replayWindow.Session()->Engine().Begin(recording.Recorder().StartTime());
        }
    }
    if (!commandLine.viewPath.isEmpty()) {
        const QString error = recordingView.Open(app::ArgumentBytes(commandLine.viewPath));
        if (!error.isEmpty()) {
            process::Say("cannot look at " + app::ArgumentBytes(commandLine.viewPath) + ": " +
                         error.toStdString());
            return app::kBadArgumentsStatus;
        }
    }
    form.show();
    const int status = app.exec();
    if (process::Faulted()) {
        // The window is closed and its recording ended; what is left to destroy may wait for
        // the Qt thread that never started.
        std::fflush(nullptr);
        _exit(1);
    }
    return status;
}
