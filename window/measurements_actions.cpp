// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/measurements_actions.h"

#include <QAction>
#include <QMenu>

#include "display/MainForm.h"
#include "window/measurements_window.h"
#include "window/window_host.h"

namespace window {

MeasurementsActions::MeasurementsActions(WindowHost& host, Lookback& lookback)
    : QObject(&host), host_(host), lookback_(lookback) {
    host_.AddKey(kKeys, [this] { Open(); });
    host_.AddMenuPart({35, 0}, [this](QMenu& menu) {
        menu.addAction(tr("&Measurements…"), this, &MeasurementsActions::Open)
            ->setShortcut(kKeys);
    });
}

MeasurementsActions::~MeasurementsActions() {
    delete window_;
}

void MeasurementsActions::Open() {
    if (!window_) {
        // The form its parent, so that window managers keep it over the main window; a
        // window of its own, which leaves the form's pixels as they are.
        window_ = new MeasurementsWindow(host_, lookback_, &host_.Form());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace window
