// SPDX-License-Identifier: GPL-3.0-or-later
#include "replay/replay_board.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "hid/report_reader.h"

namespace replay {

namespace {
constexpr std::size_t kTimeAt = acquisition::kReportSize;
constexpr std::size_t kMissingAt = kTimeAt + 8;
constexpr std::size_t kJumpedAt = kMissingAt + 8;
constexpr std::size_t kFromAt = kJumpedAt + 1;
constexpr std::size_t kToAt = kFromAt + 8;
static_assert(kToAt + 8 == ReplayBoard::kPacketSize);

void PutNumber(std::uint8_t* packet, std::size_t at, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i)
        packet[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t Number(std::span<const std::uint8_t> packet, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        value |= static_cast<std::uint64_t>(packet[at + i]) << (8 * i);
    }
    return value;
}
}  // namespace

class ReplayBoard::Monitor final : public hid::DeviceMonitor {
  public:
    explicit Monitor(std::shared_ptr<ReplayBoard> board) : board_(std::move(board)) {}
    Waited Wait() override {
        std::unique_lock lock(board_->mutex_);
        board_->changed_.wait(lock, [&] { return board_->woken_ || !board_->events_.empty(); });
        board_->woken_ = false;
        Waited waited;
        waited.events.swap(board_->events_);
        return waited;
    }
    void Wake() override {
        {
            std::lock_guard lock(board_->mutex_);
            board_->woken_ = true;
        }
        board_->changed_.notify_all();
    }

  private:
    std::shared_ptr<ReplayBoard> board_;
};

class ReplayBoard::Connection final : public hid::DeviceConnection {
  public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() override { close(fd_); }
    int Descriptor() const override { return fd_; }
    std::uint64_t MissingBefore(std::span<const std::uint8_t> packet,
                                std::size_t& reportLength) const override {
        if (packet.size() != kPacketSize) return 0;
        reportLength = acquisition::kReportSize;
        return Number(packet, kMissingAt);
    }
    std::optional<SourceTime> TimeOf(std::span<const std::uint8_t> packet) const override {
        if (packet.size() != kPacketSize) return std::nullopt;
        SourceTime time;
        time.micros = static_cast<std::int64_t>(Number(packet, kTimeAt));
        if (packet[kJumpedAt] != 0) {
            time.jumpBefore = hid::SourceJump{static_cast<std::int64_t>(Number(packet, kFromAt)),
                                              static_cast<std::int64_t>(Number(packet, kToAt))};
        }
        return time;
    }

  private:
    int fd_;
};

class ReplayBoard::Source final : public hid::DeviceSource {
  public:
    explicit Source(std::shared_ptr<ReplayBoard> board) : board_(std::move(board)) {}

    std::unique_ptr<hid::DeviceMonitor> OpenMonitor() override {
        std::lock_guard lock(board_->mutex_);
        board_->events_.clear();  // what happened before shows in the enumeration
        return std::make_unique<Monitor>(board_);
    }

    std::vector<hid::DeviceInfo> Enumerate() override {
        std::lock_guard lock(board_->mutex_);
        if (!board_->present_) return {};
        return {{board_->path_, board_->vendorId_, board_->productId_, board_->pluggedAt_}};
    }

    hid::OpenResult Open(const hid::DeviceInfo& device) override {
        hid::OpenResult result;
        std::function<void()> opened;
        {
            std::lock_guard lock(board_->mutex_);
            if (!board_->present_ || device.path != board_->path_) {
                result.status = hid::OpenResult::Status::Gone;
                result.detail = "the replayed board is unplugged";
                return result;
            }
            // Opened again after the library closed it: a fresh pair, the old one is dead.
            if (board_->libraryEnd_ < 0 && !board_->MakePair()) {
                result.status = hid::OpenResult::Status::Failed;
                result.detail = std::string("socketpair: ") + std::strerror(errno);
                return result;
            }
            result.status = hid::OpenResult::Status::Opened;
            result.connection = std::make_unique<Connection>(board_->libraryEnd_);
            board_->libraryEnd_ = -1;
            opened = board_->opened_;
        }
        if (opened) opened();
        return result;
    }

