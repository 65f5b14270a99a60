// SPDX-License-Identifier: GPL-3.0-or-later
// What the window says about the board while it is not read: a word or two in the notice
// corner, the reason and what to do in the notice's tooltip, and the line on standard error at
// start when no board is attached. While the board is read there is nothing to say.
#pragma once

#include <QString>

#include "device_handlers.h"

struct BoardNotice {
    QString word;        // empty: nothing to show
    QString reason;      // the tooltip's text
    bool fault = false;  // the board is there but cannot be read, as opposed to not there
    bool operator==(const BoardNotice&) const = default;
};

BoardNotice NoticeOf(const BoardStatus& status);

// Printed once, when the library's first look at the devices found no board.
QString WaitingForBoardLine();
