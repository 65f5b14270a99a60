// SPDX-License-Identifier: GPL-3.0-or-later
// What the library needs to know of a HID report descriptor: whether the device numbers its
// reports. With report IDs, hidraw's read() hands out each report with its ID as the first
// byte, and the report's own bytes follow; without, the report alone.
#pragma once

#include <cstdint>
#include <span>

namespace hid {

// Walks the descriptor's items (HID 1.11, 6.2.2): true when a Report ID item (global, tag 8)
// is among them. A descriptor cut short or otherwise damaged is read as far as it goes; the
// walk takes one step per item, so any input ends in time linear in its length.
bool DescriptorUsesReportIds(std::span<const std::uint8_t> descriptor);

}  // namespace hid