  private:
    std::shared_ptr<ReplayBoard> board_;
};

ReplayBoard::ReplayBoard(std::uint16_t vendorId, std::uint16_t productId)
    : vendorId_(vendorId), productId_(productId) {}

ReplayBoard::~ReplayBoard() {
    CloseEnds();
}

std::unique_ptr<hid::DeviceSource> ReplayBoard::MakeSource() {
    return std::make_unique<Source>(shared_from_this());
}

void ReplayBoard::SetOpened(std::function<void()> opened) {
    std::lock_guard lock(mutex_);
    opened_ = std::move(opened);
}

void ReplayBoard::CloseEnds() {
    if (playerEnd_ >= 0) close(playerEnd_);
    if (libraryEnd_ >= 0) close(libraryEnd_);
    playerEnd_ = libraryEnd_ = -1;
}

bool ReplayBoard::MakePair() {
    CloseEnds();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
        return false;
    }
    playerEnd_ = ends[0];
    libraryEnd_ = ends[1];
    return true;
}

void ReplayBoard::Plug(std::int64_t fileMicros) {
    {
        std::lock_guard lock(mutex_);
        if (present_) return;
        present_ = true;
        pluggedAt_ = fileMicros;
        path_ = "replay:" + std::to_string(++plugs_);
        // Without a pair the board is there but cannot be opened; the library says so.
        MakePair();
        events_.push_back({hid::DeviceEvent::Action::Added, path_});
    }
    changed_.notify_all();
}

void ReplayBoard::WaitUntilRead() {
    // The library's reader gives up on what is still in the socket once it sees the hang-up,
    // as hidapi does on a hidraw node; the last reports before an unplug (at the end of the
    // file they come at the same moment) would be lost. No descriptor tells that the other
    // end has read everything, so the unread bytes are asked for (SIOCOUTQ counts, for a unix
    // socket, what the peer has not taken yet), for at most kDrainLimit: a reader that does not
    // read (the program stopped reading the board) holds the replay up no longer.
    int fd;
    {
        std::lock_guard lock(mutex_);
        // Not opened by the library: nobody would read what waits there.
        if (!present_ || playerEnd_ < 0 || libraryEnd_ >= 0) return;
        fd = playerEnd_;
    }
    const auto limit = std::chrono::steady_clock::now() + kDrainLimit;
    int unread = 0;
    while (ioctl(fd, SIOCOUTQ, &unread) == 0 && unread > 0 &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(kDrainStep);
    }
}

void ReplayBoard::Unplug(std::int64_t fileMicros) {
    WaitUntilRead();
    {
        std::lock_guard lock(mutex_);
        if (!present_) return;
        present_ = false;
        // The reader's end sees POLLHUP once ours is closed, as a hidraw node of a gone board.
        CloseEnds();
        events_.push_back({hid::DeviceEvent::Action::Removed, path_, fileMicros});
    }
    changed_.notify_all();
}

bool ReplayBoard::Send(const acquisition::Levels& levels, std::uint64_t missingBefore,
                       std::int64_t fileMicros, std::optional<hid::SourceJump> jumpBefore) {
    std::uint8_t packet[kPacketSize] = {};
    std::memcpy(packet, levels.data(), acquisition::kReportSize);
    PutNumber(packet, kTimeAt, static_cast<std::uint64_t>(fileMicros));
    PutNumber(packet, kMissingAt, missingBefore);
    if (jumpBefore) {
        packet[kJumpedAt] = 1;
        PutNumber(packet, kFromAt, static_cast<std::uint64_t>(jumpBefore->from));
        PutNumber(packet, kToAt, static_cast<std::uint64_t>(jumpBefore->to));
    }
    const std::size_t size = kPacketSize;
    std::lock_guard lock(mutex_);
    if (playerEnd_ < 0) return false;
    // Never waits: a reader that does not read loses the report, as a board's would.
    ssize_t sent;
    do {
        sent = send(playerEnd_, packet, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(size);
}

bool ReplayBoard::Opened() const {
    std::lock_guard lock(mutex_);
    // No pair (socketpair failed): nothing to wait for, the library's open makes one.
    return !present_ || libraryEnd_ < 0;
}

bool ReplayBoard::Plugged() const {
    std::lock_guard lock(mutex_);
    return present_;
}

}  // namespace replay
