// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/hid/scripted_device_source.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace hid::testing {

// Stands in for the hid library's device source, with devices that exist only in memory and one
// socket pair per opened connection. Plug, Unplug and EmitChange queue events that the Monitor's
// Wait hands over, while Push sends reports into the script's end of each pair for the library to
// read from the other. One mutex in the source guards the shared state, so the monitor and the
// connections keep a reference to the source and must not outlive it. A Channel owns the script's
// end and closes it when its last shared owner lets go.
ScriptedDeviceSource::Channel::~Channel() {
    if (fd >= 0) close(fd);
}

class ScriptedDeviceSource::Monitor final : public DeviceMonitor {
  public:
    explicit Monitor(ScriptedDeviceSource& source) : source_(source) {}
    Waited Wait() override {
        std::unique_lock lock(source_.mutex_);
        ++source_.waits_;
        Waited waited;
        // Failures come before the wait and leave pending events and a wake untouched for a later
        // call. After FailWaits(2, EIO), two calls return EIO at once and the third waits
        // normally.
        if (source_.failingWaits_ > 0) {
            --source_.failingWaits_;
            waited.error = source_.waitError_;
            return waited;
        }
        source_.monitorChanged_.wait(lock,
                                     [&] { return source_.woken_ || !source_.pending_.empty(); });
        // The flag is cleared under the lock, so a Wake that came before the wait still ends it,
        // and several Wakes before one Wait count as one. A wake without events returns an empty
        // list.
        source_.woken_ = false;
        waited.events.swap(source_.pending_);
        return waited;
    }
    void Wake() override {
        {
            std::lock_guard lock(source_.mutex_);
            source_.woken_ = true;
        }
        source_.monitorChanged_.notify_all();
    }

  private:
    ScriptedDeviceSource& source_;
};

class ScriptedDeviceSource::Connection final : public DeviceConnection {
  public:
    Connection(ScriptedDeviceSource& source, std::shared_ptr<Channel> channel, int fd,
               bool reportIds)
        : source_(source), channel_(std::move(channel)), fd_(fd), reportIds_(reportIds) {}
    ~Connection() override {
        // Closed first, without the lock: a Push waiting to send then fails at once.
        close(fd_);
        std::lock_guard lock(source_.mutex_);
        // The channel may stay in the source's map until Unplug, so this flag is what makes Push
        // and OpenNow skip it.
        channel_->closed = true;
        --source_.liveConnections_;
    }
    int Descriptor() const override { return fd_; }
    bool ReportsCarryId() const override { return reportIds_; }
    std::optional<SourceTime> TimeOf(std::span<const std::uint8_t>) const override {
        std::function<void()> hook;
        {
            std::lock_guard lock(source_.mutex_);
            hook = source_.onReport_;
        }
        // Called on a copy and without the lock, so the hook may itself call the source, for
        // instance to Unplug while a report is being handled.
        if (hook) hook();
        return std::nullopt;
    }

  private:
    ScriptedDeviceSource& source_;
    std::shared_ptr<Channel> channel_;
    int fd_;
    bool reportIds_;
};

// The caller must hold mutex_, since this changes the queue without locking.
void ScriptedDeviceSource::AddEvent(DeviceEvent::Action action, const std::string& path) {
    pending_.push_back({action, path});
    monitorChanged_.notify_all();
}

void ScriptedDeviceSource::Plug(const std::string& path, std::uint16_t vendorId,
                                std::uint16_t productId, bool reportIds) {
    std::lock_guard lock(mutex_);
    // Plugging a path again replaces its entry and allows access again, even after SetAccess
    // denied it.
    devices_[path] = Device{{path, vendorId, productId}, true, reportIds};
    AddEvent(DeviceEvent::Action::Added, path);
}

void ScriptedDeviceSource::SetOnReport(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    onReport_ = std::move(hook);
}

void ScriptedDeviceSource::Unplug(const std::string& path) {
    std::lock_guard lock(mutex_);
    devices_.erase(path);
    auto [first, last] = channels_.equal_range(path);
    // Both directions shut: the library's end sees POLLHUP, as a hidraw node of a gone device
    // does. The descriptor itself closes with the last owner of the channel.
    for (auto it = first; it != last; ++it) shutdown(it->second->fd, SHUT_RDWR);
    // OpenNow drops to 0 for the path here, but LiveConnections still counts each connection until
    // the library destroys it.
    channels_.erase(first, last);
    AddEvent(DeviceEvent::Action::Removed, path);
}

