// SPDX-License-Identifier: GPL-3.0-or-later
// What the window says about the board while it is not read: a word or two in the notice
// corner, the reason and what to do in the notice's tooltip, and the line on standard error at
// start when no board is attached. While the board is read there is nothing to say.
//
// Plain functions of their arguments (and of the files and the PATH they look at), called on the
// GUI thread; a file that is not there is only left out of the text.
#pragma once

#include <QString>

#include "acquisition/device_handlers.h"

namespace window {

struct BoardNotice {
    QString word;        // empty: nothing to show
    QString reason;      // the tooltip's text
    bool fault = false;  // the board is there but cannot be read, as opposed to not there
    bool operator==(const BoardNotice&) const = default;
};

BoardNotice NoticeOf(const acquisition::BoardStatus& status);

// Printed once, when the library's first look at the devices found no board.
QString WaitingForBoardLine();

// What a user can run to try the program without a board, as commands that work where the
// program runs: the program and the virtual board by the names on the PATH when installed, by
// their paths in a build tree. Empty where there is none.
struct TryWithoutBoard {
    QString program;  // "pelidron" or /path/to/build/app/pelidron
    QString example;  // the example recording
    QString board;    // "pelidron-board" or /path/to/build/tools/board/pelidron-board
};
// For a program whose executable is `programDir`/`programName`; `exampleFromBinDir` is the
// installed example relative to `programDir` (or absolute), `sourceExample` the one in the
// source tree, `builtBoard` the virtual board in the build tree; `path` the PATH to look names
// up in. What is installed beside the program comes first.
TryWithoutBoard FindTryWithoutBoard(const QString& programDir, const QString& programName,
                                    const QString& exampleFromBinDir, const QString& sourceExample,
                                    const QString& builtBoard, const QString& path);
// The text of the waiting line after "waiting for the board (USB 1784:07d8) to be plugged in".
QString TryWithoutBoardText(const TryWithoutBoard& ways);

}  // namespace window
