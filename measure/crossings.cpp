// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/crossings.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "measure/statistics.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace measure {

using acquisition::kChannels;

Periods::Result Periods::Of() const {
    Result result;
    result.periods = periods;
    if (periods == 0 || !(periodMicros > 0.0)) return result;
    const double mean = periodMicros / static_cast<double>(periods);
    const double variance = periodSquares / static_cast<double>(periods) - mean * mean;
    result.spread = variance > 0.0 ? std::sqrt(variance) / mean : 0.0;
    if (result.spread > kMaxPeriodSpread) return result;
    result.hertz = static_cast<double>(periods) * 1e6 / periodMicros;
    result.dutyPercent = 100.0 * highMicros / periodMicros;
    return result;
}

Crossings::Crossings(const Means& means) {
    for (int k = 0; k < kChannels; ++k) {
        channels_[k].mean = means[k];
        channels_[k].upper = means[k] + kHysteresisCounts;
        channels_[k].lower = means[k] - kHysteresisCounts;
    }
}

void Crossings::Add(std::int64_t micros, const acquisition::Levels& levels) {
    for (int k = 0; k < kChannels; ++k) {
        Channel& c = channels_[k];
        const double level = levels[k];
        if (hasPrevious_) {
            const double before = previous_[k];
            const bool isAbove = level > c.mean;
            if ((before > c.mean) != isAbove) {
                (isAbove ? c.up : c.down) = Meet(c.mean, previousMicros_, before, micros, level);
            }
        }
        if (level > c.upper && c.state != State::High) {
            // From Unknown (a run that began inside the band) the rise is not timed: the
            // trace may not have come from below.
            if (c.state == State::Low) periods_[k].Rise(c.up);
            c.state = State::High;
        } else if (level < c.lower && c.state != State::Low) {
            if (c.state == State::High) periods_[k].Fall(c.down);
            c.state = State::Low;
        }
    }
    hasPrevious_ = true;
    previousMicros_ = micros;
    previous_ = levels;
}

void Crossings::Break() {
    hasPrevious_ = false;
    for (Channel& c : channels_) c.state = State::Unknown;
    for (Periods& p : periods_) p.rose = false;
}

namespace {

// The scan keeps, per channel, the level above which it rises and the level below which it
// falls as bytes, laid as a report's 16 bytes lie (8 of time, then the 8 levels): `high` 255
// and `low` 0 turn either off, and do for the time's bytes. A report changes some state where
// level > high or level < low, for all eight channels in one comparison.
struct alignas(16) Thresholds {
    std::uint8_t high[16];
    std::uint8_t low[16];
};

// Over the history (a final class: plain calls) or any report source.
template <typename Source>
class Scan {
  public:
    Scan(const Source& history, const Means& means, ChannelPeriods& periods)
        : history_(history), means_(means), periods_(periods) {
        static_assert(sizeof(history::Report) == 16 && offsetof(history::Report, levels) == 8);
        for (int k = 0; k < kChannels; ++k) {
            // level > mean + h  <=>  level > floor(mean + h); level < mean - h  <=>  level <
            // ceil(mean - h), for whole levels.
            const double upper = std::floor(means[k] + kHysteresisCounts);
            const double lower = std::ceil(means[k] - kHysteresisCounts);
            rise_[k] = static_cast<std::uint8_t>(std::clamp(upper, 0.0, 255.0));
            fall_[k] = static_cast<std::uint8_t>(std::clamp(lower, 0.0, 255.0));
            riseBytes_[8 + k] = rise_[k];
            fallBytes_[8 + k] = fall_[k];
        }
    }

    // One run: the reports [from, to) with no break between them.
    void Run(std::uint64_t from, std::uint64_t to) {
        state_.fill(State::Unknown);
        for (Periods& p : periods_) p.rose = false;
        since_.fill(from);
        std::memset(thresholds_.high, 255, 8);
        std::memset(thresholds_.low, 0, 8);
        std::memcpy(thresholds_.high + 8, rise_.data(), 8);
        std::memcpy(thresholds_.low + 8, fall_.data(), 8);
        for (std::uint64_t seq = from; seq < to;) {
            const std::span<const history::Report> piece = history_.Piece(seq, to, buffer_);
            pieceFirst_ = seq;
            piece_ = piece.data();
            ScanPiece(piece.size());
            seq += piece.size();
        }
    }

  private:
    enum class State : std::uint8_t { Unknown, Low, High };

