// SPDX-License-Identifier: GPL-3.0-or-later
// Between the kernel's means (system_backend.cpp) and RealtimeKit's (realtimekit.cpp): the one
// D-Bus call the rest needs, passed in so that the kernel's side links QtCore only.
#pragma once

#include <sys/types.h>

#include "priority/stream_priority.h"

namespace priority::detail {

// Asks RealtimeKit's `method` for `tid` with `value` (a priority or a nice value) without
// waiting; `done` runs on the GUI thread with the answer.
using AskRealtimeKitFn = void (*)(const char* method, pid_t tid, int value, Backend::Done done);

// KernelBackend with RealtimeKit asked through `ask` where the kernel refuses.
Backend BackendAsking(AskRealtimeKitFn ask);

}  // namespace priority::detail
