// SPDX-License-Identifier: GPL-3.0-or-later
#include "hidraw_device_source.h"

#include <fcntl.h>
#include <hidapi.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace hid {
namespace {

// A reader blocks inside hid_read_timeout(), whose poll() we cannot hand a wake-up descriptor.
// Cancel therefore interrupts it with a signal whose handler does nothing: poll() then fails
// with EINTR and hidapi returns -1, which the reader tells apart from an unplug by errno.
int WakeSignal() {
    return SIGRTMIN;
}

void IgnoreWakeSignal(int) {}

void InstallWakeSignalHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = &IgnoreWakeSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the interrupted poll() must return
        sigaction(WakeSignal(), &action, nullptr);
    });
}

std::string ErrnoText(int error) {
    return std::strerror(error);
}

class UdevMonitor final : public DeviceMonitor {
  public:
    UdevMonitor(udev* context, udev_monitor* monitor, int wakeFd)
        : udev_(context), monitor_(monitor), wakeFd_(wakeFd) {}
    ~UdevMonitor() override {
        udev_monitor_unref(monitor_);
        udev_unref(udev_);
        close(wakeFd_);
    }

    std::vector<DeviceEvent> Wait() override {
        std::vector<DeviceEvent> events;
        pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        for (;;) {
            const int ready = poll(fds, 2, -1);
            if (ready > 0) break;
            if (ready < 0 && errno != EINTR) return events;
        }
        if (fds[1].revents & POLLIN) {
            eventfd_t count;
            eventfd_read(wakeFd_, &count);
        }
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
                events.push_back(std::move(event));
                udev_device_unref(device);
            }
        }
        return events;
    }

    void Wake() override { eventfd_write(wakeFd_, 1); }

  private:
    udev* udev_;
    udev_monitor* monitor_;
    int wakeFd_;
};

class HidapiConnection final : public DeviceConnection {
  public:
    explicit HidapiConnection(hid_device* device) : device_(device) {}
    ~HidapiConnection() override { hid_close(device_); }

    ReadStatus ReadReport(std::vector<std::uint8_t>& report) override {
        reader_.store(pthread_self());
        readerKnown_.store(true);
        unsigned char buffer[64];
        for (;;) {
            if (cancelled_.load()) return ReadStatus::Cancelled;
            // errno is cleared first: on an unplug hidapi returns -1 without a failing call,
            // and a stale EINTR must not turn that into "try again".
            errno = 0;
            const int n = hid_read_timeout(device_, buffer, sizeof buffer, -1);
            if (n > 0) {
                report.assign(buffer, buffer + n);
                return ReadStatus::Report;
            }
            if (n == 0) continue;  // an empty report
            if (cancelled_.load()) return ReadStatus::Cancelled;
            if (errno == EINTR) continue;
            return ReadStatus::Disconnected;
        }
    }

    void Cancel() override {
        cancelled_.store(true);
        if (readerKnown_.load()) pthread_kill(reader_.load(), WakeSignal());
    }

  private:
    hid_device* device_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> readerKnown_{false};
    std::atomic<pthread_t> reader_{};
};

}  // namespace

HidrawDeviceSource::HidrawDeviceSource() {
    InstallWakeSignalHandler();
}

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
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevMonitor>(context, monitor, wakeFd);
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
    OpenResult result;
    // Probe the node ourselves first. This gives a clear errno for the permission case, and it
    // keeps hidapi 0.13's hid_open_path away from nodes that are already going: when its own
    // open succeeds but its first ioctl fails, it writes to the device it has just freed
    // (hidapi issue 542, fixed in 0.14). After this probe that can only happen if the device
    // vanishes in the microseconds between the probe and hid_open_path.
    const int fd = open(device.path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        result.detail = ErrnoText(error);
        result.status = (error == EACCES || error == EPERM) ? OpenResult::Status::PermissionDenied
                        : (error == ENOENT || error == ENODEV || error == ENXIO)
                            ? OpenResult::Status::Gone
                            : OpenResult::Status::Failed;
        return result;
    }
    int descriptorSize = 0;
    const bool answers = ioctl(fd, HIDIOCGRDESCSIZE, &descriptorSize) >= 0;
    const int probeError = errno;
    close(fd);
    if (!answers) {
        result.detail = ErrnoText(probeError);
        result.status =
            probeError == ENODEV ? OpenResult::Status::Gone : OpenResult::Status::Failed;
        return result;
    }
    hid_device* handle = hid_open_path(device.path.c_str());
    if (!handle) {
        const wchar_t* error = hid_error(nullptr);
        result.detail = "hid_open_path failed";
        if (error) {
            char text[256];
            std::snprintf(text, sizeof text, "%ls", error);
            result.detail = text;
        }
        result.status = OpenResult::Status::Gone;
        return result;
    }
    result.status = OpenResult::Status::Opened;
    result.connection = std::make_unique<HidapiConnection>(handle);
    return result;
}

}  // namespace hid
