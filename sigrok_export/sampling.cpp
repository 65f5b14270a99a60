// SPDX-License-Identifier: GPL-3.0-or-later
#include "sigrok_export/sampling.h"

#include <algorithm>

namespace sigrok_export {

namespace {

constexpr std::int64_t kExactBelow = 100'000;      // µs: 0.1 s
constexpr std::int64_t kCoarseBelow = 10'000'000;  // µs: 10 s
constexpr std::int64_t kCoarseStep = 100;          // µs
// 199,001 bins: 100,000 of 1 µs, 99,000 of 100 µs, and a last one for 10 s and more.
constexpr std::size_t kBins =
    static_cast<std::size_t>(kExactBelow + (kCoarseBelow - kExactBelow) / kCoarseStep + 1);
constexpr std::int64_t kMicrosPerSecond = 1'000'000;

// 100,250 µs goes to bin 100,002, which LowestOf turns back into 100,200.
std::size_t BinOf(std::int64_t micros) {
    if (micros < 0) return 0;
    if (micros < kExactBelow) return static_cast<std::size_t>(micros);
    if (micros < kCoarseBelow) {
        return static_cast<std::size_t>(kExactBelow + (micros - kExactBelow) / kCoarseStep);
    }
    return kBins - 1;
}

// The last bin gives exactly 10,000,000, so a median beyond 10 s is returned as 10 s.
std::int64_t LowestOf(std::size_t bin) {
    const auto b = static_cast<std::int64_t>(bin);
    if (b < kExactBelow) return b;
    return kExactBelow + (b - kExactBelow) * kCoarseStep;
}

}  // namespace

IntervalHistogram::IntervalHistogram() : bins_(kBins, 0) {}

void IntervalHistogram::Add(std::int64_t micros) {
    ++bins_[BinOf(micros)];
    ++count_;
}

std::optional<std::int64_t> IntervalHistogram::Median() const {
    if (count_ == 0) return std::nullopt;
    // With 4 intervals the rank is 1, the second smallest. The subtraction would wrap at a count
    // of 0, hence the return above.
    const std::uint64_t wanted = (count_ - 1) / 2;  // 0-based rank of the lower median
    std::uint64_t below = 0;
    for (std::size_t bin = 0; bin < bins_.size(); ++bin) {
        below += bins_[bin];
        if (below > wanted) return LowestOf(bin);
    }
    return LowestOf(bins_.size() - 1);
}

std::uint32_t RateOf(std::int64_t medianMicros) {
    if (medianMicros <= 0) return kMaxRate;
    // round(1e6 / m) in whole numbers
    const std::int64_t rate = (2 * kMicrosPerSecond + medianMicros) / (2 * medianMicros);
    // 1500 µs gives 2,001,500 / 3000 = 667 Hz. A median above 2 s rounds to 0, which the clamp
    // raises to 1.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(rate, 1, kMaxRate));
}

std::uint64_t SampleCount(std::int64_t first, std::int64_t last, std::uint32_t rate) {
    if (last <= first) return 1;
    // Times span up to 2e18 µs; times the rate that needs 128 bits.
    const __int128 span = static_cast<__int128>(last) - first;
    // Rounded down, plus the sample at `first` itself: 2500 µs at 1000 Hz gives 3 samples, at 0, 1
    // and 2 ms.
    return static_cast<std::uint64_t>(span * rate / kMicrosPerSecond) + 1;
}

StretchSampler::StretchSampler(std::uint64_t samples, std::uint32_t rate, NextRow nextRow)
    : samples_(samples), rate_(rate), nextRow_(std::move(nextRow)) {}

std::uint64_t StretchSampler::SamplesBefore(std::int64_t micros) const {
    const __int128 scaled = (static_cast<__int128>(micros) - state_.start) * rate_;
    if (scaled <= 0) return 0;
    // Rounded up, so a sample at exactly the row's time is not counted and takes the new row: at
    // 1000 Hz a row at 2000 µs gives 2, one at 2500 µs gives 3.
    const __int128 count = (scaled + kMicrosPerSecond - 1) / kMicrosPerSecond;
    // Capped while still 128 bits wide, before the narrowing could cut it.
    return count >= static_cast<__int128>(samples_) ? samples_ : static_cast<std::uint64_t>(count);
}

std::size_t StretchSampler::Fill(std::span<acquisition::Levels> out) {
    State& s = state_;
    if (!s.started) {
        s.started = true;
        if (std::optional<Row> first = nextRow_()) {
            s.start = first->micros;
            s.current = first->levels;
            // One row is read ahead, since the current levels hold until the next row's time.
            // Without any row the samples are value-initialised levels.
            s.pending = nextRow_();
        }
    }
    std::size_t filled = 0;
    while (filled < out.size() && s.emitted < samples_) {
        // After the last row its levels fill whatever samples remain.
        const std::uint64_t until = s.pending ? SamplesBefore(s.pending->micros) : samples_;
        if (s.emitted < until) {
            const std::size_t run = static_cast<std::size_t>(
                std::min<std::uint64_t>(until - s.emitted, out.size() - filled));
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(filled), run, s.current);
            filled += run;
            s.emitted += run;
        } else {
            // The pending row is due at or before the next sample.
            s.current = s.pending->levels;
            // No sample is emitted here, so of several rows between two samples only the latest
            // shows.
            s.pending = nextRow_();
        }
    }
    return filled;
}

}  // namespace sigrok_export
