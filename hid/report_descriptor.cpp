// SPDX-License-Identifier: GPL-3.0-or-later
#include "hid/report_descriptor.h"

namespace hid {

namespace {
constexpr std::uint8_t kLongItem = 0xFE;
constexpr std::uint8_t kReportIdPrefix = 0x84;  // tag 8, type global, without its size bits
}  // namespace

bool DescriptorUsesReportIds(std::span<const std::uint8_t> descriptor) {
    std::size_t at = 0;
    while (at < descriptor.size()) {
        const std::uint8_t prefix = descriptor[at];
        if (prefix == kLongItem) {
            // bDataSize, bLongItemTag, then the data.
            if (at + 1 >= descriptor.size()) return false;
            at += 3 + std::size_t{descriptor[at + 1]};
            continue;
        }
        // A short item's size is 0, 1, 2 or 4 bytes (the code 3 means 4).
        const std::size_t size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        if ((prefix & 0xFC) == kReportIdPrefix) return true;
        at += 1 + size;
    }
    return false;
}

}  // namespace hid
