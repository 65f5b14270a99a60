// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "HIDDLLInterface.h"
#include "MainForm.h"
#include "channel_settings.h"
#include "command_line.h"
#include "font_check.h"
#include "lookback.h"
#include "platform_check.h"
#include "quit_signals.h"
#include "record_file.h"
#include "stream_priority.h"
#include "system_hid_library.h"
#include "window_actions.h"

namespace {
// The file in messages: its name as given, or what "-" stands for.
std::string RecordName(const std::string& path) {
    return path == recording::kStandardOutput ? "standard output" : path;
}
}  // namespace

int main(int argc, char** argv) {
    // A line on standard error into a pipe whose reader has gone (2>&1 | head) must not end
    // the program in the middle of a recording: the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << ArgumentText(argv[i]);
    const CommandLine commandLine = ParseCommandLine(arguments);
    if (commandLine.action == CommandLine::Action::ShowText) {
        std::fputs(qPrintable(commandLine.text), stdout);
        return 0;
    }
    if (commandLine.action == CommandLine::Action::Fail) {
        std::fputs(qPrintable(commandLine.text), stderr);
        return kBadArgumentsStatus;
    }

    // Before QApplication, whose threads (and the HID library's) inherit the signal mask.
    const bool quitSignalsBlocked = quit_signals::Block();
    if (!quitSignalsBlocked) {
        std::fprintf(stderr, "pelidron: cannot block SIGTERM, SIGINT and SIGHUP: %s\n",
                     std::strerror(errno));
    }

    // Before Qt starts, so that a bad file is told also where no display can be opened; the
    // file itself is made only once the window is about to run, so a start-up that fails
    // leaves none behind.
    const std::string recordPath = ArgumentBytes(commandLine.recordPath);
    recording::CheckedRecordFile record;
    if (!recordPath.empty()) {
        record = recording::CheckedRecordFile::Check(recordPath, commandLine.overwrite);
        if (!record.Error().empty()) {
            std::fprintf(stderr, "pelidron: cannot record to %s: %s\n",
                         RecordName(recordPath).c_str(), record.Error().c_str());
            return kBadArgumentsStatus;
        }
    }

    const QString platformLine = platform_check::MissingWaylandPluginLine(
        platform_check::FromProcess(), platform_check::PlatformPluginFolders());
    if (!platformLine.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(platformLine));
        return 1;
    }

    QApplication app(argc, argv);
    // Lets a Wayland desktop match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mirvok.pelidron"));
    // Before the window connects to the library: its readers and this thread get a higher
    // priority while they read, where the system allows it.
    priority::InstallForStreaming(hid::SystemHidLibrary());

    MainForm form(HIDDLLInterface::Library());
    const QString fontLine =
        font_check::MissingFontLine(form.font(), QStringLiteral("fonts-dejavu-core"));
    if (!fontLine.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(fontLine));
    if (quitSignalsBlocked) quit_signals::CloseOnQuitSignal(form);
    // Its recording ends in the form's Unload, where the quit signals lead too.
    WindowActions actions(form);
    actions.UseChannelSettings(calibration::DefaultSettingsPath());
    // After the actions (it feeds beside their recording and adds to their menu), gone before.
    lookback::Lookback lookback(form, actions,
                                static_cast<std::size_t>(commandLine.historyMinutes) *
                                    lookback::Lookback::kReportsPerMinute);
    // Before the message loop runs, so the recording has every report the library posts.
    if (!recordPath.empty()) {
        const recording::OpenedFile file = record.Open();
        if (file.fd < 0) {
            std::fprintf(stderr, "pelidron: cannot record to %s: %s\n",
                         RecordName(recordPath).c_str(), file.error.c_str());
            return kBadArgumentsStatus;
        }
        actions.StartRecording(file.fd, QString::fromStdString(RecordName(recordPath)));
    }
    form.show();
    return app.exec();
}
