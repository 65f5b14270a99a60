// SPDX-License-Identifier: GPL-3.0-or-later
// The HID library: keeps a table of the attached HID devices, reads the ones it is asked to
// read on a thread each, queues their reports and tells a window about all of it by posting
// HidNotifyMessage (see hid_functions.h for the contract the program relies on).
//
// Threads inside:
//   monitor thread  started by Connect, joined by Disconnect. It owns the device source: it
//                   waits for device events, enumerates, opens devices and starts and stops
//                   the readers. Requests from the GUI thread (SetReadNotify) are handed to it
//                   and answered synchronously.
//   reader threads  one per device being read; each only reads its own connection and queues
//                   what it reads.
// Nothing here touches Qt; notifications leave only through the post function.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "device_source.h"
#include "hid_functions.h"

namespace hid {

class HidLibrary final : public HidFunctions {
  public:
    // Posts a message to a window from any thread; false when the window is gone.
    using PostFn = std::function<bool(WindowHandle window, std::uint32_t msg, std::int32_t wParam,
                                      std::int32_t lParam)>;
    // Receives the library's one-line diagnostics (permission problems); called on the
    // monitor thread.
    using DiagnosticFn = std::function<void(const std::string& line)>;

    // Reports kept per device before the oldest is dropped (the kernel keeps 63 per reader).
    static constexpr std::size_t kQueueLimit = 64;

    HidLibrary(std::unique_ptr<DeviceSource> source, PostFn post, DiagnosticFn diagnostic);
    HidLibrary(std::unique_ptr<DeviceSource> source, PostFn post);
    ~HidLibrary() override;  // disconnects

    HidLibrary(const HidLibrary&) = delete;
    HidLibrary& operator=(const HidLibrary&) = delete;

    std::int32_t Connect(WindowHandle window) override;
    std::int32_t Disconnect() override;
    DeviceHandle GetHandle(std::int32_t vendorId, std::int32_t productId) override;
    std::int32_t SetReadNotify(DeviceHandle handle, std::int32_t enable) override;
    std::int32_t Read(DeviceHandle handle, ReadBuffer buffer) override;
    std::int32_t ReadWithInfo(DeviceHandle handle, ReadBuffer buffer, ReportInfo& info) override;

  private:
    struct Device;
    struct Reader;
    struct Request;

    void RunMonitor(std::shared_ptr<std::promise<bool>> ready);
    void Rescan(const std::vector<DeviceEvent>& events);
    bool Enable(Device& device);
    void StopReader(Device& device);
    void ReaderMain(Reader& reader, DeviceHandle handle);
    void Post(std::int32_t code, DeviceHandle handle);

    std::unique_ptr<DeviceSource> source_;
    PostFn post_;
    DiagnosticFn diagnostic_;

    // Guards everything below that the GUI thread and the library's threads share.
    std::mutex mutex_;
    bool connected_ = false;
    bool stopping_ = false;
    WindowHandle window_ = 0;
    DeviceHandle lastHandle_ = 0;
    std::map<DeviceHandle, std::unique_ptr<Device>> devices_;
    std::vector<std::shared_ptr<Request>> requests_;

    std::unique_ptr<DeviceMonitor> monitor_;  // created on and owned by the monitor thread
    std::thread monitorThread_;
};

}  // namespace hid
