// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds a ReportHistory from the window's handlers, as a recording is fed: every report read,
// "N reports missing" where the HID library dropped some, a silence far beyond the stream's
// interval as a possible loss (the recording's own GapWatch), and the board going and coming.
#pragma once

#include <deque>
#include <optional>

#include "acquisition/device_handlers.h"
#include "history/report_history.h"
#include "recording/gap_watch.h"

namespace history {

// Microseconds on the monotonic clock, the history's time.
std::int64_t Micros(std::chrono::steady_clock::time_point t);

// A board's reports are timed by their arrival. A replay's carry the file's times
// (hid::ReportInfo::sourceMicros), which are laid on the history's time one stretch at a time:
// the first after what the history holds, each after a jump (a seek in the replay, marked as
// such) just after the one before, so that spans and differences within a stretch are the
// file's at every speed, and the history stays in order.
class HistoryFeed final : public acquisition::ReportObserver {
  public:
    // Stretches whose file times are kept; the oldest go first.
    static constexpr std::size_t kStretchesKept = 4096;

    explicit HistoryFeed(ReportHistory& history) : history_(history) {}

    void OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                  const hid::ReportInfo& info) override;
    void OnBoardPlugged(std::chrono::steady_clock::time_point when,
                        std::optional<std::int64_t> sourceMicros) override;
    void OnBoardUnplugged(std::chrono::steady_clock::time_point when,
                          std::optional<std::int64_t> sourceMicros) override;

    // The history's time at `now`: the monotonic clock's for a board; while a replay's reports
    // come, its latest report's (the file's clock, which the replay's speed does not change).
    std::int64_t Now(std::chrono::steady_clock::time_point now) const;
    // The replayed file's time of the history's time `micros`, where a replay's stretch lies;
    // none where a board's reports lie, or for a stretch no longer kept.
    std::optional<std::int64_t> FileMicrosAt(std::int64_t micros) const;

  private:
    struct Stretch {
        std::int64_t from = 0;               // the history's time it starts at
        std::optional<std::int64_t> offset;  // history = file + offset; none: a board's
    };
    void BeginStretch(std::int64_t from, std::optional<std::int64_t> offset);
    std::int64_t MarkMicros(std::chrono::steady_clock::time_point when,
                            std::optional<std::int64_t> sourceMicros) const;

    ReportHistory& history_;
    recording::GapWatch gaps_;
    std::deque<Stretch> stretches_;
    bool any_ = false;
    std::int64_t last_ = 0;  // the latest report's time
    bool timed_ = false;     // it was a replay's
    std::int64_t offset_ = 0;
    std::int64_t lastSource_ = 0;
    // Added to a board's arrival times after a replay that ran ahead of the clock (x16).
    std::int64_t boardOffset_ = 0;
};

}  // namespace history
