// SPDX-License-Identifier: GPL-3.0-or-later
// A device source whose devices and reports are scripted by a test. The test thread plugs and
// unplugs devices and pushes reports; the library under test sees them as events, enumeration
// results and connection reads, exactly as from the system. Each connection is one end of a
// SOCK_SEQPACKET socket pair, so that the library's reader polls and reads a real descriptor as
// it does a hidraw node: one report per read(), POLLHUP once the device is unplugged.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hid/device_source.h"

namespace hid::testing {

class ScriptedDeviceSource final : public DeviceSource {
  public:
    // Script side (test thread).
    // `reportIds`: the device numbers its reports, each pushed report begins with its ID.
    void Plug(const std::string& path, std::uint16_t vendorId, std::uint16_t productId,
              bool reportIds = false);
    void Unplug(const std::string& path);  // open connections report Disconnected
    void SetAccess(const std::string& path, bool allowed);
    void EmitChange(const std::string& path);  // a udev "change" event for the node
    // Sends a report to every open connection of `path`; false when none is open. Waits while
    // a reader has not taken what the socket holds (a few hundred reports), never for a window.
    bool Push(const std::string& path, const std::vector<std::uint8_t>& report);
    int OpenCount(const std::string& path) const;  // how often Open succeeded for the node
    int OpenNow(const std::string& path) const;    // connections not yet closed
    // Connections of any node, unplugged ones included, that the library has not yet closed.
    int LiveConnections() const;
    std::set<std::string> EverOpened() const;
    void FailMonitor() { failMonitor_ = true; }
    // The next `count` waits of the monitor fail with `error`.
    void FailWaits(int count, int error);
    int Waits() const;  // waits of the monitor so far
    // Called on a reader thread for each report it has read, before the library queues it.
    void SetOnReport(std::function<void()> hook);

    // DeviceSource side (library threads).
    std::unique_ptr<DeviceMonitor> OpenMonitor() override;
    std::vector<DeviceInfo> Enumerate() override;
    OpenResult Open(const DeviceInfo& device) override;

    struct Channel {
        ~Channel();
        int fd = -1;          // the script's end
        bool closed = false;  // the library closed its end
    };

  private:
    class Monitor;
    class Connection;
    friend class Monitor;
    friend class Connection;

    void AddEvent(DeviceEvent::Action action, const std::string& path);

    struct Device {
        DeviceInfo info;
        bool allowed = true;
        bool reportIds = false;
    };

    mutable std::mutex mutex_;
    std::condition_variable monitorChanged_;  // events, wakes
    std::map<std::string, Device> devices_;
    std::vector<DeviceEvent> pending_;
    bool woken_ = false;
    bool failMonitor_ = false;
    int failingWaits_ = 0;
    int waitError_ = 0;
    int waits_ = 0;
    std::map<std::string, int> openCount_;
    int liveConnections_ = 0;
    std::multimap<std::string, std::shared_ptr<Channel>> channels_;
    std::function<void()> onReport_;
};

}  // namespace hid::testing
