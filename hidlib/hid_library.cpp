// SPDX-License-Identifier: GPL-3.0-or-later
#include "hid_library.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iterator>
#include <set>

#include "permission_diagnostic.h"

namespace hid {

struct HidLibrary::Reader {
    std::unique_ptr<DeviceConnection> connection;
    std::thread thread;
    std::atomic<bool> stop{false};
    // `finished` is set under `lock` before the connection is destroyed, and Cancel is only
    // called under `lock` while `finished` is false, so Cancel never meets a dead connection.
    std::mutex lock;
    std::condition_variable finishedChanged;
    bool finished = false;
};

struct HidLibrary::Device {
    struct QueuedReport {
        std::array<std::uint8_t, kReadBufferSize - 1> bytes{};
        ReportInfo info;
    };
    DeviceHandle handle = 0;
    DeviceInfo info;
    std::deque<QueuedReport> queue;  // guarded by mutex_
    // Monitor thread only:
    std::unique_ptr<Reader> reader;
    bool openProblemReported = false;  // one diagnostic per appearance of the device
};

struct HidLibrary::Request {
    DeviceHandle handle = 0;
    bool enable = false;
    std::promise<std::int32_t> result;
};

namespace {
void WriteToStderr(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}
}  // namespace

HidLibrary::HidLibrary(std::unique_ptr<DeviceSource> source, PostFn post, DiagnosticFn diagnostic)
    : source_(std::move(source)), post_(std::move(post)), diagnostic_(std::move(diagnostic)) {}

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
    }
    auto ready = std::make_shared<std::promise<bool>>();
    std::future<bool> started = ready->get_future();
    monitorThread_ = std::thread([this, ready] { RunMonitor(ready); });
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
    monitor_->Wake();
    monitorThread_.join();  // the monitor stops every reader before it ends
    monitor_.reset();
    std::lock_guard lock(mutex_);
    devices_.clear();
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
    request->enable = enable != 0;
    std::future<std::int32_t> result = request->result.get_future();
    {
        std::lock_guard lock(mutex_);
        if (!connected_ || stopping_ || handle == 0 || !devices_.contains(handle)) return 0;
        requests_.push_back(request);
    }
    monitor_->Wake();
    return result.get();
}

std::int32_t HidLibrary::Read(DeviceHandle handle, ReadBuffer buffer) {
    ReportInfo ignored;
    return ReadWithInfo(handle, buffer, ignored);
}

std::int32_t HidLibrary::ReadWithInfo(DeviceHandle handle, ReadBuffer buffer, ReportInfo& info) {
    std::lock_guard lock(mutex_);
    if (!connected_) return 0;
    auto it = devices_.find(handle);
    if (it == devices_.end() || it->second->queue.empty()) return 0;
    auto& report = it->second->queue.front();
    buffer[0] = 0;
    std::copy(report.bytes.begin(), report.bytes.end(), buffer.begin() + 1);
    info = report.info;
    it->second->queue.pop_front();
    return 1;
}

void HidLibrary::Post(std::int32_t code, DeviceHandle handle) {
    // The window is fixed between Connect and Disconnect, and nothing posts outside that span.
    post_(window_, kNotifyMessage, code, static_cast<std::int32_t>(handle));
}

void HidLibrary::RunMonitor(std::shared_ptr<std::promise<bool>> ready) {
    // The monitor opens before the first enumeration so that nothing plugged in between the two
    // is missed; a device seen twice is harmless because Rescan compares with the table.
    monitor_ = source_->OpenMonitor();
    if (!monitor_) {
        ready->set_value(false);
        return;
    }
    Rescan({});
    Post(kEventChanged, 0);
    ready->set_value(true);

    for (;;) {
        std::vector<DeviceEvent> events = monitor_->Wait();
        std::vector<std::shared_ptr<Request>> requests;
        bool stopping;
        {
            std::lock_guard lock(mutex_);
            stopping = stopping_;
            requests.swap(requests_);
        }
        if (stopping) {
            for (auto& request : requests) request->result.set_value(0);
            break;
        }
        if (!events.empty()) Rescan(events);
        for (auto& request : requests) {
            Device* device = nullptr;
            {
                std::lock_guard lock(mutex_);
                auto it = devices_.find(request->handle);
                if (it != devices_.end()) device = it->second.get();
            }
            // Only this thread removes devices, so `device` stays valid here.
            std::int32_t ok = 0;
            if (device && request->enable) {
                ok = Enable(*device) ? 1 : 0;
            } else if (device) {
                StopReader(*device);
                ok = 1;
            }
            request->result.set_value(ok);
        }
    }

    // Only this thread changes the table, so it may walk it unlocked; the readers it joins
    // take the lock themselves.
    for (auto& [handle, device] : devices_) StopReader(*device);
}

