// SPDX-License-Identifier: GPL-3.0-or-later
#include "scripted_device_source.h"

namespace hid::testing {

class ScriptedDeviceSource::Monitor final : public DeviceMonitor {
  public:
    explicit Monitor(ScriptedDeviceSource& source) : source_(source) {}
    std::vector<DeviceEvent> Wait() override {
        std::unique_lock lock(source_.mutex_);
        source_.monitorChanged_.wait(lock,
                                     [&] { return source_.woken_ || !source_.pending_.empty(); });
        source_.woken_ = false;
        std::vector<DeviceEvent> events;
        events.swap(source_.pending_);
        return events;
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
    Connection(ScriptedDeviceSource& source, std::shared_ptr<Channel> channel)
        : source_(source), channel_(std::move(channel)) {}
    ~Connection() override {
        std::lock_guard lock(source_.mutex_);
        channel_->closed = true;
        --source_.liveConnections_;
    }
    ReadStatus ReadReport(std::vector<std::uint8_t>& report) override {
        std::unique_lock lock(source_.mutex_);
        source_.readersChanged_.wait(lock, [&] {
            return channel_->cancelled || channel_->disconnected || !channel_->reports.empty();
        });
        if (channel_->cancelled) return ReadStatus::Cancelled;
        if (!channel_->reports.empty()) {
            report = std::move(channel_->reports.front());
            channel_->reports.pop_front();
            return ReadStatus::Report;
        }
        return ReadStatus::Disconnected;
    }
    void Cancel() override {
        {
            std::lock_guard lock(source_.mutex_);
            channel_->cancelled = true;
        }
        source_.readersChanged_.notify_all();
    }

  private:
    ScriptedDeviceSource& source_;
    std::shared_ptr<Channel> channel_;
};

void ScriptedDeviceSource::AddEvent(DeviceEvent::Action action, const std::string& path) {
    pending_.push_back({action, path});
    monitorChanged_.notify_all();
}

void ScriptedDeviceSource::Plug(const std::string& path, std::uint16_t vendorId,
                                std::uint16_t productId) {
    std::lock_guard lock(mutex_);
    devices_[path] = Device{{path, vendorId, productId}, true};
    AddEvent(DeviceEvent::Action::Added, path);
}

void ScriptedDeviceSource::Unplug(const std::string& path) {
    std::lock_guard lock(mutex_);
    devices_.erase(path);
    auto [first, last] = channels_.equal_range(path);
    for (auto it = first; it != last; ++it) it->second->disconnected = true;
    channels_.erase(first, last);
    AddEvent(DeviceEvent::Action::Removed, path);
    readersChanged_.notify_all();
}

void ScriptedDeviceSource::SetAccess(const std::string& path, bool allowed) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(path);
    if (it != devices_.end()) it->second.allowed = allowed;
}

void ScriptedDeviceSource::EmitChange(const std::string& path) {
    std::lock_guard lock(mutex_);
    AddEvent(DeviceEvent::Action::Changed, path);
}

bool ScriptedDeviceSource::Push(const std::string& path, std::vector<std::uint8_t> report) {
    bool pushed = false;
    {
        std::lock_guard lock(mutex_);
        auto [first, last] = channels_.equal_range(path);
        for (auto it = first; it != last; ++it) {
            if (it->second->closed || it->second->cancelled) continue;
            it->second->reports.push_back(report);
            pushed = true;
        }
    }
    readersChanged_.notify_all();
    return pushed;
}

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
    auto channel = std::make_shared<Channel>();
    channels_.emplace(info.path, channel);
    ++openCount_[info.path];
    ++liveConnections_;
    result.status = OpenResult::Status::Opened;
    result.connection = std::make_unique<Connection>(*this, channel);
    return result;
}

}  // namespace hid::testing
