// SPDX-License-Identifier: GPL-3.0-or-later
// The HID library the window reads, one of several: the system's, or a replay's. The window
// keeps one library for its life (its handlers hold a reference); this passes every call on to
// the library chosen now, so that "Open recording…" can put a replay's library in the place
// of the system's while the window runs. With none chosen every call fails, as a library that
// is not connected. GUI thread only, as the calls it passes on. Every function of
// hid::HidFunctions is passed on, also those with a default there.
#pragma once

#include "hid/hid_functions.h"

namespace hid {

class LibrarySwitch final : public hid::HidFunctions {
  public:
    explicit LibrarySwitch(hid::HidFunctions* target) : target_(target) {}

    // Choose only while the window is detached from the library (HIDDLLInterface::HidDetach).
    void Choose(hid::HidFunctions* target) { target_ = target; }
    hid::HidFunctions* Chosen() const { return target_; }

    std::int32_t Connect(hid::WindowHandle window) override {
        return target_ ? target_->Connect(window) : 0;
    }
    std::int32_t Disconnect() override { return target_ ? target_->Disconnect() : 0; }
    hid::DeviceHandle GetHandle(std::int32_t vendorId, std::int32_t productId) override {
        return target_ ? target_->GetHandle(vendorId, productId) : 0;
    }
    std::int32_t SetReadNotify(hid::DeviceHandle handle, std::int32_t enable) override {
        return target_ ? target_->SetReadNotify(handle, enable) : 0;
    }
    hid::ReadProblem ReadProblemOf(hid::DeviceHandle handle) override {
        return target_ ? target_->ReadProblemOf(handle) : hid::ReadProblem{};
    }
    std::int32_t Read(hid::DeviceHandle handle, hid::ReadBuffer buffer) override {
        return target_ ? target_->Read(handle, buffer) : 0;
    }
    std::int32_t ReadWithInfo(hid::DeviceHandle handle, hid::ReadBuffer buffer,
                              hid::ReportInfo& info) override {
        return target_ ? target_->ReadWithInfo(handle, buffer, info) : 0;
    }
    bool GetDeviceTimes(hid::DeviceHandle handle, hid::DeviceTimes& times) override {
        return target_ && target_->GetDeviceTimes(handle, times);
    }
    std::uint64_t ReportsUnreadAtDisconnect() override {
        return target_ ? target_->ReportsUnreadAtDisconnect() : 0;
    }

  private:
    hid::HidFunctions* target_;
};

}  // namespace hid
