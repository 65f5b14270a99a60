// SPDX-License-Identifier: GPL-3.0-or-later
#include "watch/remote_board.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "replay/replay_board.h"

namespace watch {

std::unique_ptr<RemoteBoard> RemoteBoard::Unconnected(Setup setup) {
    auto remote = std::unique_ptr<RemoteBoard>(new RemoteBoard);
    remote->board_ =
        std::make_shared<replay::ReplayBoard>(acquisition::kVendorId, acquisition::kProductId);
    remote->source_ = remote->board_->MakeSource();
    remote->topics_ = setup.board;
    remote->decode_ = std::move(setup.decode);
    remote->readOrigin_ = std::move(setup.origin);
    remote->afterBatch_ = std::move(setup.afterBatch);
    return remote;
}

std::unique_ptr<RemoteBoard> RemoteBoard::Start(Setup setup, std::string& error) {
    BrokerLink::Setup link;
    link.address = std::move(setup.address);
    std::unique_ptr<RemoteBoard> remote = Unconnected(std::move(setup));
    link.topics = {remote->topics_.Description(), remote->topics_.Status(),
                   remote->topics_.Reports()};
    RemoteBoard* self = remote.get();
    link.message = [self](std::string_view topic, std::string_view payload) {
        self->OnMessage(topic, payload);
    };
    link.connected = [self](bool ok, const std::string& why) {
        std::lock_guard lock(self->mutex_);
        self->counts_.connected = ok;
        self->counts_.refused = ok ? std::string() : why;
    };
    remote->link_ = BrokerLink::Start(std::move(link), error);
    if (!remote->link_) return nullptr;
    return remote;
}

RemoteBoard::~RemoteBoard() {
    if (link_) link_->Stop();
}

std::unique_ptr<hid::DeviceSource> RemoteBoard::TakeDeviceSource() {
    return std::move(source_);
}

RemoteBoard::Counts RemoteBoard::Status() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

void RemoteBoard::OnMessage(std::string_view topic, std::string_view payload) {
    if (topic == topics_.Reports()) {
        OnBatch(payload);
        return;
    }
    if (topic == topics_.Description()) {
        // Times count from the logger's origin, as its file's do; a description that names
        // none leaves the origin as it was.
        if (readOrigin_) {
            if (const std::optional<std::int64_t> origin = readOrigin_(payload)) origin_ = origin;
        }
        // When that origin was, as a recording's head says it: a line of a few dozen bytes.
        constexpr std::string_view kStarted = "# started: ";
        constexpr std::size_t kLongest = 64;
        if (const std::size_t at = payload.find(kStarted); at != std::string_view::npos) {
            std::string_view started = payload.substr(at + kStarted.size());
            started = started.substr(0, std::min(started.find('\n'), kLongest));
            std::lock_guard lock(mutex_);
            counts_.started = std::string(started);
        }
        return;
    }
    if (topic != topics_.Status()) return;
    const std::optional<bool> online = ParseStatus(payload);
    if (!online) {
        std::lock_guard lock(mutex_);
        ++counts_.badPayloads;
        return;
    }
    // A logger that comes back counts its reports from the start again.
    lastSequence_.reset();
    if (*online) {
        Plug();
    } else {
        Unplug();
    }
    // After the plug: whoever sees "online" finds the board there.
    std::lock_guard lock(mutex_);
    counts_.online = *online;
}

void RemoteBoard::Plug() {
    if (plugged_) return;
    plugged_ = true;
    board_->Plug(lastMicros_);
}

void RemoteBoard::Unplug() {
    if (!plugged_) return;
    plugged_ = false;
    missing_ = 0;
    board_->Unplug(lastMicros_);
}

void RemoteBoard::Pace() {
    using namespace std::chrono;
    const steady_clock::time_point now = steady_clock::now();
    allowance_ = std::min(
        kBurst, allowance_ + kPerMicro * static_cast<double>(
                                             duration_cast<microseconds>(now - paced_).count()));
    paced_ = now;
    if (allowance_ < 1) {
        const auto wait = microseconds(static_cast<std::int64_t>((1 - allowance_) / kPerMicro) + 1);
        std::this_thread::sleep_for(wait);
        paced_ = steady_clock::now();
        allowance_ = 1;
    }
    allowance_ -= 1;
}

bool RemoteBoard::SendWaiting(const BatchItem& item, std::uint64_t missing,
                              std::optional<hid::SourceJump> jump) {
    // A batch comes at once, and after the logger was cut off from the broker many come at
    // once: more than the socket holds. Its reader takes them into the library's queue within
    // microseconds, so the subscriber waits for room (and the broker keeps the rest) rather
    // than losing them; a reader that takes nothing for kRoomLimit costs the report.
    Pace();
    const auto limit = std::chrono::steady_clock::now() + kRoomLimit;
    while (!board_->Send(item.levels, missing, item.micros, jump)) {
        if (!board_->Opened() || std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(kRoomStep);
    }
    return true;
}

void RemoteBoard::OnBatch(std::string_view payload) {
    if (!decode_ || !decode_(payload, origin_.value_or(0), items_)) {
        std::lock_guard lock(mutex_);
        ++counts_.badPayloads;
        return;
    }
    if (!origin_) {
        // No description (yet): the times count from the second of the first report.
        constexpr std::int64_t kSecond = 1000000;
        origin_ = items_.empty() ? 0 : (items_.front().micros / kSecond) * kSecond * 1000;
        decode_(payload, *origin_, items_);
    }
    std::uint64_t reports = 0;
    std::uint64_t repeated = 0;
    std::uint64_t notTaken = 0;
    for (const BatchItem& item : items_) {
        switch (item.kind) {
            case BatchItem::Kind::Plugged:
                lastMicros_ = item.micros;
                Plug();
                break;
            case BatchItem::Kind::Unplugged:
                lastMicros_ = item.micros;
                Unplug();
                break;
            case BatchItem::Kind::Missing:
                missing_ += item.count;
                break;
            case BatchItem::Kind::Jump:
                jump_ = hid::SourceJump{item.micros, item.to};
                break;
            case BatchItem::Kind::Report: {
                if (lastSequence_ && item.sequence <= *lastSequence_) {
                    ++repeated;  // sent again after a lost acknowledgement
                    break;
                }
                // Reports the logger numbered but that never came are missing too.
                if (lastSequence_ && item.sequence - *lastSequence_ - 1 > missing_) {
                    missing_ = item.sequence - *lastSequence_ - 1;
                }
                lastSequence_ = item.sequence;
                lastMicros_ = item.micros;
                // A report says the board is there, whatever status came first.
                Plug();
                if (SendWaiting(item, missing_, jump_)) {
                    ++reports;
                } else {
                    ++notTaken;
                }
                missing_ = 0;
                jump_.reset();
                break;
            }
        }
    }
    {
        std::lock_guard lock(mutex_);
        counts_.reports += reports;
        counts_.repeated += repeated;
        counts_.notTaken += notTaken;
    }
    if (afterBatch_ && reports > 0) afterBatch_(lastMicros_);
}

}  // namespace watch
