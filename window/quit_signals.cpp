// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/quit_signals.h"

#include <QCoreApplication>
#include <QWidget>

namespace quit_signals {

bool CloseOnQuitSignal(QWidget& window) {
    return process::WatchQuitSignals(window, [&window](int signo) {
        process::EndWithin(kEndBound, signo);
        // The same road as the close box: closeEvent runs Unload. With the window closed the
        // program has nothing left to do, whatever other windows (a dialog) are open.
        window.close();
        QCoreApplication::exit(process::Faulted() ? 1 : 0);
    });
}

}  // namespace quit_signals
