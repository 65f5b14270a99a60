// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP end the program as the window's close box does: the window is
// closed on the GUI thread (its Unload disconnects the library and joins the library's
// threads), the event loop ends and the program exits with 0. A desktop session that ends sends
// SIGTERM (and SIGHUP to what runs in its terminals), Ctrl-C sends SIGINT. How the signals are
// taken (blocked, read from a signalfd): signal_watch.h.
#pragma once

#include "signal_watch.h"

class QWidget;

namespace quit_signals {

// From now on a quit signal closes `window` and then ends the event loop with status 0. Call
// after Block(), on the GUI thread, once the QApplication exists. A signal that came after
// Block() and before this call is taken at once, when the event loop runs. Returns false, after
// printing why on stderr, if the signalfd could not be made; the signals are then unblocked on
// the calling thread, so that they end the program at once (their default) instead of never.
bool CloseOnQuitSignal(QWidget& window);

}  // namespace quit_signals
