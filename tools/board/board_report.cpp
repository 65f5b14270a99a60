// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/board/board_report.h"

namespace board {

// Packs a 32-bit sequence number and its complement into a report and unpacks it again: 0x0102
// becomes 02 01 00 00 FD FE FF FF.
Report PatternReport(std::uint32_t sequence) {
    Report report{};
    for (std::size_t i = 0; i < 4; ++i) {
        report[i] = static_cast<std::uint8_t>(sequence >> (8 * i));
        report[i + 4] = static_cast<std::uint8_t>(~report[i]);
    }
    return report;
}

std::optional<std::uint32_t> PatternSequence(const Report& report) {
    std::uint32_t sequence = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The complement is computed as an int, so it must be cut back to eight bits before
        // comparing.
        if (static_cast<std::uint8_t>(~report[i]) != report[i + 4]) return std::nullopt;
        sequence |= static_cast<std::uint32_t>(report[i]) << (8 * i);
    }
    return sequence;
}

}  // namespace board
