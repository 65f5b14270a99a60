// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/quit_signals.h"

#include <QCoreApplication>
#include <QWidget>

namespace window {

bool CloseOnQuitSignal(QWidget& form) {
    return process::WatchQuitSignals(form, [&form](int signo) {
        process::EndWithin(kEndBound, signo);
        // The same road as the close box: closeEvent runs Unload. With the window closed the
        // program has nothing left to do, whatever other windows (a dialog) are open.
        form.close();
        QCoreApplication::exit(process::Faulted() ? 1 : 0);
    });
}

}  // namespace window
