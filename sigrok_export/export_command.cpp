// SPDX-License-Identifier: GPL-3.0-or-later
#include "sigrok_export/export_command.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "process/messages.h"
#include "process/text.h"

namespace sigrok_export {

namespace {

// Runs one export for the command line and turns its outcome into lines on the terminal and an
// exit status. Signal handlers set one flag, which the export gets as its cancel pointer, so a
// signal asks for a stop and the normal return path does the reporting. Nothing here clears the
// flag, so it serves one run per process.
std::atomic<bool> stopAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Does nothing but a lock-free store, which a signal handler may do; printing or allocating here
// could deadlock.
extern "C" void AskToStop(int) {
    stopAsked.store(true);
}

void StopOnSignals() {
    struct sigaction action {};
    action.sa_handler = AskToStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // One the program was started with ignored (nohup) stays ignored.
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

int RunExportCommand(ExportRequest request) {
    StopOnSignals();
    request.cancel = &stopAsked;
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    auto last = std::chrono::steady_clock::time_point{};
    if (terminal) {
        request.progress = [&](double share) {
            const auto now = std::chrono::steady_clock::now();
            // At most five updates a second.
            if (now - last < std::chrono::milliseconds(200)) return;
            last = now;
            char percent[16];
            // The width is fixed so that a new percentage covers the old one; 0.574 prints as "
            // 57%".
            std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(share * 100));
            process::Print("\r" + process::Named(process::Filled(
                                      process::Translate("sigrok_export", "exporting %1: %2"),
                                      {request.input, percent})));
        };
    }
    request.planned = [terminal](const std::string& line) {
        // On a terminal the progress line is wiped first, or its tail would show behind this one.
        process::Print((terminal ? "\r\033[K" : "") + process::Named(line) + "\n");
    };
    const ExportResult result = ExportRecording(request);
    if (terminal) process::Print("\r\033[K");  // the progress line goes
    if (!result.error.empty()) {
        std::string line = result.error;
        // A run stopped by a signal also tells how many files it finished.
        if (!result.files.empty()) {
            line = WholeBefore(line, result.files.size());
        }
        process::Say(line);
        return 2;
    }
    for (const std::string& line : SummaryLines(request, result)) {
        process::Say(line);
    }
    return 0;
}

}  // namespace sigrok_export
