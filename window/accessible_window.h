// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a screen reader reads it through Qt's AT-SPI bridge: the eight channel panels
// (each named by its label, "KANAL A"...), in each the level bar with its level as a value (0 to
// 255) and the band with its trace; the slider as the sampling interval in milliseconds with its
// value; the two read-outs by what they show; the notice as a status bar whose name is what it
// says, so that a change is announced. The bars and the bands are drawn by the window itself
// (display/), so their interfaces are this part's own; nothing of it draws a pixel, and without
// an assistive technology Qt never asks for them.
//
// Made with the host before the window is first shown (Qt keeps the interfaces it made); on the
// GUI thread. Nothing here fails: a control not found is left as Qt describes it.
#pragma once

#include <QObject>

namespace window {

class WindowHost;

class AccessibleWindow final : public QObject {
    Q_OBJECT
  public:
    explicit AccessibleWindow(WindowHost& host);
};

}  // namespace window
