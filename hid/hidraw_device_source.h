// SPDX-License-Identifier: GPL-3.0-or-later
// The system's HID devices: hidapi (hidraw backend) to enumerate, the device node opened and
// read by ourselves, and a libudev monitor on the "hidraw" subsystem for changes of the device
// set. The monitor listens to events from udev rather than from the kernel, so a device is
// announced only after udev's rules have set its permissions.
//
// hidapi's hid_open_path is not used: in hidapi 0.13 (Debian 12) it frees its device and then
// writes to it when the node vanishes between its open and its first ioctl (hidapi issue 542,
// fixed in 0.14). Our own open needs nothing of hidapi's device: hidraw's read() already hands
// out one report at a time without a report-ID byte for a device without report IDs, exactly
// what hid_read returned, and its poll() tells an unplug.
#pragma once

#include "hid/device_source.h"

namespace hid {

// The calls Open makes on a node; a test replaces them to make a node fail or vanish at a
// chosen step, or answer for another device. Both return -1 with errno set on failure, like
// the system's.
struct NodeCalls {
    int (*open)(const char* path, int flags);
    int (*ioctl)(int fd, unsigned long request, void* argument);
};
NodeCalls SystemNodeCalls();

class HidrawDeviceSource final : public DeviceSource {
  public:
    explicit HidrawDeviceSource(NodeCalls calls = SystemNodeCalls());
    std::unique_ptr<DeviceMonitor> OpenMonitor() override;
    std::vector<DeviceInfo> Enumerate() override;
    // Opens the node and asks it what it is: a node that now answers for another device (its
    // number reused between the enumeration and the open) counts as gone; its report
    // descriptor tells whether its reports carry IDs.
    OpenResult Open(const DeviceInfo& device) override;

  private:
    NodeCalls calls_;
};

}  // namespace hid
