// SPDX-License-Identifier: GPL-3.0-or-later
// Where the HID library's devices come from: the system's hidraw devices in the program, a
// scripted set in the tests.
//
// Threads: OpenMonitor, Enumerate and Open are called only on the library's monitor thread.
// A DeviceMonitor waits on that thread; its Wake may be called from any thread. A
// DeviceConnection is read on exactly one reader thread; its Cancel may be called from any
// thread, and its destructor runs on the reader thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hid {

struct DeviceInfo {
    std::string path;  // the device node, e.g. /dev/hidraw3; the identity of an attached device
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

struct DeviceEvent {
    enum class Action { Added, Removed, Changed };
    Action action = Action::Changed;
    std::string path;
};

class DeviceMonitor {
  public:
    virtual ~DeviceMonitor() = default;
    // Blocks until the device set may have changed or Wake() was called. Returns the events
    // seen (empty when only woken). A wake that comes before the wait is not lost.
    virtual std::vector<DeviceEvent> Wait() = 0;
    virtual void Wake() = 0;
};

class DeviceConnection {
  public:
    enum class ReadStatus { Report, Disconnected, Cancelled };
    virtual ~DeviceConnection() = default;
    // Blocks until a report arrives (stored in `report`, without a report-ID byte), the device
    // goes away, or Cancel() is called.
    virtual ReadStatus ReadReport(std::vector<std::uint8_t>& report) = 0;
    // Makes a running or later ReadReport return Cancelled. May have to be repeated if the
    // reader had not yet started waiting (see HidLibrary); repeating it is harmless.
    virtual void Cancel() = 0;
};

struct OpenResult {
    enum class Status { Opened, PermissionDenied, Gone, Failed };
    Status status = Status::Failed;
    std::unique_ptr<DeviceConnection> connection;  // set when Opened
    std::string detail;                            // the system's words when not Opened
};

class DeviceSource {
  public:
    virtual ~DeviceSource() = default;
    // Called once per Connect, before the first Enumerate, so that no change is missed between
    // the two. Returns nullptr when the system's device events cannot be watched.
    virtual std::unique_ptr<DeviceMonitor> OpenMonitor() = 0;
    // Every HID device attached now. Opens nothing.
    virtual std::vector<DeviceInfo> Enumerate() = 0;
    virtual OpenResult Open(const DeviceInfo& device) = 0;
};

}  // namespace hid
