// SPDX-License-Identifier: GPL-3.0-or-later
// Our HID library on the system's hidraw devices, driven the way the program drives it: its
// notifications are posted to a queue that one thread takes in order, as the window's message
// loop would, and "changed" enables read notification for the board while "read" reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hid/hid_library.h"
#include "tools/board/board_report.h"

namespace rig {

using Clock = std::chrono::steady_clock;

struct Notification {
    std::int32_t code = 0;
    hid::DeviceHandle handle = 0;
    Clock::time_point at;
};

struct ReadRecord {
    hid::DeviceHandle handle = 0;
    std::uint8_t id = 0;  // byte 0: the report ID, 0 for a device that numbers none
    board::Report report{};
    Clock::time_point at;
};

class LibraryHost {
  public:
    LibraryHost();
    ~LibraryHost();

    hid::HidLibrary& Library() { return *library_; }

    // On "changed": GetHandle for the board and SetReadNotify on it, as the program does.
    bool enableOnChanged = true;

    // Takes notifications in order until `done` holds (checked after each one and at the start)
    // or `timeout` has passed; whether `done` held.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Takes notifications for the whole of `span`.
    void PumpFor(std::chrono::milliseconds span);

    const std::vector<Notification>& Notifications() const { return handled_; }
    const std::vector<ReadRecord>& Reads() const { return reads_; }
    std::vector<std::string> Diagnostics() const;
    // Results of the SetReadNotify calls made on "changed", in order.
    const std::vector<std::int32_t>& EnableResults() const { return enableResults_; }

    std::size_t Count(std::int32_t code) const;

  private:
    void Handle(const Notification& notification);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Notification> queue_;
    std::vector<std::string> diagnostics_;

    std::vector<Notification> handled_;
    std::vector<ReadRecord> reads_;
    std::vector<std::int32_t> enableResults_;

    // Last, so that it is destroyed (and stops posting) before the queue it posts to.
    std::unique_ptr<hid::HidLibrary> library_;
};

// "plugged" "unplugged" "changed" "read" for the notification codes.
std::string CodeName(std::int32_t code);

}  // namespace rig
