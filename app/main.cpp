// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "HIDDLLInterface.h"
#include "MainForm.h"
#include "quit_signals.h"

int main(int argc, char** argv) {
    // Before QApplication, whose threads (and the HID library's) inherit the signal mask.
    const bool quitSignalsBlocked = quit_signals::Block();
    if (!quitSignalsBlocked) {
        std::fprintf(stderr, "pelidron: cannot block SIGTERM, SIGINT and SIGHUP: %s\n",
                     std::strerror(errno));
    }
    QApplication app(argc, argv);
    // Lets a Wayland desktop match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mirvok.pelidron"));
    MainForm form(HIDDLLInterface::Library());
    if (quitSignalsBlocked) quit_signals::CloseOnQuitSignal(form);
    form.show();
    return app.exec();
}
