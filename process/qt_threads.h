// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own threads where the system cannot start one (a user at RLIMIT_NPROC, which counts every
// thread of the user's processes). Qt then prints "QThread::start: Thread creation error" and goes
// on as if the thread ran: painting waits for ever for its share of a fill from the global thread
// pool, the D-Bus connection (accessibility, RealtimeKit) for its connection thread. These make
// such a fault end the program with one line instead, and start the pool's threads while the
// program starts, so that painting never needs a new one later.
//
// Threads: the GUI thread, while the program starts (Qt's message handler it installs runs on
// whichever thread Qt warns from). A failure ends the program (EndForFault) or is returned.
#pragma once

#include <chrono>
#include <string>

namespace process {

// Before the QApplication: from now on a Qt thread that cannot start says so in one line and
// ends the program (EndForFault; the watchdog bounds how long that may take).
// Qt's own message is still printed, first.
void EndWhereAThreadCannotStart();

// After the QApplication: starts `count` threads of Qt's global pool, which the raster paint
// engine splits large fills (and QImage its conversions) over, and keeps them for the program's
// life (no expiry, at most `count`). False when they did not all run within `bound`.
bool StartPaintingThreads(int count, std::chrono::milliseconds bound);

// The pool's size for the window: fills are split in at most 8 parts, and the window's bands
// need no more than a few cores.
int PaintingThreadCount();

// "; this user may run at most 5 processes and threads (RLIMIT_NPROC)" where a limit is set,
// else empty: the likely cause of a thread that cannot start.
std::string ThreadLimitNote();

}  // namespace process
