// SPDX-License-Identifier: GPL-3.0-or-later
// A report source that behaves as a recording on disk does, for the tests of what reads one:
// its rows in a vector it counts reads of (the "disk"), a summary of min/max at one coarse step,
// and until Sharpen() a Range that answers from whole steps only (the envelope of every step the
// stretch touches: wider than the stretch's own, never narrower), as a file's summary does
// while its scan goes on. Rows and marks can be added after it is made (a growing file).
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "history/report_history.h"
#include "history/report_source.h"

namespace history_testing {

class FakeFileSource final : public history::ReportSource {
  public:
    static constexpr std::uint64_t kStep = 64;

    FakeFileSource() = default;
    // The reports and marks `history` holds, numbered from 0.
    explicit FakeFileSource(const history::ReportHistory& history) {
        const std::uint64_t begin = history.Begin();
        history.ForEachMark(begin, history.End(), [&](const history::Mark& mark) {
            history::Mark m = mark;
            m.before -= begin;
            marks_.push_back(m);
        });
        for (std::uint64_t seq = begin; seq < history.End(); ++seq) Add(history.At(seq));
    }

    void Add(const history::Report& report) {
        if (rows_.size() % kStep == 0) blocks_.push_back({report.levels, report.levels});
        history::Envelope& block = blocks_.back();
        for (std::size_t k = 0; k < report.levels.size(); ++k) {
            block.min[k] = std::min(block.min[k], report.levels[k]);
            block.max[k] = std::max(block.max[k], report.levels[k]);
        }
        rows_.push_back(report);
        ++revision_;
    }
    void AddMark(history::MarkKind kind, std::int64_t micros, std::uint64_t count = 0) {
        history::Mark mark;
        mark.kind = kind;
        mark.micros = micros;
        mark.count = count;
        mark.before = rows_.size();
        marks_.push_back(mark);
        ++revision_;
    }
    void Sharpen() {
        sharp_ = true;
        ++revision_;
    }
    // Rows read one by one or in pieces since the last call.
    std::uint64_t TakeRowsRead() { return std::exchange(rowsRead_, 0); }

    std::uint64_t Begin() const override { return 0; }
    std::uint64_t End() const override { return rows_.size(); }
    std::uint64_t Revision() const override { return revision_; }
    bool Sharp(std::uint64_t, std::uint64_t) const override { return sharp_; }
    history::Report ReportAt(std::uint64_t seq) const override {
        ++rowsRead_;
        return rows_.at(seq);
    }
    std::span<const history::Report> Piece(std::uint64_t seq, std::uint64_t to,
                                           std::vector<history::Report>& buffer) const override {
        // A block from disk at a time.
        const std::uint64_t end = std::min({to, End(), seq + 1000});
        buffer.assign(rows_.begin() + static_cast<std::ptrdiff_t>(seq),
                      rows_.begin() + static_cast<std::ptrdiff_t>(end));
        rowsRead_ += end - seq;
        return buffer;
    }
    std::uint64_t FirstAtOrAfter(std::int64_t micros) const override {
        // The times are in memory, as a file's index of times is for its coarse steps.
        return static_cast<std::uint64_t>(
            std::lower_bound(
                rows_.begin(), rows_.end(), micros,
                [](const history::Report& r, std::int64_t t) { return r.micros < t; }) -
            rows_.begin());
    }
    history::Envelope Range(std::uint64_t from, std::uint64_t to) const override {
        history::Envelope e;
        e.min.fill(255);
        e.max.fill(0);
        auto merge = [&](const history::Envelope& b) {
            for (std::size_t k = 0; k < e.min.size(); ++k) {
                e.min[k] = std::min(e.min[k], b.min[k]);
                e.max[k] = std::max(e.max[k], b.max[k]);
            }
        };
        if (!sharp_) {
            for (std::uint64_t b = from / kStep; b * kStep < to; ++b) merge(blocks_[b]);
            return e;
        }
        for (std::uint64_t seq = from; seq < to; ++seq)
            merge({rows_[seq].levels, rows_[seq].levels});
        return e;
    }
    history::Sums RangeSums(std::uint64_t from, std::uint64_t to) const override {
        history::Sums sums{};
        for (std::uint64_t seq = from; seq < to; ++seq) {
            for (std::size_t k = 0; k < sums.sum.size(); ++k) {
                sums.sum[k] += rows_[seq].levels[k];
                sums.squares[k] += std::uint64_t{rows_[seq].levels[k]} * rows_[seq].levels[k];
            }
        }
        return sums;
    }
    void VisitMarks(std::uint64_t from, std::uint64_t to, const MarkFn& fn) const override {
        for (const history::Mark& mark : marks_) {
            if (mark.before >= from && mark.before <= to) fn(mark);
        }
    }
    bool MarkBefore(std::uint64_t seq) const override {
        return std::any_of(marks_.begin(), marks_.end(),
                           [&](const history::Mark& m) { return m.before == seq; });
    }

  private:
    std::vector<history::Report> rows_;
    std::vector<history::Envelope> blocks_;
    std::vector<history::Mark> marks_;
    bool sharp_ = false;
    std::uint64_t revision_ = 0;
    mutable std::uint64_t rowsRead_ = 0;
};

}  // namespace history_testing
