// SPDX-License-Identifier: GPL-3.0-or-later
// pelidron-logger: the board's reports to CSV files, for days, on a machine without a screen.
#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/board.h"
#include "hid/system_hid_library.h"
#include "hid_link/HIDDLLInterface.h"
#include "language/language.h"
#include "logger/logger.h"
#include "logger/logger_options.h"
#include "logger/pattern_files.h"
#include "logger/publishing.h"
#include "priority/stream_priority.h"
#include "process/messages.h"
#include "process/signal_watch.h"
#include "process/text.h"
#include "replay/replay_engine.h"
#include "winlayer/window_layer.h"

int main(int argc, char** argv) {
    process::SetProgramName("pelidron-logger");
    // A service has no settings of its own: --lang, else the locale (LANG in its unit's defaults).
    std::string languageProblem;
    if (!language::InstallChosen(std::vector<std::string>(argv, argv + argc), QString(),
                                 languageProblem)) {
        process::Say(languageProblem);
        return logger::kBadArgumentsStatus;
    }
    const logger::LoggerCommandLine commandLine =
        logger::ParseLoggerCommandLine(std::vector<std::string>(argv, argv + argc));
    if (commandLine.action == logger::LoggerCommandLine::Action::ShowText) {
        std::fputs(qPrintable(commandLine.text), stdout);
        return 0;
    }
    if (commandLine.action == logger::LoggerCommandLine::Action::Fail) {
        process::Print(qPrintable(commandLine.text));
        return logger::kBadArgumentsStatus;
    }
    if (const std::string problem = logger::FolderProblem(*commandLine.pattern, std::time(nullptr));
        !problem.empty()) {
        process::Say(process::Filled(
            process::Translate("pelidron-logger", "cannot write the files there: %1"), {problem}));
        return logger::kBadArgumentsStatus;
    }
    // A stderr whose reader has gone (2>&1 | head) must not end a run of days.
    std::signal(SIGPIPE, SIG_IGN);
    // Before QCoreApplication, whose threads (and the HID library's) inherit the signal mask.
    if (!process::BlockQuitSignals()) {
        process::Say(process::Filled(
            process::Translate("pelidron-logger", "cannot block SIGTERM, SIGINT and SIGHUP: %1"),
            {std::strerror(errno)}));
    }

    QCoreApplication app(argc, argv);
    language::InstallIntoApplication();
    QCoreApplication::setApplicationName(QStringLiteral("pelidron-logger"));
    const logger::LoggerOptions& options = commandLine.options;
    // --replay: the recording's replayed board, the same as the window's, in the board's place.
    std::unique_ptr<replay::ReplayEngine> engine;
    std::unique_ptr<hid::HidLibrary> replayLibrary;
    std::optional<recording::ReplayedFile> replayed;
    if (!options.replay.empty()) {
        replay::ReplayEngine::Setup setup;
        setup.vendorId = acquisition::kVendorId;
        setup.productId = acquisition::kProductId;
        setup.tell = [path = options.replay](const std::string& line) {
            process::Say(process::Filled(process::Translate("pelidron-logger", "replay of %1: %2"),
                                         {path, line}));
        };
        std::string error;
        engine = replay::ReplayEngine::Open(options.replay, std::move(setup), error);
        if (!engine) {
            process::Say(
                process::Filled(process::Translate("pelidron-logger", "cannot replay %1: %2"),
                                {options.replay, error}));
            return logger::kBadArgumentsStatus;
        }
        replayLibrary =
            std::make_unique<hid::HidLibrary>(engine->TakeDeviceSource(), &winlayer::PostMessageA);
        HIDDLLInterface::BindLibrary(replayLibrary.get());
        const std::size_t slash = options.replay.rfind('/');
        replayed = recording::ReplayedFile{
            options.replay.substr(slash == std::string::npos ? 0 : slash + 1),
            engine->Head().startedAt};
    }
    hid::HidLibrary& reading = replayLibrary ? *replayLibrary : hid::SystemHidLibrary();
    // --publish, beside the files: the board's identity survives a re-plug (its serial, else
    // its port); a replayed board is its file's name.
    std::unique_ptr<logger::Publishing> publishing;
    if (options.publish) {
        std::string board = replayed ? replayed->name : logger::AttachedBoardId();
        if (board.empty()) board = "board";
        std::string error;
        publishing = logger::Publishing::Start(
            *options.publish, board, replayed ? logger::StartedNanos(replayed->startedAt) : 0,
            logger::Description(replayed), error);
        if (!publishing) {
            process::Say(process::Filled(
                process::Translate("pelidron-logger", "cannot publish: %1"), {error}));
            return logger::kBadArgumentsStatus;
        }
    }
    // The board's reader at SCHED_FIFO 1 where the process may (its unit's LimitRTPRIO=1): on a
    // host whose every core is busy a reader left waiting longer than the kernel's 64 reports
    // loses reports.
    priority::InstallForLogging(reading);
    logger::Logger logger(options, *commandLine.pattern, HIDDLLInterface::Library(),
                          [](const std::string& line) { process::Say(line); });
    if (replayed) logger.SetReplayedFile(*replayed);
    if (publishing) {
        logger.SetEntryTap(
            [&publishing](const recording::Entry& entry,
                          std::optional<std::chrono::steady_clock::time_point> start) {
                publishing->OnEntry(entry, start);
            });
    }
    // No window: each report goes from the reader thread to the recording, one wake-up a report.
    logger.TakeReportsOnReader(reading);
    process::WatchQuitSignals(logger, [&logger](int signo) { logger.OnSignal(signo); });
    if (!logger.Start()) return logger.BadOptions() ? logger::kBadArgumentsStatus : 1;
    const int status = app.exec();
    // The files are finished; what waits for the broker goes now, then "offline".
    if (publishing) publishing->Stop();
    return status;
}
