// SPDX-License-Identifier: GPL-3.0-or-later
// A device source whose devices and reports are scripted by a test. The test thread plugs and
// unplugs devices and pushes reports; the library under test sees them as events, enumeration
// results and connection reads, exactly as from the system.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "device_source.h"

namespace hid::testing {

class ScriptedDeviceSource final : public DeviceSource {
  public:
    // Script side (test thread).
    void Plug(const std::string& path, std::uint16_t vendorId, std::uint16_t productId);
    void Unplug(const std::string& path);  // open connections report Disconnected
    void SetAccess(const std::string& path, bool allowed);
    void EmitChange(const std::string& path);  // a udev "change" event for the node
    // Queues a report on every open connection of `path`; false when none is open.
    bool Push(const std::string& path, std::vector<std::uint8_t> report);
    int OpenCount(const std::string& path) const;  // how often Open succeeded for the node
    int OpenNow(const std::string& path) const;    // connections not yet closed
    // Connections of any node, unplugged ones included, that the library has not yet closed.
    int LiveConnections() const;
    std::set<std::string> EverOpened() const;
    void FailMonitor() { failMonitor_ = true; }

    // DeviceSource side (library threads).
    std::unique_ptr<DeviceMonitor> OpenMonitor() override;
    std::vector<DeviceInfo> Enumerate() override;
    OpenResult Open(const DeviceInfo& device) override;

    struct Channel {
        std::deque<std::vector<std::uint8_t>> reports;
        bool disconnected = false;
        bool cancelled = false;
        bool closed = false;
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
    };

    mutable std::mutex mutex_;
    // Two, so that a report does not wake the monitor thread nor an event the readers.
    std::condition_variable monitorChanged_;  // events, wakes
    std::condition_variable readersChanged_;  // reports, cancels, unplugs
    std::map<std::string, Device> devices_;
    std::vector<DeviceEvent> pending_;
    bool woken_ = false;
    bool failMonitor_ = false;
    std::map<std::string, int> openCount_;
    int liveConnections_ = 0;
    std::multimap<std::string, std::shared_ptr<Channel>> channels_;
};

}  // namespace hid::testing
