// SPDX-License-Identifier: GPL-3.0-or-later
// The "Measurements" window, joined to the main one: "Measurements…" on the right-button menu
// (a section of its own, after the look back's) and Ctrl+M open it, or raise it when it is
// open. Made after the look back, whose history and held view it reads, and gone before it. The
// window is made on first use; until then, and whenever it is closed, nothing of it runs.
//
// Called on the GUI thread. Nothing here fails (measurements_window.h).
#pragma once

#include <QKeySequence>
#include <QObject>

namespace window {

class Lookback;
class MeasurementsWindow;
class WindowHost;

class MeasurementsActions final : public QObject {
    Q_OBJECT
  public:
    static inline const QKeySequence kKeys{Qt::CTRL | Qt::Key_M};

    MeasurementsActions(WindowHost& host, Lookback& lookback);
    ~MeasurementsActions() override;

    void Open();  // "Measurements…", Ctrl+M
    // The window if it was made, else null.
    MeasurementsWindow* Window() { return window_; }

  private:
    WindowHost& host_;
    Lookback& lookback_;
    MeasurementsWindow* window_ = nullptr;  // a window of its own, deleted here
};

}  // namespace window
