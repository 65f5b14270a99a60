// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/report_history.h"

#include <algorithm>

#include "history/fill_columns.h"

namespace history {

namespace {
void Merge(Envelope& into, const Envelope& from) {
    for (int k = 0; k < acquisition::kChannels; ++k) {
        into.min[k] = std::min(into.min[k], from.min[k]);
        into.max[k] = std::max(into.max[k], from.max[k]);
    }
}

void Merge(Envelope& into, const Levels& levels) {
    for (int k = 0; k < acquisition::kChannels; ++k) {
        into.min[k] = std::min(into.min[k], levels[k]);
        into.max[k] = std::max(into.max[k], levels[k]);
    }
}
}  // namespace

ReportHistory::ReportHistory(std::size_t capacity, std::size_t markCapacity)
    : capacity_(capacity),
      // Not value-initialised: the pages stay untouched (and out of the resident set) until a
      // report is written to them.
      reports_(std::make_unique_for_overwrite<Report[]>(capacity_)),
      markCapacity_(std::max<std::size_t>(markCapacity, 1)) {
    marks_.reserve(markCapacity_);
    for (std::uint64_t step = kSummaryStep; step <= capacity_; step *= kSummaryStep) {
        // An entry whose first reports are gone may still be needed for its last ones' place
        // in the ring, so one more than the capacity covers.
        const std::size_t size = static_cast<std::size_t>(capacity_ / step) + 2;
        levels_.push_back(
            {step, size, std::make_unique_for_overwrite<Envelope[]>(size),
             step >= kSumsStep ? std::make_unique_for_overwrite<Sums[]>(size) : nullptr});
        if (step == kSumsStep) sumsFrom_ = levels_.size() - 1;
    }
}

void ReportHistory::AddReport(std::int64_t micros, const Levels& levels) {
    if (capacity_ == 0) return;
    const std::uint64_t seq = end_;
    if (size_ != 0) micros = std::max(micros, At(seq - 1).micros);
    reports_[seq % capacity_] = {micros, levels};
    for (Level& level : levels_) {
        Envelope& entry = level.entries[(seq / level.step) % level.size];
        if (seq % level.step == 0) {
            entry = {levels, levels};
        } else {
            Merge(entry, levels);
        }
    }
    if (sumsFrom_ < levels_.size()) {
        // Summed here, in 32 bits (255² x 256 fits), and into the summary once a step is
        // complete; each coarser entry then takes the finer one whole, so that an entry is
        // exact once its last report is in (summing each report into the ring's entry itself
        // cost 11 ns a report more than the summary without sums, this 1.5 ns).
        for (int k = 0; k < acquisition::kChannels; ++k) {
            blockSum_[k] += levels[k];
            blockSquares_[k] += static_cast<std::uint32_t>(levels[k]) * levels[k];
        }
        if ((seq + 1) % kSumsStep == 0) {
            const Level* finer = nullptr;
            for (std::size_t i = sumsFrom_; i < levels_.size(); ++i) {
                Level& level = levels_[i];
                Sums& sums = level.sums[(seq / level.step) % level.size];
                if (!finer) {
                    for (int k = 0; k < acquisition::kChannels; ++k) {
                        sums.sum[k] = blockSum_[k];
                        sums.squares[k] = blockSquares_[k];
                    }
                } else {
                    if ((seq + 1) % finer->step != 0) break;
                    if (seq % level.step == finer->step - 1) sums = {};
                    const Sums& done = finer->sums[(seq / finer->step) % finer->size];
                    for (int k = 0; k < acquisition::kChannels; ++k) {
                        sums.sum[k] += done.sum[k];
                        sums.squares[k] += done.squares[k];
                    }
                }
                finer = &level;
            }
            blockSum_ = {};
            blockSquares_ = {};
        }
    }
    ++end_;
    if (size_ < capacity_) {
        ++size_;
    }
    while (markCount_ != 0 && MarkAt(0).before < Begin()) {
        markFirst_ = (markFirst_ + 1) % markCapacity_;
        --markCount_;
    }
}

void ReportHistory::AddMark(MarkKind kind, std::int64_t micros, std::uint64_t count,
                            std::uint64_t interval) {
    if (capacity_ == 0) return;
    if (markCount_ == markCapacity_) {
        markFirst_ = (markFirst_ + 1) % markCapacity_;
        --markCount_;
    }
    // The slots fill in turn from 0, so the next one is either made already or the first not.
    const std::size_t slot = (markFirst_ + markCount_) % markCapacity_;
    const Mark mark{kind, micros, count, interval, end_, 0, 0};
    if (slot == marks_.size()) {
        marks_.push_back(mark);
    } else {
        marks_[slot] = mark;
    }
    ++markCount_;
    ++marksAdded_;
}

void ReportHistory::AddJump(std::int64_t micros, std::int64_t from, std::int64_t to) {
    AddMark(MarkKind::Jump, micros);
    if (capacity_ == 0) return;
    Mark& mark = marks_[(markFirst_ + markCount_ - 1) % markCapacity_];
    mark.from = from;
    mark.to = to;
}

std::uint64_t ReportHistory::FirstAtOrAfter(std::int64_t micros) const {
    std::uint64_t lo = Begin();
    std::uint64_t hi = end_;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (At(mid).micros < micros) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

Envelope ReportHistory::Range(std::uint64_t from, std::uint64_t to) const {
    Envelope result;
    result.min.fill(255);
    result.max.fill(0);
    std::uint64_t seq = from;
    while (seq < to) {
        // The coarsest entry that starts here and ends within the stretch: the steps grow
        // toward the middle of the stretch and shrink toward its end, at most 15 of each size.
        const Level* best = nullptr;
        for (const Level& level : levels_) {
            if (seq % level.step != 0 || seq + level.step > to) break;
            best = &level;
        }
        if (best) {
            Merge(result, best->entries[(seq / best->step) % best->size]);
            seq += best->step;
        } else {
            Merge(result, At(seq).levels);
            ++seq;
        }
    }
    return result;
}

void ReportHistory::Columns(std::span<const std::int64_t> starts, std::span<Column> out) const {
    FillColumns(*this, starts, out);
}

Sums ReportHistory::RangeSums(std::uint64_t from, std::uint64_t to) const {
    Sums result{};
    std::uint64_t seq = from;
    while (seq < to) {
        const Level* best = nullptr;
        for (const Level& level : levels_) {
            if (seq % level.step != 0 || seq + level.step > to) break;
            if (level.sums) best = &level;
        }
        if (best) {
            const Sums& sums = best->sums[(seq / best->step) % best->size];
            for (int k = 0; k < acquisition::kChannels; ++k) {
                result.sum[k] += sums.sum[k];
                result.squares[k] += sums.squares[k];
            }
            seq += best->step;
        } else {
            const Levels& levels = At(seq).levels;
            for (int k = 0; k < acquisition::kChannels; ++k) {
                result.sum[k] += levels[k];
                result.squares[k] += static_cast<std::uint32_t>(levels[k]) * levels[k];
            }
            ++seq;
        }
    }
    return result;
}

std::size_t ReportHistory::FirstMarkAtOrAfter(std::uint64_t before) const {
    std::size_t lo = 0;
    std::size_t hi = markCount_;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (MarkAt(mid).before < before) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

bool ReportHistory::MarkBefore(std::uint64_t seq) const {
    const std::size_t i = FirstMarkAtOrAfter(seq);
    return i < markCount_ && MarkAt(i).before == seq;
}

std::size_t ReportHistory::AllocatedBytes() const {
    std::size_t bytes = capacity_ * sizeof(Report) + markCapacity_ * sizeof(Mark);
    for (const Level& level : levels_) {
        bytes += level.size * (sizeof(Envelope) + (level.sums ? sizeof(Sums) : 0));
    }
    return bytes;
}

}  // namespace history
