// SPDX-License-Identifier: GPL-3.0-or-later
// The library's calls, on the GUI thread (the program's side of hid_library.h): connecting and
// disconnecting, the handles, the requests it hands to the monitor, and reading the queues.
// The monitor thread is in hid_library_monitor.cpp, the reader threads in
// hid_library_reader.cpp.
#include "hid/hid_library.h"

#include <algorithm>
#include <system_error>

#include "hid/hid_library_devices.h"
#include "process/messages.h"
#include "process/text.h"

namespace hid {

namespace {
// The lines carry the program's name already: they are shown in the window too.
void WriteToStderr(const std::string& line) {
    process::Print(line + "\n");
}

std::thread StartStdThread(HidLibrary::ThreadRole, std::function<void()> body) {
    return std::thread(std::move(body));
}

}  // namespace

HidLibrary::HidLibrary(std::unique_ptr<DeviceSource> source, PostFn post, DiagnosticFn diagnostic)
    : source_(std::move(source)),
      post_(std::move(post)),
      diagnostic_(std::move(diagnostic)),
      startThread_(&StartStdThread) {}

HidLibrary::HidLibrary(std::unique_ptr<DeviceSource> source, PostFn post)
    : HidLibrary(std::move(source), std::move(post), &WriteToStderr) {}

HidLibrary::~HidLibrary() {
    Disconnect();
}

std::int32_t HidLibrary::Connect(WindowHandle window) {
    {
        std::lock_guard lock(mutex_);
        if (connected_) return 0;
        connected_ = true;
        stopping_ = false;
        window_ = window;
        connectedConsumer_ = consumer_;
    }
    auto ready = std::make_shared<std::promise<bool>>();
    std::future<bool> started = ready->get_future();
    try {
        monitorThread_ = startThread_(ThreadRole::Monitor, [this, ready] { RunMonitor(ready); });
    } catch (const std::system_error& error) {
        diagnostic_(process::Filled(
            process::Translate("hid", "pelidron: cannot watch HID devices: no thread: %1"),
            {error.what()}));
        std::lock_guard lock(mutex_);
        connected_ = false;
        return 0;
    }
    if (started.get()) return 1;

    monitorThread_.join();
    std::lock_guard lock(mutex_);
    connected_ = false;
    return 0;
}

std::int32_t HidLibrary::Disconnect() {
    {
        std::lock_guard lock(mutex_);
        if (!connected_ || stopping_) return 0;
        stopping_ = true;
    }
    WakeMonitor();
    monitorThread_.join();  // the monitor stops every reader before it ends
    monitor_.reset();
    std::lock_guard lock(mutex_);
    // Their notifications are posted, but a window that disconnects reads no more.
    unreadAtDisconnect_ = 0;
    for (const auto& [handle, device] : devices_) unreadAtDisconnect_ += device->queue.size();
    for (const auto& device : gone_) unreadAtDisconnect_ += device->queue.size();
    devices_.clear();
    gone_.clear();
    connected_ = false;
    stopping_ = false;
    return 1;
}

DeviceHandle HidLibrary::GetHandle(std::int32_t vendorId, std::int32_t productId) {
    std::lock_guard lock(mutex_);
    if (!connected_) return 0;
    for (const auto& [handle, device] : devices_) {
        if (device->info.vendorId == vendorId && device->info.productId == productId) return handle;
    }
    return 0;
}

std::int32_t HidLibrary::SetReadNotify(DeviceHandle handle, std::int32_t enable) {
    auto request = std::make_shared<Request>();
    request->handle = handle;
    request->enable = Succeeded(enable);  // a flag counts as a result does
    std::future<std::int32_t> result = request->result.get_future();
    {
        std::lock_guard lock(mutex_);
        if (!connected_ || stopping_ || handle == 0 || !devices_.contains(handle)) return 0;
        requests_.push_back(request);
    }
    WakeMonitor();
    return result.get();
}

void HidLibrary::WakeMonitor() {
    monitor_->Wake();
    monitorWoken_.notify_all();
}

std::int32_t HidLibrary::Read(DeviceHandle handle, ReadBuffer buffer) {
    ReportInfo ignored;
    return ReadWithInfo(handle, buffer, ignored);
}

std::int32_t HidLibrary::ReadWithInfo(DeviceHandle handle, ReadBuffer buffer, ReportInfo& info) {
    std::lock_guard lock(mutex_);
    if (!connected_) return 0;
    Device* found = nullptr;
    if (auto it = devices_.find(handle); it != devices_.end()) {
        found = it->second.get();
    } else {
        // Reports read before the device went: their notifications came before "unplugged".
        auto gone = std::find_if(gone_.begin(), gone_.end(),
                                 [&](const auto& device) { return device->handle == handle; });
        if (gone != gone_.end()) found = gone->get();
    }
    if (!found || found->queue.empty()) return 0;
    Device& device = *found;
    auto& report = device.queue.front();
    std::copy(report.bytes.begin(), report.bytes.end(), buffer.begin());
    info = report.info;
    device.queue.pop_front();
    if (device.notesInFlight > 0) --device.notesInFlight;
    return 1;
}

bool HidLibrary::GetDeviceTimes(DeviceHandle handle, DeviceTimes& times) {
    std::lock_guard lock(mutex_);
    if (auto it = devices_.find(handle); it != devices_.end()) {
        times = it->second->times;
        return true;
    }
    for (const auto& device : gone_) {
        if (device->handle != handle) continue;
        times = device->times;
        return true;
    }
    return false;
}

std::uint64_t HidLibrary::ReportsUnreadAtDisconnect() {
    std::lock_guard lock(mutex_);
    return unreadAtDisconnect_;
}

bool HidLibrary::Post(std::int32_t code, DeviceHandle handle) {
    // The window is fixed between Connect and Disconnect, and nothing posts outside that span.
    return post_(window_, kNotifyMessage, code, static_cast<std::int32_t>(handle));
}

ReadProblem HidLibrary::ReadProblemOf(DeviceHandle handle) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(handle);
    return it == devices_.end() ? ReadProblem{} : it->second->problem;
}

}  // namespace hid
