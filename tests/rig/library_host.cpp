// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/rig/library_host.h"

#include <algorithm>

#include "hid/hidraw_device_source.h"

namespace rig {

// The library's callbacks put notifications and diagnostic lines into queues guarded by mutex_,
// from whichever thread the library uses. Pump takes the notifications one by one on the caller's
// thread and gives each to Handle, which records it and calls back into the library. handled_,
// reads_ and enableResults_ are changed only there and have no lock, so pump and read them from
// one thread.
LibraryHost::LibraryHost() {
    auto post = [this](hid::WindowHandle, std::uint32_t msg, std::int32_t wParam,
                       std::int32_t lParam) {
        if (msg != hid::kNotifyMessage) return true;
        std::lock_guard lock(mutex_);
        // Stamped when posted, not when handled, so a delay measured from it includes the time
        // spent in the queue.
        queue_.push_back({wParam, static_cast<hid::DeviceHandle>(lParam), Clock::now()});
        posted_.notify_one();
        return true;
    };
    auto diagnostic = [this](const std::string& line) {
        std::printf("  library: %s\n", line.c_str());
        std::lock_guard lock(mutex_);
        diagnostics_.push_back(line);
    };
    library_ = std::make_unique<hid::HidLibrary>(std::make_unique<hid::HidrawDeviceSource>(), post,
                                                 diagnostic);
}

LibraryHost::~LibraryHost() {
    library_.reset();
}

bool LibraryHost::Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        Notification next;
        {
            std::unique_lock lock(mutex_);
            // The fixed deadline covers the whole call, handling included. On timeout `done` gets
            // one last look, as it may depend on more than notifications.
            if (!posted_.wait_until(lock, deadline, [this] { return !queue_.empty(); }))
                return done();
            next = queue_.front();
            queue_.pop_front();
        }
        // Called with mutex_ released: Handle enters the library, and a post from inside that call
        // would lock mutex_ again.
        Handle(next);
    }
}

void LibraryHost::PumpFor(std::chrono::milliseconds span) {
    Pump([] { return false; }, span);
}

void LibraryHost::Handle(const Notification& notification) {
    handled_.push_back(notification);
    if (notification.code == hid::kEventChanged && enableOnChanged) {
        const hid::DeviceHandle handle =
            library_->GetHandle(board::kBoardVendorId, board::kBoardProductId);
        // The result is kept even when GetHandle found no board, so there is one entry per
        // "changed".
        enableResults_.push_back(library_->SetReadNotify(handle, -1));
    } else if (notification.code == hid::kEventRead) {
        // Like the program, it reads whichever device the notification names.
        std::uint8_t buffer[hid::kReadBufferSize] = {};
        // A failed read leaves no record, so Reads() can be shorter than Count(kEventRead).
        if (library_->Read(notification.handle, hid::ReadBuffer(buffer))) {
            ReadRecord record;
            record.handle = notification.handle;
            record.id = buffer[0];
            std::copy(buffer + 1, buffer + hid::kReadBufferSize, record.report.begin());
            record.at = Clock::now();
            reads_.push_back(record);
        }
    }
}

std::vector<std::string> LibraryHost::Diagnostics() const {
    std::lock_guard lock(mutex_);
    return diagnostics_;
}

std::size_t LibraryHost::Count(std::int32_t code) const {
    return static_cast<std::size_t>(
        std::count_if(handled_.begin(), handled_.end(),
                      [code](const Notification& n) { return n.code == code; }));
}

std::string CodeName(std::int32_t code) {
    switch (code) {
        case hid::kEventPlugged:
            return "plugged";
        case hid::kEventUnplugged:
            return "unplugged";
        case hid::kEventChanged:
            return "changed";
        case hid::kEventRead:
            return "read";
        default:
            return "code " + std::to_string(code);
    }
}

}  // namespace rig
