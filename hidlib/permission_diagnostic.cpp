/*
 * Formats one message from the device's path, its ids and the caller's error text, and ends it
 * with the steps that grant access.
 */
#include "permission_diagnostic.h"

#include <cstdio>

namespace hid {

std::string PermissionDiagnostic(const DeviceInfo& device, const std::string& detail) {
    char ids[32];
    // Padded to four hex digits: 0x12 and 0xab give 0012:00ab.
    std::snprintf(ids, sizeof ids, "%04x:%04x", device.vendorId, device.productId);
    return "pelidron: cannot open " + device.path + " (HID device " + ids + "): " + detail +
           ". Grant access with the udev rule 70-pelidron.rules: sudo install -m 644 "
           "70-pelidron.rules /etc/udev/rules.d/ && sudo udevadm control --reload-rules && "
           "sudo udevadm trigger, then re-plug the board.";
}

}  // namespace hid
