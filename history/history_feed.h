// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds a ReportHistory from the window's handlers, as a recording is fed: every report read,
// "N reports missing" where the HID library dropped some, a silence far beyond the stream's
// interval as a possible loss (the recording's own GapWatch), and the board going and coming.
#pragma once

#include "device_handlers.h"
#include "gap_watch.h"
#include "report_history.h"

namespace history {

// Microseconds on the monotonic clock, the history's time.
std::int64_t Micros(std::chrono::steady_clock::time_point t);

class HistoryFeed final : public ReportObserver {
  public:
    explicit HistoryFeed(ReportHistory& history) : history_(history) {}

    void OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                  const hid::ReportInfo& info) override;
    void OnBoardPlugged(std::chrono::steady_clock::time_point when) override;
    void OnBoardUnplugged(std::chrono::steady_clock::time_point when) override;

  private:
    ReportHistory& history_;
    recording::GapWatch gaps_;
};

}  // namespace history
