// SPDX-License-Identifier: GPL-3.0-or-later
// The last N input reports the program read, whether or not a recording runs, with the marks a
// recording writes between them (board unplugged, plugged in again, reports missing), and a
// min/max summary of the levels at coarser steps, so that the envelope of any stretch is found
// in a few dozen steps instead of one per report.
//
// Plain data, no Qt: a ring of reports allocated once, each report numbered by a sequence
// number that only grows (the oldest held is Begin(), the next to come End()). A summary level
// of step 16^L keeps the minimum and maximum of each channel over the reports numbered
// [j * 16^L, (j + 1) * 16^L), updated as each report comes (as PulseView keeps an envelope for
// its analog segments), so a spike of one report shows at every zoom. From step 256 on an
// entry also keeps the sums of each channel's levels and of their squares (the mean and RMS
// of any stretch in as few steps).
//
// It is a ReportSource (history/report_source.h), always sharp; called through a ReportHistory
// its members are not virtual calls (the class is final), so the live look back's frame and the
// measurements pay nothing for the interface.
//
// One thread: the window's GUI thread feeds it (HistoryFeed, from the handlers) and reads it
// (the look back, the measurements). Its memory is taken once, when it is made; adding never
// allocates and never fails: the oldest report simply goes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "acquisition/board.h"
#include "history/report_source.h"

namespace history {

class ReportHistory final : public ReportSource {
  public:
    // 16 bytes a report and about 1.5 more for the summary: 600,000 reports (10 minutes at
    // 1000 a second) take about 10.5 MB. The memory is taken from the system as it is written.
    static constexpr std::size_t kDefaultCapacity = 600000;
    static constexpr std::size_t kDefaultMarkCapacity = 4096;
    static constexpr std::size_t kSummaryStep = 16;
    // The summary's sums start at step 256 (128 bytes an entry: half a byte a report, 300 KB
    // for the default capacity); a stretch's ends then take at most 255 reports each.
    static constexpr std::size_t kSumsStep = 256;

    // A capacity of 0 keeps nothing.
    explicit ReportHistory(std::size_t capacity = kDefaultCapacity,
                           std::size_t markCapacity = kDefaultMarkCapacity);

    // Keeps one report, dropping the oldest once the ring is full. A time earlier than the
    // last one is taken as the last one, so that the reports stay sorted by time.
    void AddReport(std::int64_t micros, const Levels& levels);
    // A mark just before the next report. The oldest mark goes once `markCapacity` are held.
    void AddMark(MarkKind kind, std::int64_t micros, std::uint64_t count = 0,
                 std::uint64_t interval = 0);
    // A replay's jump from `from` to `to` (the file's times) just before the next report.
    void AddJump(std::int64_t micros, std::int64_t from, std::int64_t to);

    std::size_t Capacity() const { return capacity_; }
    std::uint64_t Begin() const override { return end_ - size_; }
    std::uint64_t End() const override { return end_; }
    bool Empty() const { return size_ == 0; }
    bool Keeps() const override { return capacity_ != 0; }
    std::uint64_t Revision() const override { return end_ + marksAdded_; }
    bool Sharp(std::uint64_t, std::uint64_t) const override { return true; }
    // Begin() <= seq < End().
    const Report& At(std::uint64_t seq) const { return reports_[seq % capacity_]; }
    Report ReportAt(std::uint64_t seq) const override { return At(seq); }
    std::span<const Report> Piece(std::uint64_t seq, std::uint64_t to,
                                  std::vector<Report>&) const override {
        return Contiguous(seq, to);
    }
    // The reports from `seq` on that lie one after another in memory, at most to - seq of
    // them (Begin() <= seq <= to <= End()): any stretch is at most two such pieces, read
    // without a division per report.
    std::span<const Report> Contiguous(std::uint64_t seq, std::uint64_t to) const {
        if (seq >= to) return {};
        const std::size_t at = static_cast<std::size_t>(seq % capacity_);
        return {reports_.get() + at,
                static_cast<std::size_t>(std::min<std::uint64_t>(to - seq, capacity_ - at))};
    }

    // The first report held that arrived at or after `micros` (End() when none did).
    std::uint64_t FirstAtOrAfter(std::int64_t micros) const override;
    // The minimum and maximum of each channel over the reports [from, to), Begin() <= from <
    // to <= End().
    Envelope Range(std::uint64_t from, std::uint64_t to) const override;
    // The sums of each channel's levels and of their squares over the reports [from, to), in
    // the same few dozen steps, Begin() <= from <= to <= End().
    Sums RangeSums(std::uint64_t from, std::uint64_t to) const override;
    // As the interface's, with the history's own searches (no virtual call a column).
    void Columns(std::span<const std::int64_t> starts, std::span<Column> out) const override;

    // The marks that lie just before a report numbered from `from` to `to` (both included),
    // oldest first. A mark before an evicted report goes with it.
    template <typename Fn>
    void ForEachMark(std::uint64_t from, std::uint64_t to, Fn&& fn) const {
        for (std::size_t i = FirstMarkAtOrAfter(from); i < markCount_; ++i) {
            const Mark& mark = MarkAt(i);
            if (mark.before > to) break;
            fn(mark);
        }
    }
    void VisitMarks(std::uint64_t from, std::uint64_t to, const MarkFn& fn) const override {
        ForEachMark(from, to, fn);
    }
    // Whether a mark lies between report seq - 1 and report seq.
    bool MarkBefore(std::uint64_t seq) const override;

    // What the ring and the summary hold allocated, whether written yet or not.
    std::size_t AllocatedBytes() const;

  private:
    struct Level {
        std::uint64_t step = 0;  // reports per entry
        std::size_t size = 0;    // entries in the ring
        std::unique_ptr<Envelope[]> entries;
        std::unique_ptr<Sums[]> sums;  // from kSumsStep on, written as each step is complete
    };
    const Mark& MarkAt(std::size_t i) const { return marks_[(markFirst_ + i) % markCapacity_]; }
    std::size_t FirstMarkAtOrAfter(std::uint64_t before) const;

    std::size_t capacity_;
    std::unique_ptr<Report[]> reports_;
    std::uint64_t end_ = 0;
    std::size_t size_ = 0;
    std::vector<Level> levels_;        // step 16, 256, ... while a step fits the capacity
    std::size_t sumsFrom_ = SIZE_MAX;  // the first level with sums (step kSumsStep), if any
    std::array<std::uint32_t, acquisition::kChannels> blockSum_{};  // the step being summed
    std::array<std::uint32_t, acquisition::kChannels> blockSquares_{};
    // A ring of markCapacity_, sorted by `before`: reserved, not made, so that its pages are
    // taken as marks come (made at once, its 224 KiB were written with no board ever seen).
    std::size_t markCapacity_;
    std::vector<Mark> marks_;
    std::size_t markFirst_ = 0;
    std::size_t markCount_ = 0;
    std::uint64_t marksAdded_ = 0;
};

}  // namespace history
