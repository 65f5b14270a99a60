// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual board on /dev/uhid: creates the HID device, answers the kernel's requests,
// streams input reports on a deadline schedule and unplugs and re-plugs on the options' cycle.
//
// Everything runs on the calling thread: one loop waits in ppoll() on the uhid descriptor and a
// signalfd until the next report is due, so SIGINT, SIGTERM and SIGUSR1 are handled between
// two reports and never interrupt one.
#pragma once

#include "tools/board/board_options.h"

namespace board {

// Runs the board until it is interrupted or its cycles are done, then unplugs it. Returns the
// process exit status: 0 when it ended as asked, 1 when /dev/uhid could not be used (the reason
// printed to stderr).
int RunBoard(const BoardOptions& options);

}  // namespace board
