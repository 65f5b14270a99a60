// SPDX-License-Identifier: GPL-3.0-or-later
// pelidron-logger: the board's reports to CSV files, for days, on a machine without a screen.
#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "hid/system_hid_library.h"
#include "hid_link/HIDDLLInterface.h"
#include "logger/logger.h"
#include "logger/logger_options.h"
#include "logger/pattern_files.h"
#include "priority/stream_priority.h"
#include "process/messages.h"
#include "process/signal_watch.h"

int main(int argc, char** argv) {
    process::SetProgramName("pelidron-logger");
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
        process::Say("cannot write the files there: " + problem);
        return logger::kBadArgumentsStatus;
    }
    // A stderr whose reader has gone (2>&1 | head) must not end a run of days.
    std::signal(SIGPIPE, SIG_IGN);
    // Before QCoreApplication, whose threads (and the HID library's) inherit the signal mask.
    if (!process::BlockQuitSignals()) {
        process::Say(std::string("cannot block SIGTERM, SIGINT and SIGHUP: ") +
                     std::strerror(errno));
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pelidron-logger"));
    // The board's reader at SCHED_FIFO 1 where the process may (its unit's LimitRTPRIO=1): on a
    // host whose every core is busy a reader left waiting longer than the kernel's 64 reports
    // loses reports.
    priority::InstallForLogging(hid::SystemHidLibrary());
    logger::Logger logger(commandLine.options, *commandLine.pattern, HIDDLLInterface::Library(),
                          [](const std::string& line) { process::Say(line); });
    // No window: each report goes from the reader thread to the recording, one wake-up a report.
    logger.TakeReportsOnReader(hid::SystemHidLibrary());
    process::WatchQuitSignals(logger, [&logger](int signo) { logger.OnSignal(signo); });
    if (!logger.Start()) return logger.BadOptions() ? logger::kBadArgumentsStatus : 1;
    return app.exec();
}
