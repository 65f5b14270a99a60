// SPDX-License-Identifier: GPL-3.0-or-later
#include "hid/hidraw_device_source.h"

#include <fcntl.h>
#include <hidapi.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hid/report_descriptor.h"
#include "hid/report_reader.h"

namespace hid {
namespace {

class UdevMonitor final : public DeviceMonitor {
  public:
    UdevMonitor(udev* context, udev_monitor* monitor) : udev_(context), monitor_(monitor) {}
    ~UdevMonitor() override {
        udev_monitor_unref(monitor_);
        udev_unref(udev_);
    }

    bool Valid() const { return wake_.Valid(); }

    Waited Wait() override {
        Waited waited;
        pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0},
                         {wake_.Descriptor(), POLLIN, 0}};
        for (;;) {
            const int ready = poll(fds, 2, -1);
            if (ready > 0) break;
            if (ready < 0 && errno != EINTR) {
                waited.error = errno;
                return waited;
            }
        }
        if (fds[1].revents & POLLIN) wake_.Clear();
        if (fds[0].revents & POLLIN) {
            // The monitor's socket does not block: take every event that is waiting.
            while (udev_device* device = udev_monitor_receive_device(monitor_)) {
                const char* action = udev_device_get_action(device);
                const char* node = udev_device_get_devnode(device);
                DeviceEvent event;
                event.path = node ? node : "";
                if (action && std::strcmp(action, "add") == 0) {
                    event.action = DeviceEvent::Action::Added;
                } else if (action && std::strcmp(action, "remove") == 0) {
                    event.action = DeviceEvent::Action::Removed;
                } else {
                    event.action = DeviceEvent::Action::Changed;
                }
                waited.events.push_back(std::move(event));
                udev_device_unref(device);
            }
        }
        return waited;
    }

    void Wake() override { wake_.Signal(); }

  private:
    udev* udev_;
    udev_monitor* monitor_;
    WakeEvent wake_;
};

class HidrawConnection final : public DeviceConnection {
  public:
    HidrawConnection(int fd, bool reportsCarryId) : fd_(fd), reportsCarryId_(reportsCarryId) {}
    ~HidrawConnection() override { close(fd_); }
    int Descriptor() const override { return fd_; }
    bool ReportsCarryId() const override { return reportsCarryId_; }

  private:
    int fd_;
    bool reportsCarryId_;
};

int SystemOpen(const char* path, int flags) {
    return open(path, flags);
}

int SystemIoctl(int fd, unsigned long request, void* argument) {
    return ioctl(fd, request, argument);
}

OpenResult Failure(int error, bool openFailed) {
    OpenResult result;
    result.detail = ErrnoText(error);
    // A node that is gone fails its open with ENOENT (removed by udev), ENODEV or ENXIO (the
    // kernel's device is gone), and its first ioctl with ENODEV.
    const bool gone =
        openFailed ? (error == ENOENT || error == ENODEV || error == ENXIO) : error == ENODEV;
    result.status = (openFailed && (error == EACCES || error == EPERM))
                        ? OpenResult::Status::PermissionDenied
                    : gone ? OpenResult::Status::Gone
                           : OpenResult::Status::Failed;
    return result;
}

}  // namespace

NodeCalls SystemNodeCalls() {
    return {&SystemOpen, &SystemIoctl};
}

HidrawDeviceSource::HidrawDeviceSource(NodeCalls calls) : calls_(calls) {}

std::unique_ptr<DeviceMonitor> HidrawDeviceSource::OpenMonitor() {
    hid_init();
    udev* context = udev_new();
    if (!context) return nullptr;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor) udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    auto watcher = std::make_unique<UdevMonitor>(context, monitor);
    if (!watcher->Valid()) return nullptr;
    return watcher;
}

std::vector<DeviceInfo> HidrawDeviceSource::Enumerate() {
    std::vector<DeviceInfo> devices;
    // hid_enumerate reads sysfs only; it opens no device node.
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* d = list; d; d = d->next) {
        if (!d->path) continue;
        devices.push_back({d->path, d->vendor_id, d->product_id});
    }
    hid_free_enumeration(list);
    return devices;
}

OpenResult HidrawDeviceSource::Open(const DeviceInfo& device) {
    // Read and write, as hidapi opened it, so that the udev rule's access is what counts; never
    // blocking, so that a reader waits only in poll() beside its wake-up descriptor.
    const int fd = calls_.open(device.path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Failure(errno, true);
    // The node answers for its device: a device that went between the open and here fails
    // with ENODEV, and is closed again without anything else having seen it.
    int descriptorSize = 0;
    hidraw_report_descriptor descriptor{};
    hidraw_devinfo info{};
    bool answered = calls_.ioctl(fd, HIDIOCGRDESCSIZE, &descriptorSize) == 0;
    if (answered) {
        descriptor.size = static_cast<__u32>(
            std::clamp(descriptorSize, 0, static_cast<int>(HID_MAX_DESCRIPTOR_SIZE)));
        answered = calls_.ioctl(fd, HIDIOCGRDESC, &descriptor) == 0;
    }
    if (answered) answered = calls_.ioctl(fd, HIDIOCGRAWINFO, &info) == 0;
    if (!answered) {
        const int error = errno;
        close(fd);
        return Failure(error, false);
    }
    // A node number is reused by the next device that comes: one plugged in between the
    // enumeration and this open is not the device asked for, and its reports are not its.
    if (static_cast<std::uint16_t>(info.vendor) != device.vendorId ||
        static_cast<std::uint16_t>(info.product) != device.productId) {
        close(fd);
        OpenResult result;
        result.status = OpenResult::Status::Gone;
        char ids[64];
        std::snprintf(ids, sizeof ids, "the node now answers for %04x:%04x",
                      static_cast<unsigned>(static_cast<std::uint16_t>(info.vendor)),
                      static_cast<unsigned>(static_cast<std::uint16_t>(info.product)));
        result.detail = ids;
        return result;
    }
    OpenResult result;
    result.status = OpenResult::Status::Opened;
    result.connection = std::make_unique<HidrawConnection>(
        fd, DescriptorUsesReportIds({descriptor.value, descriptor.size}));
    return result;
}

}  // namespace hid
