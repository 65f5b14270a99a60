// SPDX-License-Identifier: GPL-3.0-or-later
// Where the HID library's devices come from: the system's hidraw devices in the program, a
// scripted set in the tests.
//
// Threads: OpenMonitor, Enumerate and Open are called only on the library's monitor thread.
// A DeviceMonitor waits on that thread; its Wake may be called from any thread. A
// DeviceConnection's descriptor is polled and read on exactly one reader thread; the
// connection is destroyed on that thread, or on the monitor thread when no reader could be
// started for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hid/hid_functions.h"

namespace hid {

struct DeviceInfo {
    std::string path;  // the device node, e.g. /dev/hidraw3; the identity of an attached device
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    // A device of a source with a clock of its own (a replay): when it came, by that clock.
    std::optional<std::int64_t> sourceMicros{};
};

struct DeviceEvent {
    enum class Action { Added, Removed, Changed };
    Action action = Action::Changed;
    std::string path;
    // Removed, from a source with a clock of its own: when the device went, by that clock.
    std::optional<std::int64_t> sourceMicros{};
};

class DeviceMonitor {
  public:
    virtual ~DeviceMonitor() = default;
    struct Waited {
        std::vector<DeviceEvent> events;  // empty when only woken
        int error = 0;                    // errno when waiting itself failed
    };
    // Blocks until the device set may have changed or Wake() was called. A wake that comes
    // before the wait is not lost. A failed wait returns at once with `error` set; the library
    // then pauses before it waits again.
    virtual Waited Wait() = 0;
    virtual void Wake() = 0;
};

// An open device. Its descriptor does not block, hands out one report per read() (hidraw's
// way: no report-ID byte for a device without report IDs) and signals POLLHUP or POLLERR once
// the device is gone. The destructor closes it.
class DeviceConnection {
  public:
    virtual ~DeviceConnection() = default;
    virtual int Descriptor() const = 0;
    // Whether each report read begins with its report ID (the device's report descriptor
    // numbers its reports), which the library then hands out as byte 0.
    virtual bool ReportsCarryId() const { return false; }
    // How many reports the device itself says were lost just before the one in `packet` (what
    // one read() gave); it may shorten `reportLength` to the report's own bytes. hidraw's
    // reports say nothing of the kind; a replayed recording's do (replay/replay_board.h).
    // Called on the reader thread.
    virtual std::uint64_t MissingBefore(std::span<const std::uint8_t> packet,
                                        std::size_t& reportLength) const {
        (void)packet;
        (void)reportLength;
        return 0;
    }
    // The time the device's own clock gives the report in `packet` (what one read() gave), for
    // a device that keeps one, and a jump of that clock just before it; the library hands both
    // on in ReportInfo instead of judging the report by its arrival. hidraw's reports carry no
    // time; a replayed recording's carry the file's (replay/replay_board.h). Called on the
    // reader thread, before MissingBefore.
    struct SourceTime {
        std::int64_t micros = 0;
        std::optional<SourceJump> jumpBefore;
    };
    virtual std::optional<SourceTime> TimeOf(std::span<const std::uint8_t> packet) const {
        (void)packet;
        return std::nullopt;
    }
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
