// SPDX-License-Identifier: GPL-3.0-or-later
#include "hid/hid_library.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <iterator>
#include <set>
#include <system_error>

#include "hid/permission_diagnostic.h"
#include "hid/report_reader.h"
#include "process/messages.h"
#include "process/thread_name.h"

namespace hid {

struct HidLibrary::Reader {
    std::unique_ptr<DeviceConnection> connection;  // the reader thread's own until it ends
    WakeEvent wake;                                // signalled once, to stop
    std::thread thread;
    std::atomic<bool> finished{false};  // ended on its own: the device went away
};

struct HidLibrary::Device {
    struct QueuedReport {
        std::array<std::uint8_t, kReadBufferSize> bytes{};  // as Read hands them out
        ReportInfo info;
    };
    DeviceHandle handle = 0;
    DeviceInfo info;
    DeviceTimes times;  // guarded by mutex_
    // Guarded by mutex_:
    std::deque<QueuedReport> queue;
    std::size_t notesInFlight = 0;  // read notifications posted and not yet answered by a Read
    ReadProblem problem;            // why the last enable did not start reading it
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
// The lines carry the program's name already: they are shown in the window too.
void WriteToStderr(const std::string& line) {
    process::Print(line + "\n");
}

std::thread StartStdThread(HidLibrary::ThreadRole, std::function<void()> body) {
    return std::thread(std::move(body));
}

// After a failed wait for device events the monitor pauses, doubling from the first pause up
// to the longest, so that an error that persists costs a wake-up a second rather than a core.
constexpr std::chrono::milliseconds kFirstMonitorPause{10};
constexpr std::chrono::milliseconds kLongestMonitorPause{1000};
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
        diagnostic_(std::string("pelidron: cannot watch HID devices: no thread: ") + error.what());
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
                diagnostic_("pelidron: waiting for HID device events failed: " + ErrnoText(error) +
                            "; trying again after pauses of up to 1 s");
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
        return Refuse(device,
                      {denied ? ReadProblem::Kind::NoAccess : ReadProblem::Kind::Failed,
                       denied ? PermissionDiagnostic(device.info, opened.detail)
                              : "pelidron: cannot open " + device.info.path + ": " + opened.detail},
                      first);
    }
    auto reader = std::make_unique<Reader>();
    if (!reader->wake.Valid()) {
        // The connection closes here, unread.
        return Refuse(device,
                      {ReadProblem::Kind::Failed,
                       "pelidron: cannot read " + device.info.path +
                           ": no wake-up descriptor: " + ErrnoText(reader->wake.CreationError())},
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
        return Refuse(device,
                      {ReadProblem::Kind::Failed, "pelidron: cannot read " + device.info.path +
                                                      ": no thread: " + error.what()},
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

ReadProblem HidLibrary::ReadProblemOf(DeviceHandle handle) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(handle);
    return it == devices_.end() ? ReadProblem{} : it->second->problem;
}

void HidLibrary::StopReader(Device& device) {
    if (!device.reader) return;
    // The wake-up descriptor stays readable once written, so a reader that has not reached its
    // poll() yet stops there at once: one write is always enough.
    device.reader->wake.Signal();
    device.reader->thread.join();
    device.reader.reset();
}

void HidLibrary::ReaderMain(Reader& reader, DeviceHandle handle) {
    process::NameThisThread("hid-reader");
    // hidraw cuts a report to the buffer it is read into; 64 bytes is a full-speed report.
    std::array<std::uint8_t, 64> buffer;
    const bool carriesId = reader.connection->ReportsCarryId();
    for (;;) {
        std::size_t length = 0;
        if (WaitForReport(reader.connection->Descriptor(), reader.wake.Descriptor(), buffer,
                          length) != ReadOutcome::Report) {
            break;
        }
        // Stamped as read() returns, before the lock, so waiting for the GUI thread's Read adds
        // nothing to it.
        const auto arrival = std::chrono::steady_clock::now();
        const std::optional<DeviceConnection::SourceTime> sourceTime =
            reader.connection->TimeOf({buffer.data(), length});
        ReportInfo info(arrival, reader.connection->MissingBefore({buffer.data(), length}, length));
        if (sourceTime) {
            info.sourceMicros = sourceTime->micros;
            info.jumpBefore = sourceTime->jumpBefore;
        }
        // Without report IDs the report is bytes 1 to 8 and byte 0 stays 0.
        const std::size_t first = carriesId ? 0 : 1;
        if (connectedConsumer_) {
            // No queue and no lock: the reader itself is the road (SetReportConsumer).
            std::array<std::uint8_t, kReadBufferSize> report{};
            std::copy_n(buffer.begin(), std::min(length, report.size() - first),
                        report.begin() + static_cast<std::ptrdiff_t>(first));
            connectedConsumer_(handle, report, info);
            continue;
        }
        bool notify = false;
        {
            std::lock_guard lock(mutex_);
            auto it = devices_.find(handle);
            if (it == devices_.end()) break;
            Device& device = *it->second;
            auto& queue = device.queue;
            if (queue.size() >= kQueueLimit) {  // drop the oldest, never block
                // Its gap, and a jump of the source's clock before it, move to the report after
                // it (the new one if it was alone): from the dropped one's start to where the
                // next one's own jump, if any, lands.
                const ReportInfo dropped = queue.front().info;
                queue.pop_front();
                ReportInfo& after = queue.empty() ? info : queue.front().info;
                after.droppedBefore += dropped.droppedBefore + 1;
                if (dropped.jumpBefore) {
                    after.jumpBefore = SourceJump{
                        dropped.jumpBefore->from,
                        after.jumpBefore ? after.jumpBefore->to : dropped.jumpBefore->to};
                }
            }
            auto& slot = queue.emplace_back();  // zeros: a short report is padded, a long one cut
            std::copy_n(buffer.begin(), std::min(length, slot.bytes.size() - first),
                        slot.bytes.begin() + static_cast<std::ptrdiff_t>(first));
            slot.info = info;
            if (device.notesInFlight < kQueueLimit) {
                ++device.notesInFlight;
                notify = true;
            }
        }
        if (notify && !Post(kEventRead, handle)) {
            // Not delivered, so never answered: it must not hold a place.
            std::lock_guard lock(mutex_);
            auto it = devices_.find(handle);
            if (it != devices_.end() && it->second->notesInFlight > 0) --it->second->notesInFlight;
        }
    }
    reader.connection.reset();  // closes a device that is gone at once
    reader.finished = true;
}

}  // namespace hid
