// SPDX-License-Identifier: GPL-3.0-or-later
// The system's HID devices: hidapi (hidraw backend) to enumerate, open and read, and a libudev
// monitor on the "hidraw" subsystem for changes of the device set. The monitor listens to
// events from udev rather than from the kernel, so a device is announced only after udev's
// rules have set its permissions.
#pragma once

#include "device_source.h"

namespace hid {

class HidrawDeviceSource final : public DeviceSource {
  public:
    HidrawDeviceSource();
    std::unique_ptr<DeviceMonitor> OpenMonitor() override;
    std::vector<DeviceInfo> Enumerate() override;
    OpenResult Open(const DeviceInfo& device) override;
};

}  // namespace hid
