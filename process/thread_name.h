// SPDX-License-Identifier: GPL-3.0-or-later
// Names for the program's own threads, as top, perf and /proc/PID/task/*/comm show them:
// "pel-" and the thread's part, e.g. "pel-hid-reader", so that a benchmark or a look at a
// busy program tells the library's reader from the recording's writer (threads left unnamed
// all show the program's name). Qt's own threads keep Qt's names ("QDBusConnection",
// "Thread (pooled)").
//
// Threads: called by the thread to be named, first thing. A name the kernel refuses is left
// as it was; nothing else depends on it.
#pragma once

#include <pthread.h>

namespace process {

// The kernel keeps 15 bytes of a name: with the prefix, 11 for `role`; more are cut.
inline constexpr char kThreadPrefix[] = "pel-";

void NameThisThread(const char* role);
// The same for `thread` from another thread (one made with pthread_create).
void NameThread(pthread_t thread, const char* role);

}  // namespace process
