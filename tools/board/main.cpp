// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <string_view>
#include <vector>

#include "tools/board/board_options.h"
#include "tools/board/uhid_board.h"

// Parses the arguments and runs the board with them. Help goes to stdout with status 0, a bad
// argument to stderr with status 2; otherwise RunBoard's result is the exit status.
int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const board::ParsedOptions parsed = board::ParseBoardOptions(args);
    if (parsed.help) {
        std::fputs(board::BoardUsage().c_str(), stdout);
        return 0;
    }
    if (!parsed.options) {
        std::fprintf(stderr, "pelidron-board: %s\n\n%s", parsed.error.c_str(),
                     board::BoardUsage().c_str());
        return 2;
    }
    return board::RunBoard(*parsed.options);
}
