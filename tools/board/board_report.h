// SPDX-License-Identifier: GPL-3.0-or-later
// The board's input report: eight bytes, one per channel, no report ID.
//
// In pattern mode the eight bytes carry a sequence number instead of readings, so that a test
// can tell a lost, repeated, reordered or damaged report from a good one: bytes 0 to 3 hold the
// number (little-endian) and bytes 4 to 7 its bitwise complement.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "acquisition/board.h"

namespace board {

inline constexpr std::uint16_t kBoardVendorId = acquisition::kVendorId;
inline constexpr std::uint16_t kBoardProductId = acquisition::kProductId;
using acquisition::kReportSize;

using Report = std::array<std::uint8_t, kReportSize>;

Report PatternReport(std::uint32_t sequence);

// The sequence number of a pattern report; nullopt when the check bytes do not match.
std::optional<std::uint32_t> PatternSequence(const Report& report);

}  // namespace board
