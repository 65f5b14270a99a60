// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP read from a signalfd in the event loop (QtCore only, so that the
// headless logger takes them the same way as the window): the three are blocked before any
// thread starts, so no code runs in a signal handler and no thread's system call is
// interrupted by them. Only these three are touched; the HID library's own signals and every
// other disposition stay as they are.
//
// The window adds a watchdog: a thread of its own that ends the program where the event loop
// cannot, when it is blocked (Qt waiting for a thread that never started, see qt_threads.h).
//
// Threads: BlockQuitSignals and StartWatchdog on the main thread before any other starts,
// WatchQuitSignals on the thread of the event loop that is to take them; EndWithin and
// EndForFault from any thread. A failure leaves the signals at their default (they end the
// program at once) rather than blocked and never read, and is told by the return value.
#pragma once

#include <chrono>
#include <functional>
#include <string>

class QObject;

namespace process {

// Blocks the quit signals on the calling thread. Call first thing in main(), before Qt or the
// HID library start any thread: threads inherit the mask, and a thread that did not block them
// would be killed by them instead. A signal that was ignored when the program started (nohup
// ignores SIGHUP) is left ignored. Returns false, with errno set, if blocking failed.
bool BlockQuitSignals();

// From now on each quit signal that arrives calls `onSignal` with its number, on the calling
// thread, from the event loop, for as long as `owner` lives. Call after BlockQuitSignals(),
// once the application object exists. A signal that came after BlockQuitSignals() and before
// this call is taken when the event loop runs. Returns false, after saying why (messages.h),
// if the signalfd could not be made; the signals are then unblocked on the calling thread, so that
// they end the program at once (their default) instead of never.
bool WatchQuitSignals(QObject& owner, std::function<void(int signo)> onSignal);

// Starts the watchdog thread. From now on a quit signal that the event loop (WatchQuitSignals)
// has not taken within `untaken` ends the program at once: one line on stderr, _exit status 1.
// Call right after BlockQuitSignals(), before any other thread, so that it is the first to get
// one. Returns false with errno set when no thread could be started; the quit signals are then
// unblocked, so that they end the program at once (their default) instead of never.
bool StartWatchdog(std::chrono::milliseconds untaken);

// Once the program has decided to end (`signo`: the signal that asked, or 0): if it still runs
// after `bound`, the watchdog ends it the same way. Nothing without a watchdog.
void EndWithin(std::chrono::milliseconds bound, int signo);

// For a fault the program cannot go on after: says `line` (once, with the program's name, see
// messages.h) and asks the program to end as a quit signal does, by sending itself one; the
// watchdog's bounds hold. Faulted() is then true, and the program's status is to be 1.
void EndForFault(const std::string& line);
bool Faulted();

}  // namespace process
