// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/history_feed.h"

#include <algorithm>
#include <iterator>

namespace history {

std::int64_t Micros(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// A stretch that starts where the latest one does replaces it, since the older would cover no
// time. Past kStretchesKept the front goes, and FileMicrosAt finds nothing before the oldest left.
void HistoryFeed::BeginStretch(std::int64_t from, std::optional<std::int64_t> offset) {
    if (!stretches_.empty() && stretches_.back().from == from) stretches_.pop_back();
    stretches_.push_back({from, offset});
    if (stretches_.size() > kStretchesKept) stretches_.pop_front();
}

void HistoryFeed::OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                           const hid::ReportInfo& info) {
    std::int64_t micros = 0;
    std::chrono::steady_clock::time_point time = info.arrival;
    if (info.sourceMicros) {
        const std::int64_t source = *info.sourceMicros;
        if (!timed_) {
            // From the clock's time now, but after what the history holds.
            std::int64_t start = Micros(info.arrival) + boardOffset_;
            // With last_ at 5000 and the clock at 4000, a first file time of 200 starts at 5000
            // and gives an offset of 4800.
            if (any_) start = std::max(start, last_);
            offset_ = start - source;
            timed_ = true;
            gaps_.Restart();
            BeginStretch(start, offset_);
        } else if (info.jumpBefore) {
            // The file's time went on to `from` since the last report, then jumped.
            const std::int64_t at =
                last_ + std::max<std::int64_t>(0, info.jumpBefore->from - lastSource_);
            // If the last report had file time 400 at history time 1000, a jump from 450 to 9000
            // lands at 1050; the offset becomes -7950, so file time 9010 maps to 1060.
            offset_ = at - info.jumpBefore->to;
            history_.AddJump(at, info.jumpBefore->from, info.jumpBefore->to);
            gaps_.Restart();
            BeginStretch(at, offset_);
        }
        lastSource_ = source;
        micros = source + offset_;
        // The gap watch gets the file's time, not the arrival, so the replay's speed cannot make
        // or hide a silence.
        time = std::chrono::steady_clock::time_point(std::chrono::microseconds(source));
    } else {
        if (timed_ || !any_) {
            // Raised only as far as needed to keep this report from falling before last_: with
            // last_ at 5000 and an arrival at 4200 it becomes at least 800.
            if (any_) boardOffset_ = std::max(boardOffset_, last_ - Micros(info.arrival));
            if (timed_) gaps_.Restart();
            timed_ = false;
            BeginStretch(Micros(info.arrival) + boardOffset_, std::nullopt);
        }
        micros = Micros(info.arrival) + boardOffset_;
    }
    // Marks go in before the report: AddMark stores the number of the next report, which has to be
    // this one.
    if (info.droppedBefore != 0) history_.AddMark(MarkKind::Dropped, micros, info.droppedBefore);
    if (const auto silence = gaps_.Arrived(time)) {
        history_.AddMark(MarkKind::Silence, micros, silence->micros, silence->interval);
    }
    Levels levels;
    std::copy(report.begin() + 1, report.end(), levels.begin());
    history_.AddReport(micros, levels);
    // The first report sets last_ outright, as its time may be below the initial 0; later ones
    // never move it back.
    last_ = any_ ? std::max(last_, micros) : micros;
    any_ = true;
}

std::int64_t HistoryFeed::MarkMicros(std::chrono::steady_clock::time_point when,
                                     std::optional<std::int64_t> sourceMicros) const {
    // The moments the library saw a replayed board come and go are not the file's: by the
    // file's time on the stretch, never before the last report.
    if (timed_) return sourceMicros ? std::max(last_, *sourceMicros + offset_) : last_;
    return Micros(when) + boardOffset_;
}

void HistoryFeed::OnBoardPlugged(std::chrono::steady_clock::time_point when,
                                 std::optional<std::int64_t> sourceMicros) {
    gaps_.Restart();
    history_.AddMark(MarkKind::Plugged, MarkMicros(when, sourceMicros));
}

void HistoryFeed::OnBoardUnplugged(std::chrono::steady_clock::time_point when,
                                   std::optional<std::int64_t> sourceMicros) {
    history_.AddMark(MarkKind::Unplugged, MarkMicros(when, sourceMicros));
}

std::int64_t HistoryFeed::Now(std::chrono::steady_clock::time_point now) const {
    return timed_ ? last_ : Micros(now) + boardOffset_;
}

std::optional<std::int64_t> HistoryFeed::FileMicrosAt(std::int64_t micros) const {
    // Finds the first stretch starting after micros, so the one before it holds micros: with
    // starts 1000 and 5000, time 5000 belongs to the second.
    auto after = std::upper_bound(stretches_.begin(), stretches_.end(), micros,
                                  [](std::int64_t t, const Stretch& s) { return t < s.from; });
    if (after == stretches_.begin()) return std::nullopt;
    const Stretch& stretch = *std::prev(after);
    if (!stretch.offset) return std::nullopt;
    return micros - *stretch.offset;
}

}  // namespace history
