// SPDX-License-Identifier: GPL-3.0-or-later
// The replayed board as the HID library sees it: a device source (hid/device_source.h) with
// at most one device, there while the player has it plugged in. Each plug is a new device (a
// path of its own, "replay:N"), as a re-plugged board is a new hidraw device. Its connection is
// one end of a SOCK_SEQPACKET socket pair, so the library's reader thread polls and reads a
// real descriptor as it does a hidraw node: one report per read(), POLLHUP once unplugged. The
// pair is made at the plug, so reports due before the library has opened the board wait in
// the socket (a few hundred) instead of being lost.
//
// Each packet carries, behind the report's eight levels, the row's time in the file, the count
// of reports the file marks as missing before it, and where the replay jumped from and to just
// before it (a seek, a step back, a loop's new pass). The connection tells the library
// (DeviceConnection::TimeOf and MissingBefore), which hands them on in ReportInfo: the program
// times a replayed report by the file, whatever the speed, and marks the gap as it does its
// own.
//
// Threads: the player's side (Plug, Unplug, Send) is the replay's thread; the source's side is
// the library's monitor thread, the connection its reader thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/board.h"
#include "hid/device_source.h"
#include "replay/replay_player.h"

namespace replay {

class ReplayBoard final : public BoardSink, public std::enable_shared_from_this<ReplayBoard> {
  public:
    // Packets: the eight levels, the file's time (us), the count of reports missing before
    // them, 1 when a jump came before them and 0 otherwise, and the jump's from and to (us);
    // numbers little-endian, eight bytes each.
    static constexpr std::size_t kPacketSize = acquisition::kReportSize + 8 + 8 + 1 + 8 + 8;

    ReplayBoard(std::uint16_t vendorId, std::uint16_t productId);
    ~ReplayBoard() override;

    // The source the HID library reads the board from; it keeps the board alive.
    std::unique_ptr<hid::DeviceSource> MakeSource();
    // Called on the library's monitor thread each time the library opens the board.
    void SetOpened(std::function<void()> opened);

    void Plug(std::int64_t fileMicros) override;
    void Unplug(std::int64_t fileMicros) override;
    bool Send(const acquisition::Levels& levels, std::uint64_t missingBefore,
              std::int64_t fileMicros, std::optional<hid::SourceJump> jumpBefore) override;

    bool Opened() const override;
    bool Plugged() const;

  private:
    class Source;
    class Monitor;
    class Connection;

    // How long an unplug waits for the reader to take what is left: as long as a reader that is
    // behind may take (a busy machine held one up for more than 50 ms under the sanitizers), and
    // all that a reader that no longer reads holds the replay up.
    static constexpr std::chrono::milliseconds kDrainLimit{1000};
    static constexpr std::chrono::microseconds kDrainStep{100};
    void WaitUntilRead();  // replay thread, mutex_ not held
    void CloseEnds();      // mutex_ held
    bool MakePair();       // mutex_ held

    const std::uint16_t vendorId_;
    const std::uint16_t productId_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<hid::DeviceEvent> events_;
    bool woken_ = false;
    bool present_ = false;
    unsigned plugs_ = 0;
    std::string path_;
    std::int64_t pluggedAt_ = 0;  // the file's time of the last plug
    int playerEnd_ = -1;
    int libraryEnd_ = -1;  // until the library opens the board
    std::function<void()> opened_;
};

}  // namespace replay
