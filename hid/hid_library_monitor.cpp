// SPDX-License-Identifier: GPL-3.0-or-later
// The library's monitor thread ("pel-hid-monitor"): it waits for device events, keeps the table
// of devices, and opens, starts and stops the readers at the GUI thread's requests. A monitor
// that cannot be opened ends it at once (Connect returns 0); a run of failed waits is one line
// and pauses of up to 1 s, while requests are still served; a device that cannot be read is a
// refusal with its reason (ReadProblemOf) and stays in the table, unread.
#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>

#include "hid/hid_library.h"
#include "hid/hid_library_devices.h"
#include "hid/permission_diagnostic.h"
#include "process/text.h"
#include "process/thread_name.h"

namespace hid {

namespace {
// After a failed wait for device events the monitor pauses, doubling from the first pause up
// to the longest, so that an error that persists costs a wake-up a second rather than a core.
constexpr std::chrono::milliseconds kFirstMonitorPause{10};
constexpr std::chrono::milliseconds kLongestMonitorPause{1000};
}  // namespace

void HidLibrary::RunMonitor(std::shared_ptr<std::promise<bool>> ready) {
    process::NameThisThread("hid-monitor");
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

    std::chrono::milliseconds pause = kFirstMonitorPause;
    bool waitFailureReported = false;
    for (;;) {
        auto [events, error] = monitor_->Wait();
        if (error != 0) {
            // One line per run of failures; the library keeps serving requests meanwhile.
            if (!waitFailureReported) {
                diagnostic_(process::Filled(
                    process::Translate("hid",
                                       "pelidron: waiting for HID device events failed: %1; trying "
                                       "again after pauses of up to 1 s"),
                    {ErrnoText(error)}));
                waitFailureReported = true;
            }
            std::unique_lock lock(mutex_);
            monitorWoken_.wait_for(lock, pause, [&] { return stopping_ || !requests_.empty(); });
            pause = std::min(pause * 2, kLongestMonitorPause);
            // Events may have been missed meanwhile: an empty path makes Rescan enumerate.
            events.push_back({DeviceEvent::Action::Changed, ""});
        } else {
            pause = kFirstMonitorPause;
            waitFailureReported = false;
        }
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
                NoteProblem(*device, {});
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

    auto isGone = [&](const Device& device) {
        const std::string& path = device.info.path;
        const bool stillThere = std::any_of(present.begin(), present.end(),
                                            [&](const DeviceInfo& d) { return d.path == path; });
        return !stillThere || removedPaths.contains(path);
    };
    // Stopped while still in the table: GetHandle finds a board until its reader has handed
    // over its last report, so that a program which takes a board it no longer finds as
    // unplugged (DeviceHandlers::OnChanged) gets no report of it after that. Only this thread
    // changes the table or a reader.
    for (auto& [handle, device] : devices_) {
        if (isGone(*device)) StopReader(*device);
    }

    std::vector<std::unique_ptr<Device>> gone;
    std::vector<DeviceHandle> added;
    std::vector<DeviceHandle> retry;
    {
        std::lock_guard lock(mutex_);
        for (auto it = devices_.begin(); it != devices_.end();) {
            const std::string& path = it->second->info.path;
            if (isGone(*it->second)) {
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
        const DeviceHandle handle = device->handle;
        std::optional<std::int64_t> removedSource;
        for (const auto& event : events) {
            if (event.action == DeviceEvent::Action::Removed && event.path == device->info.path) {
                removedSource = event.sourceMicros;
            }
        }
        {
            // After its reader ended: later than every report it read.
            std::lock_guard lock(mutex_);
            device->times.removed = std::chrono::steady_clock::now();
            device->times.removedSource = removedSource;
            gone_.push_back(std::move(device));
            if (gone_.size() > kGoneKept) gone_.pop_front();
        }
        Post(kEventUnplugged, handle);
        Post(kEventChanged, 0);
    }
    for (DeviceHandle handle : added) {
        {
            // After those that went, before it can be opened: earlier than every report.
            std::lock_guard lock(mutex_);
            Device& device = *devices_.at(handle);
            device.times.attached = std::chrono::steady_clock::now();
            device.times.attachedSource = device.info.sourceMicros;
        }
        Post(kEventPlugged, handle);
        if (!events.empty()) Post(kEventChanged, 0);
    }
    if (!retry.empty()) Post(kEventChanged, 0);
}

bool HidLibrary::Enable(Device& device) {
    if (device.reader) {
        if (!device.reader->finished) return true;  // already reading: never open twice
        StopReader(device);  // it ended on its own (device gone); reopen below
    }
    OpenResult opened = source_->Open(device.info);
    if (opened.status == OpenResult::Status::Gone) {
        return Refuse(device, {ReadProblem::Kind::Gone, ""}, false);
    }
    if (opened.status != OpenResult::Status::Opened) {
        const bool denied = opened.status == OpenResult::Status::PermissionDenied;
        const bool first = !device.openProblemReported;
        device.openProblemReported = true;
        return Refuse(
            device,
            {denied ? ReadProblem::Kind::NoAccess : ReadProblem::Kind::Failed,
             denied ? PermissionDiagnostic(device.info, opened.detail)
                    : process::Filled(process::Translate("hid", "pelidron: cannot open %1: %2"),
                                      {device.info.path, opened.detail})},
            first);
    }
    auto reader = std::make_unique<Reader>();
    if (!reader->wake.Valid()) {
        // The connection closes here, unread.
        return Refuse(
            device,
            {ReadProblem::Kind::Failed,
             process::Filled(
                 process::Translate("hid", "pelidron: cannot read %1: no wake-up descriptor: %2"),
                 {device.info.path, ErrnoText(reader->wake.CreationError())})},
            true);
    }
    reader->connection = std::move(opened.connection);
    Reader* r = reader.get();
    const DeviceHandle handle = device.handle;
    try {
        reader->thread =
            startThread_(ThreadRole::Reader, [this, r, handle] { ReaderMain(*r, handle); });
    } catch (const std::system_error& error) {
        // Nothing ran on the reader or its connection; both go here.
        return Refuse(
            device,
            {ReadProblem::Kind::Failed,
             process::Filled(process::Translate("hid", "pelidron: cannot read %1: no thread: %2"),
                             {device.info.path, error.what()})},
            true);
    }
    device.reader = std::move(reader);
    NoteProblem(device, {});
    return true;
}

void HidLibrary::NoteProblem(Device& device, ReadProblem problem) {
    std::lock_guard lock(mutex_);
    device.problem = std::move(problem);
}

bool HidLibrary::Refuse(Device& device, ReadProblem problem, bool print) {
    if (print) diagnostic_(problem.line);
    NoteProblem(device, std::move(problem));
    return false;
}

void HidLibrary::StopReader(Device& device) {
    if (!device.reader) return;
    // The wake-up descriptor stays readable once written, so a reader that has not reached its
    // poll() yet stops there at once: one write is always enough.
    device.reader->wake.Signal();
    device.reader->thread.join();
    device.reader.reset();
}

}  // namespace hid
