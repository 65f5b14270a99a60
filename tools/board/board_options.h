// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of pelidron-board.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "acquisition/board.h"
#include "tools/board/board_report.h"
#include "tools/board/waveform.h"

namespace board {

inline constexpr int kMaxRate = 1000;
inline constexpr std::size_t kChannels = acquisition::kChannels;

struct BoardOptions {
    int rate = 100;  // reports a second
    // A mix that shows every kind at once when the board is started without options.
    std::array<Waveform, kChannels> waves = {{
        {WaveKind::Sine, 2.0, 0},
        {WaveKind::Triangle, 2.0, 0},
        {WaveKind::Square, 1.0, 0},
        {WaveKind::Ramp, 2.5, 0},
        {WaveKind::Noise, 1.0, 0},
        {WaveKind::Constant, 1.0, 128},
        {WaveKind::Sine, 5.0, 0},
        {WaveKind::Constant, 1.0, 255},
    }};
    bool pattern = false;
    std::optional<std::uint64_t> count;    // reports per plug-in (per start with startOnSignal)
    bool startOnSignal = false;            // stream only after SIGUSR1
    std::optional<double> pluggedSeconds;  // unplug after this long
    double unpluggedSeconds = 1.0;
    std::optional<int> cycles;  // plug-ins in all; without it, forever
    std::uint16_t vendorId = kBoardVendorId;
    std::uint16_t productId = kBoardProductId;
    std::string name = "MIRVOK 18F2550 PELIDRON (virtual board)";
    // Firmware that numbers its reports: the descriptor declares this report ID and every
    // report goes out with it first. The board itself numbers none.
    std::optional<std::uint8_t> reportId;
    bool quiet = false;
};

struct ParsedOptions {
    std::optional<BoardOptions> options;  // set when the arguments are good
    bool help = false;                    // --help was asked for
    std::string error;                    // what was wrong, when neither of the above
};

// `args` without the program name.
ParsedOptions ParseBoardOptions(std::span<const std::string_view> args);

std::string BoardUsage();

}  // namespace board
