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

#include "HIDDLLInterface.h"
#include "logger.h"
#include "logger_options.h"
#include "pattern_files.h"
#include "signal_watch.h"

namespace {
// One line each on stderr, as journald keeps them: no colour, no progress.
void Say(const std::string& line) {
    std::fprintf(stderr, "pelidron-logger: %s\n", line.c_str());
}
}  // namespace

int main(int argc, char** argv) {
    const logger::LoggerCommandLine commandLine =
        logger::ParseLoggerCommandLine(std::vector<std::string>(argv, argv + argc));
    if (commandLine.action == logger::LoggerCommandLine::Action::ShowText) {
        std::fputs(qPrintable(commandLine.text), stdout);
        return 0;
    }
    if (commandLine.action == logger::LoggerCommandLine::Action::Fail) {
        std::fputs(qPrintable(commandLine.text), stderr);
        return logger::kBadArgumentsStatus;
    }
    if (const std::string problem = logger::FolderProblem(*commandLine.pattern, std::time(nullptr));
        !problem.empty()) {
        Say("cannot write the files there: " + problem);
        return logger::kBadArgumentsStatus;
    }
    // A stderr whose reader has gone (2>&1 | head) must not end a run of days.
    std::signal(SIGPIPE, SIG_IGN);
    // Before QCoreApplication, whose threads (and the HID library's) inherit the signal mask.
    if (!quit_signals::Block()) {
        Say(std::string("cannot block SIGTERM, SIGINT and SIGHUP: ") + std::strerror(errno));
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pelidron-logger"));
    logger::Logger logger(commandLine.options, *commandLine.pattern, HIDDLLInterface::Library(),
                          &Say);
    quit_signals::WatchQuitSignals(logger, [&logger](int signo) { logger.OnSignal(signo); });
    if (!logger.Start()) return logger.BadOptions() ? logger::kBadArgumentsStatus : 1;
    return app.exec();
}
