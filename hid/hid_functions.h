// SPDX-License-Identifier: GPL-3.0-or-later
// The functions the program calls on its HID library.
//
// Results are 32-bit values of which the caller looks at the low 16 bits: non-zero is success.
// Flags passed in follow the same rule; the program passes true as -1.
//
// Notifications: from Connect until Disconnect the library posts HidNotifyMessage (0x80C8) to
// the connected window, with wParam
//   1  a device was plugged in        lParam: its handle
//   2  a device was removed           lParam: its handle
//   3  the set of devices changed     lParam: 0
//   4  a device has a report queued   lParam: its handle (one message per report, but no more
//                                     than a queue-full waiting unanswered; see hid_library.h)
// Each plug or unplug is followed by one "changed". Right after Connect the library posts
// "plugged" for each device present and one "changed".
//
// Threads: every function here belongs to the GUI thread (the one that owns the window).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace hid {

using DeviceHandle = std::uint32_t;
using WindowHandle = std::uint32_t;

inline constexpr std::uint32_t kNotifyMessage = 0x80C8;
inline constexpr std::int32_t kEventPlugged = 1;
inline constexpr std::int32_t kEventUnplugged = 2;
inline constexpr std::int32_t kEventChanged = 3;
inline constexpr std::int32_t kEventRead = 4;

// Byte 0 is the report ID, 0 for a device without report IDs (the board has none); bytes 1 to 8
// are the report.
inline constexpr std::size_t kReadBufferSize = 9;
using ReadBuffer = std::span<std::uint8_t, kReadBufferSize>;

// A result (or a flag) counts by its low 16 bits: non-zero is success (true).
constexpr bool Succeeded(std::int32_t result) {
    return static_cast<std::int16_t>(result) != 0;
}

// A source's own clock went from `from` to `to` (microseconds by that clock) between two of its
// reports: a seek or a step back in a replay, a loop's new pass.
struct SourceJump {
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool operator==(const SourceJump&) const = default;
};

// What the library knows about one report besides its bytes.
struct ReportInfo {
    ReportInfo() = default;
    ReportInfo(std::chrono::steady_clock::time_point arrival, std::uint64_t droppedBefore)
        : arrival(arrival), droppedBefore(droppedBefore) {}

    // When the library's reader got the report from the kernel (monotonic clock).
    std::chrono::steady_clock::time_point arrival{};
    // Reports of this device dropped since the one read before it, because its queue was full;
    // the gap lies just before this report.
    std::uint64_t droppedBefore = 0;
    // The report's time by its source's own clock, microseconds, for a source that keeps one (a
    // replayed recording: the row's time in the file, whatever the replay's speed, pauses and
    // seeks). That is the report's time for every part that keeps times; only a board's
    // reports have none, and their time is `arrival`.
    std::optional<std::int64_t> sourceMicros;
    // The source's clock jumped just before this report; its sourceMicros is at or after `to`.
    std::optional<SourceJump> jumpBefore;
};

// When the library saw a device come and go (monotonic clock), so that the program can put its
// plug and unplug in order with the arrival times of its reports: `attached` lies before the
// first report's arrival, `removed` after the last one's.
struct DeviceTimes {
    std::chrono::steady_clock::time_point attached{};
    std::chrono::steady_clock::time_point removed{};  // the epoch while it is attached
    // The same by the source's own clock, for a source that keeps one (a replay: the file's
    // times of its plug and unplug marks, or where the replay was then).
    std::optional<std::int64_t> attachedSource{};
    std::optional<std::int64_t> removedSource{};
};

// Why a device is not read after SetReadNotify(handle, enable != 0) returned 0.
struct ReadProblem {
    enum class Kind {
        None,      // it is read, or was never asked to be
        NoAccess,  // its node may not be opened (no udev rule in effect)
        Gone,      // it went away before it could be opened
        Failed,    // any other failure
    };
    Kind kind = Kind::None;
    // The line the library printed about it (without a line for None and Gone): the node, the
    // system's words, and for NoAccess the udev rule that gives access and how to apply it.
    std::string line;
    bool operator==(const ReadProblem&) const = default;
};

class HidFunctions {
  public:
    virtual ~HidFunctions() = default;

    // Starts watching the devices and reporting to `window`. Returns non-zero on success,
    // 0 when already connected or when device monitoring cannot be started.
    virtual std::int32_t Connect(WindowHandle window) = 0;

    // Stops every reader and the monitor and closes every device; nothing is posted after it
    // returns. Returns 0 when not connected.
    virtual std::int32_t Disconnect() = 0;

    // The handle of an attached device with these ids, 0 when there is none. Handles are
    // non-zero, stable while the device stays attached and never reused.
    virtual DeviceHandle GetHandle(std::int32_t vendorId, std::int32_t productId) = 0;

    // enable != 0: opens the device (once) and starts queueing its reports.
    // enable == 0: stops reading and closes the device.
    // Returns 0 for handle 0, an unknown or removed handle, a device that cannot be opened, or
    // when not connected.
    virtual std::int32_t SetReadNotify(DeviceHandle handle, std::int32_t enable) = 0;

    // Why the last SetReadNotify(handle, enable != 0) left `handle` unread; Kind::None when it
    // is read, for a handle never asked for or unknown, and from a library that cannot tell.
    virtual ReadProblem ReadProblemOf(DeviceHandle /*handle*/) { return {}; }

    // Moves the oldest queued report of `handle` into `buffer` and returns non-zero. With
    // nothing queued returns 0 and leaves `buffer` untouched. Never writes past 9 bytes. Byte 0
    // is the report's ID for a device whose reports carry one, else 0. The reports queued when a
    // device goes stay readable (their notifications were posted before its "unplugged"), until
    // they are read or the library disconnects.
    virtual std::int32_t Read(DeviceHandle handle, ReadBuffer buffer) = 0;

    // Read, and also tells when the report arrived and how many were dropped before it. `info`
    // is only written on success. A library that keeps neither stamps the time of this call
    // and drops nothing.
    virtual std::int32_t ReadWithInfo(DeviceHandle handle, ReadBuffer buffer, ReportInfo& info) {
        const std::int32_t result = Read(handle, buffer);
        if (static_cast<std::int16_t>(result) != 0) {
            info = {std::chrono::steady_clock::now(), 0};
        }
        return result;
    }

    // When the device of `handle` came and, if it has gone, went; false for a handle the
    // library does not know (any more; it keeps the last few that went). A library that keeps
    // no times knows none.
    virtual bool GetDeviceTimes(DeviceHandle handle, DeviceTimes& times) {
        (void)handle;
        (void)times;
        return false;
    }

    // How many reports the last Disconnect dropped unread: read from their devices and
    // notified, but never taken by a Read. 0 for a library that keeps none.
    virtual std::uint64_t ReportsUnreadAtDisconnect() { return 0; }
};

}  // namespace hid
