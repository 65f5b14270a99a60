// SPDX-License-Identifier: GPL-3.0-or-later
#include "history_feed.h"

#include <algorithm>

namespace history {

// Turns the window's events into history entries on the steady clock. A report's marks are added
// before the report itself, because AddMark ties a mark to the next sequence number.
std::int64_t Micros(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

void HistoryFeed::OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                           const hid::ReportInfo& info) {
    const std::int64_t micros = Micros(info.arrival);
    if (info.droppedBefore != 0) history_.AddMark(MarkKind::Dropped, micros, info.droppedBefore);
    if (const auto silence = gaps_.Arrived(info.arrival)) {
        // Stamped with the arrival that ended the silence; its length goes into count.
        history_.AddMark(MarkKind::Silence, micros, silence->micros, silence->interval);
    }
    Levels levels;
    // Byte 0 is skipped; the rest must fit the eight levels, as std::copy checks no bounds.
    std::copy(report.begin() + 1, report.end(), levels.begin());
    history_.AddReport(micros, levels);
}

void HistoryFeed::OnBoardPlugged(std::chrono::steady_clock::time_point when) {
    gaps_.Restart();
    history_.AddMark(MarkKind::Plugged, Micros(when));
}

void HistoryFeed::OnBoardUnplugged(std::chrono::steady_clock::time_point when) {
    history_.AddMark(MarkKind::Unplugged, Micros(when));
}

}  // namespace history
