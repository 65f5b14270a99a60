// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a device's report descriptor, as the HID library reads one from each node it
// opens: the walk must end in time linear in the length (libFuzzer's -timeout and its slow-input
// report) and read nothing outside the bytes (AddressSanitizer, with the input in a buffer of
// exactly its size).
#include <cstdint>
#include <span>

#include "hid/report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hid::DescriptorUsesReportIds(std::span<const std::uint8_t>(data, size));
    return 0;
}
