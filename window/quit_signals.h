// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP end the program as the window's close box does: the window is
// closed on the GUI thread (its Unload disconnects the library and joins the library's
// threads), the event loop ends and the program exits with 0. A desktop session that ends sends
// SIGTERM (and SIGHUP to what runs in its terminals), Ctrl-C sends SIGINT. How the signals are
// taken (blocked, read from a signalfd): signal_watch.h.
#pragma once

#include <chrono>

#include "process/signal_watch.h"

class QWidget;

namespace window {

// The watchdog's bounds for the window (StartWatchdog, EndWithin): its event loop takes a signal
// within milliseconds, and closing (the library's threads joined, a recording's last rows
// written) takes well under a second.
inline constexpr std::chrono::milliseconds kUntakenBound{3000};
inline constexpr std::chrono::milliseconds kEndBound{10000};

// From now on a quit signal closes `form` and then ends the event loop with status 0 (1 after
// EndForFault), and the program must end within kEndBound. Call
// after Block(), on the GUI thread, once the QApplication exists. A signal that came after
// Block() and before this call is taken at once, when the event loop runs. Returns false, after
// printing why on stderr, if the signalfd could not be made; the signals are then unblocked on
// the calling thread, so that they end the program at once (their default) instead of never.
bool CloseOnQuitSignal(QWidget& form);

}  // namespace window
