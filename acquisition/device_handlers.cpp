// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/device_handlers.h"

namespace {
// The library takes true as all bits set.
constexpr std::int32_t kTrue = -1;

using hid::Succeeded;
}  // namespace

namespace acquisition {

// Empty, as is OnUnplugged: OnChanged looks the handle up itself and finds arrivals and departures
// by comparing it with board_.
void DeviceHandlers::OnPlugged(std::uint32_t) {}

void DeviceHandlers::OnUnplugged(std::uint32_t) {}

void DeviceHandlers::OnChanged() {
    // With no board attached the handle is 0, which the library refuses.
    const hid::DeviceHandle handle = library_.GetHandle(DeviceVendorID, DeviceProductID);
    // Runs for handle 0 too; the refusal leaves `read` false, so the status below stays Absent.
    const bool read = Succeeded(library_.SetReadNotify(handle, kTrue));
    // Handles are never reused, so a new one is a re-plug even if no change came in between.
    if (handle != board_) {
        // Unplug goes out before plug, so observers never see two boards at once. Handle 5 then 7
        // gives both calls, 0 then 5 only the plug, 5 then 0 only the unplug.
        if (observer_ && board_ != 0) {
            observer_->OnBoardUnplugged(WhenSeen(board_, false), WhenSeenBySource(board_, false));
        }
        if (observer_ && handle != 0) {
            observer_->OnBoardPlugged(WhenSeen(handle, true), WhenSeenBySource(handle, true));
        }
        board_ = handle;
    }

    BoardStatus status;
    if (read) {
        status.state = BoardStatus::State::Read;
    } else if (handle != 0) {
        status.problem = library_.ReadProblemOf(handle);
        // A board that went away while being opened is announced as unplugged next.
        if (status.problem.kind == hid::ReadProblem::Kind::Gone) {
            // Back to Kind::None, so this status equals a plain Absent in the comparison below and
            // carries no reason.
            status.problem = {};
        } else {
            status.state = BoardStatus::State::Unread;
        }
    }
    // An empty status_ equals no status, so the first call is told even when it finds Absent.
    if (status_ == status) return;
    status_ = status;
    if (statusObserver_) statusObserver_->OnBoardStatus(status);
}

void DeviceHandlers::SetBoardStatusObserver(BoardStatusObserver* observer) {
    statusObserver_ = observer;
    if (statusObserver_ && status_) statusObserver_->OnBoardStatus(*status_);
}

std::chrono::steady_clock::time_point DeviceHandlers::WhenSeen(hid::DeviceHandle handle,
                                                               bool attached) {
    hid::DeviceTimes times;
    const auto now = std::chrono::steady_clock::now();
    if (!library_.GetDeviceTimes(handle, times)) return now;
    const auto when = attached ? times.attached : times.removed;
    // A time point still at its default counts as not known and gives way to the time of this
    // call.
    return when == std::chrono::steady_clock::time_point{} ? now : when;
}

std::optional<std::int64_t> DeviceHandlers::WhenSeenBySource(hid::DeviceHandle handle,
                                                             bool attached) {
    hid::DeviceTimes times;
    if (!library_.GetDeviceTimes(handle, times)) return std::nullopt;
    return attached ? times.attachedSource : times.removedSource;
}

void DeviceHandlers::OnDetached() {
    const std::uint64_t unread = library_.ReportsUnreadAtDisconnect();
    if (observer_ && unread != 0)
        observer_->OnReportsUnread(unread, std::chrono::steady_clock::now());
}

void DeviceHandlers::OnRead(std::uint32_t pHandle) {
    hid::ReportInfo info;
    if (!Succeeded(library_.ReadWithInfo(pHandle, InputReport, info))) return;
    // Buffer byte k is channel k because byte 0 precedes the levels; ChannelLevels takes 1 to 8
    // and subtracts the 1 itself.
    for (int k = 1; k <= kChannels; ++k) ChannelLevel[k] = InputReport[k];
    if (observer_) observer_->OnReport(InputReport, info);
}

}  // namespace acquisition
