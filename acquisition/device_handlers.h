// SPDX-License-Identifier: GPL-3.0-or-later
// The device handlers the window hook calls, and what they keep and tell: the latest level of
// each of the board's eight channels, each report read and the board coming and going
// (ReportObserver), and whether the board is read (BoardStatusObserver). The main window is
// the handlers; the logger holds them and passes the hook's calls on.
//
// Threads: the GUI thread (in the logger, its event loop's), called by the window hook
// (hid_link/HIDDLLInterface.h) as it dispatches the messages the library posts, OnDetached by
// their owner after the library's disconnect; the observers are called on the same thread.
// The handlers neither lock nor wait themselves; the library's calls may (SetReadNotify waits
// for its monitor thread).
//
// Failures: a read the library refuses changes nothing: ChannelLevel keeps the last good
// levels and no observer hears of it. A board that is there but cannot be opened or read is
// told as BoardStatus::State::Unread with the library's reason; one that goes while it is
// opened is told as absent, and its unplug follows.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "acquisition/board.h"
#include "hid/hid_functions.h"

namespace acquisition {

// USB ids of the acquisition board, as the library's calls take them.
inline constexpr std::int32_t DeviceVendorID = kVendorId;
inline constexpr std::int32_t DeviceProductID = kProductId;

// What the window hook calls; the main window is the one object behind it.
class DeviceEventHandlers {
  public:
    virtual void OnPlugged(std::uint32_t pHandle) = 0;
    virtual void OnUnplugged(std::uint32_t pHandle) = 0;
    virtual void OnChanged() = 0;
    virtual void OnRead(std::uint32_t pHandle) = 0;

  protected:
    ~DeviceEventHandlers() = default;
};

// Eight channel levels numbered 1 to 8, as the board's channels are ("KANAL A" is 1).
class ChannelLevels {
  public:
    std::uint8_t& operator[](int channel) { return levels_[channel - 1]; }
    std::uint8_t operator[](int channel) const { return levels_[channel - 1]; }
    bool operator==(const ChannelLevels&) const = default;

  private:
    Levels levels_{};
};

// Told of every report the handlers read and of the board coming and going; a recording
// listens here, so it gets each report that reached the program, not the sampled ticks.
// Called on the GUI thread from the handlers.
class ReportObserver {
  public:
    // `report` is InputReport as read: byte 0 not interpreted, bytes 1 to 8 the levels.
    virtual void OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                          const hid::ReportInfo& info) = 0;
    // `when` is when the library saw the board come or go (hid::DeviceTimes), so that it lies
    // before the board's first report and after its last; the time of the call where the
    // library keeps no times. `sourceMicros` is the same moment by the board's source's own
    // clock where it keeps one (a replay: the file's time of the plug or unplug), else empty.
    virtual void OnBoardPlugged(std::chrono::steady_clock::time_point when,
                                std::optional<std::int64_t> sourceMicros) = 0;
    virtual void OnBoardUnplugged(std::chrono::steady_clock::time_point when,
                                  std::optional<std::int64_t> sourceMicros) = 0;
    // Reports the library had read from the board but still held when it was disconnected
    // (the window closing): they are lost.
    virtual void OnReportsUnread(std::uint64_t count, std::chrono::steady_clock::time_point when) {
        (void)count;
        (void)when;
    }

  protected:
    ~ReportObserver() = default;
};

// Whether the board is read, as the handlers found it at the library's last "changed".
struct BoardStatus {
    enum class State {
        Absent,  // no board attached (or it went away while being opened)
        Unread,  // attached, but it could not be opened or read: see `problem`
        Read,    // attached and read
    };
    State state = State::Absent;
    hid::ReadProblem problem;  // Kind::None unless Unread
    bool operator==(const BoardStatus&) const = default;
};

// Told the board's status after the library's first "changed" (its first look at the devices)
// and after each later one that changed it. Called on the GUI thread from the handlers.
class BoardStatusObserver {
  public:
    virtual void OnBoardStatus(const BoardStatus& status) = 0;

  protected:
    ~BoardStatusObserver() = default;
};

class DeviceHandlers : public DeviceEventHandlers {
  public:
    explicit DeviceHandlers(hid::HidFunctions& library) : library_(library) {}

    void OnPlugged(std::uint32_t pHandle) override;
    void OnUnplugged(std::uint32_t pHandle) override;
    // Enables read notification for the board, then tells the board's status. The handle is
    // looked up afresh every time.
    void OnChanged() override;
    // Reads one report into InputReport; on success bytes 1 to 8 become the channel levels.
    void OnRead(std::uint32_t pHandle) override;
    // After the library was disconnected: tells the observer of the reports it dropped unread.
    void OnDetached();
    // The board's handle as OnChanged last found it; 0 without a board.
    hid::DeviceHandle Board() const { return board_; }

    // Receive buffer handed to the library; byte 0 is not interpreted.
    std::array<std::uint8_t, hid::kReadBufferSize> InputReport{};
    ChannelLevels ChannelLevel;

    // nullptr: nobody listens (the default).
    void SetReportObserver(ReportObserver* observer) { observer_ = observer; }
    // Told the status at once if it is known already.
    void SetBoardStatusObserver(BoardStatusObserver* observer);

  private:
    // When the library saw the board of `handle` come (or go); now where it cannot tell.
    std::chrono::steady_clock::time_point WhenSeen(hid::DeviceHandle handle, bool attached);
    // The same by the source's own clock, where it keeps one.
    std::optional<std::int64_t> WhenSeenBySource(hid::DeviceHandle handle, bool attached);

    hid::HidFunctions& library_;
    ReportObserver* observer_ = nullptr;
    hid::DeviceHandle board_ = 0;  // the board's handle as OnChanged last found it
    BoardStatusObserver* statusObserver_ = nullptr;
    std::optional<BoardStatus> status_;  // none before the first "changed"
};

}  // namespace acquisition
