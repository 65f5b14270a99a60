// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/gap_watch.h"

#include <algorithm>
#include <limits>

namespace recording {

std::uint64_t GapWatch::Median() const {
    std::array<std::uint32_t, kKept> sorted = intervals_;
    const auto end = sorted.begin() + static_cast<std::ptrdiff_t>(count_);
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(count_ / 2);
    std::nth_element(sorted.begin(), middle, end);
    return *middle;
}

std::optional<GapWatch::Silence> GapWatch::Arrived(std::chrono::steady_clock::time_point arrival) {
    if (!last_) {
        last_ = arrival;
        return std::nullopt;
    }
    const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(arrival - *last_);
    last_ = arrival;
    const std::uint64_t micros = static_cast<std::uint64_t>(std::max<std::int64_t>(gap.count(), 0));
    std::optional<Silence> silence;
    if (count_ >= kEnough) {
        // The median is worked out again now and then, and whenever it would mark a silence, so
        // that a stream whose rate changed is judged by its present rate.
        const auto limit = [this] { return kFactor * std::max(median_, kShortestIntervalMicros); };
        if (sinceMedian_ >= kKept || micros > limit()) {
            median_ = Median();
            sinceMedian_ = 0;
        }
        if (micros > limit()) silence = Silence{micros, median_};
    }
    intervals_[next_] = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(micros, std::numeric_limits<std::uint32_t>::max()));
    next_ = (next_ + 1) % kKept;
    count_ = std::min(count_ + 1, kKept);
    ++sinceMedian_;
    return silence;
}

void GapWatch::Restart() {
    *this = GapWatch{};
}

}  // namespace recording