    void ScanPiece(std::size_t size) {
#if defined(__SSE2__)
        riseV_ = _mm_load_si128(reinterpret_cast<const __m128i*>(riseBytes_));
        fallV_ = _mm_load_si128(reinterpret_cast<const __m128i*>(fallBytes_));
        __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(thresholds_.high));
        __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(thresholds_.low));
        const __m128i zero = _mm_setzero_si128();
        for (std::size_t i = 0; i < size; ++i) {
            const __m128i report = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece_ + i));
            const __m128i beyond =
                _mm_or_si128(_mm_subs_epu8(report, high), _mm_subs_epu8(low, report));
            const int quiet = _mm_movemask_epi8(_mm_cmpeq_epi8(beyond, zero));
            if (quiet == 0xFFFF) continue;
            unsigned mask = static_cast<unsigned>(~quiet >> 8) & 0xFF;
            Events(pieceFirst_ + i, mask);
            // The changed channels' bytes set in the registers as Events set them in memory
            // (loading them back stalled on the byte stores: 9.3 ms against 6.0 for
            // a history with a channel of full-scale noise).
            for (; mask; mask &= mask - 1) {
                const int k = __builtin_ctz(mask);
                const __m128i byte =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(kByte[k].data()));
                const __m128i keep = _mm_andnot_si128(byte, high);
                const __m128i keepLow = _mm_andnot_si128(byte, low);
                if (state_[k] == State::High) {
                    high = _mm_or_si128(keep, byte);
                    low = _mm_or_si128(keepLow, _mm_and_si128(byte, fallV_));
                } else {
                    high = _mm_or_si128(keep, _mm_and_si128(byte, riseV_));
                    low = keepLow;
                }
            }
        }
#else
        for (std::size_t i = 0; i < size; ++i) {
            unsigned mask = 0;
            for (int k = 0; k < kChannels; ++k) {
                const std::uint8_t level = piece_[i].levels[k];
                if (level > thresholds_.high[8 + k] || level < thresholds_.low[8 + k]) {
                    mask |= 1u << k;
                }
            }
            if (mask) Events(pieceFirst_ + i, mask);
        }
#endif
    }

    // Before the piece only when a crossing is looked for backward, past the piece's start.
    history::Report At(std::uint64_t seq) const {
        return seq >= pieceFirst_ ? piece_[seq - pieceFirst_] : history_.ReportAt(seq);
    }

    // The channels in `mask` change state at report `seq`.
    void Events(std::uint64_t seq, unsigned mask) {
        const history::Report report = At(seq);
        for (; mask; mask &= mask - 1) {
            const int k = __builtin_ctz(mask);
            // Low can only rise and High only fall; Unknown goes where the level lies.
            if (state_[k] == State::Low ||
                (state_[k] == State::Unknown && report.levels[k] > rise_[k])) {
                if (state_[k] == State::Low) periods_[k].Rise(Crossed(k, seq, true));
                state_[k] = State::High;
                thresholds_.high[8 + k] = 255;
                thresholds_.low[8 + k] = fall_[k];
            } else {
                if (state_[k] == State::High) periods_[k].Fall(Crossed(k, seq, false));
                state_[k] = State::Low;
                thresholds_.high[8 + k] = rise_[k];
                thresholds_.low[8 + k] = 0;
            }
            since_[k] = seq;
        }
    }

    // Where channel k last crossed its mean (upward or not) before report `seq`: from the last
    // report on the other side of the mean, which lies after the last change of state.
    double Crossed(int k, std::uint64_t seq, bool upward) const {
        const double mean = means_[k];
        std::uint64_t j = seq - 1;
        while (j > since_[k] && (At(j).levels[k] > mean) == upward) --j;
        const history::Report a = At(j);
        const history::Report b = At(j + 1);
        return Meet(mean, a.micros, a.levels[k], b.micros, b.levels[k]);
    }

    const Source& history_;
    std::vector<history::Report> buffer_;  // a piece read from a file
    const Means& means_;
    ChannelPeriods& periods_;
    std::array<std::uint8_t, kChannels> rise_{};  // level > rise_: above the band
    std::array<std::uint8_t, kChannels> fall_{};  // level < fall_: below it
    Thresholds thresholds_{};
    std::array<State, kChannels> state_{};
    std::array<std::uint64_t, kChannels> since_{};  // the last change of state (or the start)
    alignas(16) std::uint8_t riseBytes_[16]{};
    alignas(16) std::uint8_t fallBytes_[16]{};
#if defined(__SSE2__)
    // Channel k's byte of a report: all ones at 8 + k.
    static constexpr auto kByte = [] {
        std::array<std::array<std::uint8_t, 16>, kChannels> bytes{};
        for (int k = 0; k < kChannels; ++k) bytes[k][8 + k] = 0xFF;
        return bytes;
    }();
    __m128i riseV_{};
    __m128i fallV_{};
#endif
    std::uint64_t pieceFirst_ = 0;  // the piece of the ring being scanned, from that report
    const history::Report* piece_ = nullptr;
};

template <typename Source>
ChannelPeriods ScanOver(const Source& history, std::uint64_t from, std::uint64_t to,
                        const std::vector<std::uint64_t>& breaks, const Means& means) {
    ChannelPeriods periods;
    Scan<Source> scan(history, means, periods);
    std::uint64_t start = from;
    for (std::uint64_t at : breaks) {
        if (at <= start || at >= to) continue;
        scan.Run(start, at);
        start = at;
    }
    scan.Run(start, to);
    return periods;
}

}  // namespace

ChannelPeriods ScanCrossings(const history::ReportHistory& history, std::uint64_t from,
                             std::uint64_t to, const std::vector<std::uint64_t>& breaks,
                             const Means& means) {
    return ScanOver(history, from, to, breaks, means);
}

ChannelPeriods ScanCrossings(const history::ReportSource& source, std::uint64_t from,
                             std::uint64_t to, const std::vector<std::uint64_t>& breaks,
                             const Means& means) {
    return ScanOver(source, from, to, breaks, means);
}

}  // namespace measure
