// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program's messages go: one line each on standard error, "pelidron: what happened",
// as a terminal shows them and journald keeps them (no colour; a progress line only where
// standard error is a terminal). Both programs print through here, so that each line carries
// the name of the program that says it: main sets it once, "pelidron" or "pelidron-logger".
//
// Threads: any. A line goes out in one write, so lines said at once from two threads never mix;
// the name is read without a lock, which is why it is set before any thread starts. A line that
// cannot be written (standard error closed, its reader gone: EPIPE, as SIGPIPE is ignored) is
// lost and nothing else happens; the caller is never told.
//
// How a failure is reported, one shape for each kind of code:
//   - Qt-free code that makes something (a writer, a replay engine, a parsed pattern or
//     duration) returns it empty (nullptr, std::nullopt) with the reason in a
//     `std::string& error` argument; what does something and has more to tell (a file opened,
//     an export's files, a .partial finished) returns a struct whose `error` is empty when it
//     worked; an object that may be unusable from its start answers Error().
//   - Qt code on the GUI thread returns the reason as a QString, empty when it worked
//     (Recorder::Start, SavePng, SaveViewTo, calibration::SaveSettings, ReplayWindow::Replay).
//   - What wraps a system call (signal_watch.h) returns false with errno set, as the call does.
//   - The HID functions keep the board library's convention: 0 for failure, and success in the
//     low 16 bits (hid::Succeeded).
//   - A failure no caller can act on but the user should know of is said through here where it
//     happens, once (not again by each caller), and the call returns false.
#pragma once

#include <string>
#include <string_view>

namespace process {

// The name before each line: "pelidron" until a main sets another. Call first thing in main,
// before any thread starts; `name` must live as long as the program (a string literal).
void SetProgramName(const char* name);
const char* ProgramName();

// "NAME: line", without a line end.
std::string Named(std::string_view line);

// "NAME: line\n" on standard error.
void Say(std::string_view line);

// `text` on standard error as it is: Qt's own messages, a line that already carries the
// program's name (the HID library's, whose lines are also shown in the window), a progress line
// that ends in "\r" instead of a line end.
void Print(std::string_view text);

// Say() for a signal handler: only write(2), no allocation; a line longer than 255 bytes is cut.
void SayFromSignalHandler(const char* line);

}  // namespace process
