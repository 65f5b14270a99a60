// SPDX-License-Identifier: GPL-3.0-or-later
// What the board is, once for every part that reads, writes, draws or plays its reports: its USB
// ids, its eight channels "KANAL A" to "KANAL H", and the input report of one byte a channel.
// Plain constants and one array type; no Qt, no library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace acquisition {

// USB ids of the acquisition board.
inline constexpr std::uint16_t kVendorId = 0x1784;   // 6020
inline constexpr std::uint16_t kProductId = 0x07D8;  // 2008

// Channels "KANAL A" (index 0) to "KANAL H" (index 7).
inline constexpr int kChannels = 8;

// One input report: byte i is channel i's level, 0 to 255. The HID library's read buffer puts
// a report ID byte (0, the board has none) before it.
inline constexpr std::size_t kReportSize = kChannels;

// The eight levels of one report, indexed from 0 ("KANAL A").
using Levels = std::array<std::uint8_t, kChannels>;

// A channel's letter: 'A' for index 0.
constexpr char ChannelLetter(int index) {
    return static_cast<char>('A' + index);
}

}  // namespace acquisition
