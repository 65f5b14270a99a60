// SPDX-License-Identifier: GPL-3.0-or-later
// A HID library whose answers a test scripts and whose calls it records.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_functions.h"

namespace hid::testing {

class FakeHidLibrary final : public HidFunctions {
  public:
    std::vector<std::string> calls;  // e.g. "Connect(5)", "GetHandle(6020,2008)"
    std::int32_t connectResult = 1;
    std::int32_t disconnectResult = 1;
    DeviceHandle handle = 0;
    bool refuseReadNotify = false;  // SetReadNotify fails for every handle, not only for 0
    ReadProblem problem;            // what ReadProblemOf answers
    std::deque<std::optional<std::array<std::uint8_t, 9>>> reads;  // nullopt: Read fails
    std::function<void()> onConnect;
    std::function<void()> onDisconnect;
    std::map<DeviceHandle, DeviceTimes> times;  // GetDeviceTimes answers from here
    std::uint64_t unreadAtDisconnect = 0;
    // ReadWithInfo's arrival times, one per read taken from `reads`; none left: the time now.
    std::deque<std::chrono::steady_clock::time_point> arrivals;

    std::int32_t Connect(WindowHandle window) override {
        calls.push_back("Connect(" + std::to_string(window) + ")");
        if (onConnect) onConnect();
        return connectResult;
    }
    std::int32_t Disconnect() override {
        calls.push_back("Disconnect()");
        if (onDisconnect) onDisconnect();
        return disconnectResult;
    }
    DeviceHandle GetHandle(std::int32_t vendorId, std::int32_t productId) override {
        calls.push_back("GetHandle(" + std::to_string(vendorId) + "," + std::to_string(productId) +
                        ")");
        return handle;
    }
    std::int32_t SetReadNotify(DeviceHandle h, std::int32_t enable) override {
        calls.push_back("SetReadNotify(" + std::to_string(h) + "," + std::to_string(enable) + ")");
        return h != 0 && !refuseReadNotify;
    }
    ReadProblem ReadProblemOf(DeviceHandle h) override {
        calls.push_back("ReadProblemOf(" + std::to_string(h) + ")");
        return problem;
    }
    std::int32_t Read(DeviceHandle h, ReadBuffer buffer) override {
        calls.push_back("Read(" + std::to_string(h) + ")");
        if (reads.empty()) return 0;
        auto next = reads.front();
        reads.pop_front();
        if (!next) return 0;
        std::copy(next->begin(), next->end(), buffer.begin());
        return 0x10000 | 1;  // only the low 16 bits count
    }
    std::int32_t ReadWithInfo(DeviceHandle h, ReadBuffer buffer, ReportInfo& info) override {
        const std::int32_t result = HidFunctions::ReadWithInfo(h, buffer, info);
        if (static_cast<std::int16_t>(result) != 0 && !arrivals.empty()) {
            info.arrival = arrivals.front();
            arrivals.pop_front();
        }
        return result;
    }
    bool GetDeviceTimes(DeviceHandle h, DeviceTimes& found) override {
        auto it = times.find(h);
        if (it == times.end()) return false;
        found = it->second;
        return true;
    }
    std::uint64_t ReportsUnreadAtDisconnect() override { return unreadAtDisconnect; }
};

}  // namespace hid::testing