// Affects later opens only; connections already open keep working, and an unknown path is ignored.
void ScriptedDeviceSource::SetAccess(const std::string& path, bool allowed) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(path);
    if (it != devices_.end()) it->second.allowed = allowed;
}

void ScriptedDeviceSource::EmitChange(const std::string& path) {
    std::lock_guard lock(mutex_);
    AddEvent(DeviceEvent::Action::Changed, path);
}

void ScriptedDeviceSource::FailWaits(int count, int error) {
    std::lock_guard lock(mutex_);
    failingWaits_ = count;
    waitError_ = error;
}

int ScriptedDeviceSource::Waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
}

bool ScriptedDeviceSource::Push(const std::string& path, const std::vector<std::uint8_t>& report) {
    std::vector<std::shared_ptr<Channel>> open;
    {
        std::lock_guard lock(mutex_);
        auto [first, last] = channels_.equal_range(path);
        for (auto it = first; it != last; ++it) {
            if (!it->second->closed) open.push_back(it->second);
        }
    }
    // Sent without the lock: a full socket waits for its reader, which may need the lock to
    // close its end. The shared channel keeps the descriptor valid through an Unplug.
    bool pushed = false;
    for (const auto& channel : open) {
        ssize_t sent;
        do {
            // MSG_NOSIGNAL turns a closed or shut peer into an error result, where SIGPIPE would
            // end the test process.
            sent = send(channel->fd, report.data(), report.size(), MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        // One accepting channel is enough for true; with no open channel the result is false.
        pushed = pushed || sent >= 0;
    }
    return pushed;
}

// Counts successful opens over the source's whole life; closing or unplugging doesn't lower it.
// Two opens and one close give 2 here but 1 from OpenNow.
int ScriptedDeviceSource::OpenCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = openCount_.find(path);
    return it == openCount_.end() ? 0 : it->second;
}

int ScriptedDeviceSource::OpenNow(const std::string& path) const {
    std::lock_guard lock(mutex_);
    int open = 0;
    auto [first, last] = channels_.equal_range(path);
    for (auto it = first; it != last; ++it) open += it->second->closed ? 0 : 1;
    return open;
}

int ScriptedDeviceSource::LiveConnections() const {
    std::lock_guard lock(mutex_);
    return liveConnections_;
}

std::set<std::string> ScriptedDeviceSource::EverOpened() const {
    std::lock_guard lock(mutex_);
    std::set<std::string> paths;
    for (const auto& [path, count] : openCount_) paths.insert(path);
    return paths;
}

std::unique_ptr<DeviceMonitor> ScriptedDeviceSource::OpenMonitor() {
    if (failMonitor_) return nullptr;
    std::lock_guard lock(mutex_);
    pending_.clear();  // what happened before the monitor existed shows in the enumeration
    return std::make_unique<Monitor>(*this);
}

std::vector<DeviceInfo> ScriptedDeviceSource::Enumerate() {
    std::lock_guard lock(mutex_);
    std::vector<DeviceInfo> list;
    // Devices with access denied are listed too, so the refusal shows only in Open.
    for (const auto& [path, device] : devices_) list.push_back(device.info);
    return list;
}

OpenResult ScriptedDeviceSource::Open(const DeviceInfo& info) {
    std::lock_guard lock(mutex_);
    OpenResult result;
    auto it = devices_.find(info.path);
    if (it == devices_.end()) {
        result.status = OpenResult::Status::Gone;
        result.detail = "No such device";
        return result;
    }
    if (!it->second.allowed) {
        result.status = OpenResult::Status::PermissionDenied;
        result.detail = "Permission denied";
        return result;
    }
    int ends[2];
    // SOCK_SEQPACKET keeps message boundaries, so one Push arrives as one read, as a report does
    // from a hidraw node.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) < 0) {
        result.status = OpenResult::Status::Failed;
        result.detail = "socketpair failed";
        return result;
    }
    // The library's end never blocks, like the hidraw node it opens; the script's end does, so
    // that a fast Push waits for the reader rather than losing reports.
    const int flags = fcntl(ends[0], F_GETFL);
    fcntl(ends[0], F_SETFL, flags | O_NONBLOCK);
    auto channel = std::make_shared<Channel>();
    channel->fd = ends[1];
    channels_.emplace(info.path, channel);
    // Reached only once the pair exists, so refused and failed opens leave both counters alone.
    // The Connection's destructor takes back the live count.
    ++openCount_[info.path];
    ++liveConnections_;
    result.status = OpenResult::Status::Opened;
    result.connection = std::make_unique<Connection>(*this, channel, ends[0], it->second.reportIds);
    return result;
}

}  // namespace hid::testing