void HidLibrary::Rescan(const std::vector<DeviceEvent>& events) {
    // A removal event retires the device on that node even if the node is back by now: a quick
    // re-plug can reuse the node name, and the old connection is dead either way.
    std::set<std::string> removedPaths;
    std::set<std::string> changedPaths;
    for (const auto& event : events) {
        if (event.action == DeviceEvent::Action::Removed) removedPaths.insert(event.path);
        if (event.action == DeviceEvent::Action::Changed) changedPaths.insert(event.path);
    }
    const std::vector<DeviceInfo> present = source_->Enumerate();

    std::vector<std::unique_ptr<Device>> gone;
    std::vector<DeviceHandle> added;
    std::vector<DeviceHandle> retry;
    {
        std::lock_guard lock(mutex_);
        for (auto it = devices_.begin(); it != devices_.end();) {
            const std::string& path = it->second->info.path;
            const bool stillThere =
                std::any_of(present.begin(), present.end(),
                            [&](const DeviceInfo& d) { return d.path == path; });
            if (!stillThere || removedPaths.contains(path)) {
                gone.push_back(std::move(it->second));
                it = devices_.erase(it);
            } else {
                // Permissions of a node change with a "change" event (udevadm trigger after a
                // rule is installed); tell the program so that it tries again.
                if (it->second->openProblemReported && changedPaths.contains(path)) {
                    retry.push_back(it->first);
                }
                ++it;
            }
        }
        for (const auto& info : present) {
            const bool known = std::any_of(
                devices_.begin(), devices_.end(),
                [&](const auto& entry) { return entry.second->info.path == info.path; });
            if (known) continue;
            auto device = std::make_unique<Device>();
            device->handle = ++lastHandle_;
            if (device->handle == 0) device->handle = ++lastHandle_;
            device->info = info;
            added.push_back(device->handle);
            devices_.emplace(device->handle, std::move(device));
        }
    }
    for (auto& device : gone) {
        StopReader(*device);
        Post(kEventUnplugged, device->handle);
        Post(kEventChanged, 0);
    }
    for (DeviceHandle handle : added) {
        Post(kEventPlugged, handle);
        if (!events.empty()) Post(kEventChanged, 0);
    }
    if (!retry.empty()) Post(kEventChanged, 0);
}

bool HidLibrary::Enable(Device& device) {
    if (device.reader) {
        std::unique_lock lock(device.reader->lock);
        if (!device.reader->finished) return true;  // already reading: never open twice
        lock.unlock();
        StopReader(device);  // it ended on its own (device gone); reopen below
    }
    OpenResult opened = source_->Open(device.info);
    if (opened.status != OpenResult::Status::Opened) {
        if (opened.status != OpenResult::Status::Gone && !device.openProblemReported) {
            device.openProblemReported = true;
            diagnostic_(opened.status == OpenResult::Status::PermissionDenied
                            ? PermissionDiagnostic(device.info, opened.detail)
                            : "pelidron: cannot open " + device.info.path + ": " + opened.detail);
        }
        return false;
    }
    auto reader = std::make_unique<Reader>();
    reader->connection = std::move(opened.connection);
    Reader& r = *reader;
    const DeviceHandle handle = device.handle;
    device.reader = std::move(reader);
    r.thread = std::thread([this, &r, handle] { ReaderMain(r, handle); });
    return true;
}

void HidLibrary::StopReader(Device& device) {
    if (!device.reader) return;
    Reader& r = *device.reader;
    r.stop = true;
    {
        // A cancel that lands just before the reader starts waiting is lost (a signal cannot be
        // queued for a wait that has not begun), so it is repeated until the reader is out.
        std::unique_lock lock(r.lock);
        while (!r.finished) {
            r.connection->Cancel();
            r.finishedChanged.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    r.thread.join();
    device.reader.reset();
}

void HidLibrary::ReaderMain(Reader& reader, DeviceHandle handle) {
    std::vector<std::uint8_t> report;
    while (!reader.stop) {
        report.clear();
        if (reader.connection->ReadReport(report) != DeviceConnection::ReadStatus::Report) break;
        // Stamped before the lock, so waiting for the GUI thread's Read adds nothing to it.
        const auto arrival = std::chrono::steady_clock::now();
        if (reader.stop) break;
        {
            std::lock_guard lock(mutex_);
            auto it = devices_.find(handle);
            if (it == devices_.end()) break;
            auto& queue = it->second->queue;
            std::uint64_t dropped = 0;
            if (queue.size() >= kQueueLimit) {  // drop the oldest, never block
                dropped = queue.front().info.droppedBefore + 1;
                queue.pop_front();
            }
            // The gap moves to the report after the dropped one (the new one if it was alone).
            if (!queue.empty()) {
                queue.front().info.droppedBefore += dropped;
                dropped = 0;
            }
            auto& slot = queue.emplace_back();  // zeros: a short report is padded, a long one cut
            std::copy_n(report.begin(), std::min(report.size(), slot.bytes.size()),
                        slot.bytes.begin());
            slot.info = {arrival, dropped};
        }
        Post(kEventRead, handle);
    }
    {
        std::lock_guard lock(reader.lock);
        reader.finished = true;
    }
    reader.finishedChanged.notify_all();
    reader.connection.reset();  // closes the device on the thread that read it
}

}  // namespace hid
