// SPDX-License-Identifier: GPL-3.0-or-later
// What the live sweep drew in each of its columns: for sample n of the sweep (x = start + n),
// the history's end when the sample clock ticked (so the latest report then, the one whose
// levels the tick drew) and the tick's time. A held view reads the frozen sweep's values here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "display/sweep.h"

namespace lookback {

class SweepTicks {
  public:
    struct Tick {
        std::uint64_t historyEnd = 0;  // reports numbered below it had been read
        std::int64_t micros = 0;       // monotonic clock
    };

    // The tick that drew sample `sample` (1 to 500). A new sweep (sample 1) clears the surface,
    // and so forgets the samples of the last one.
    void Ticked(int sample, std::uint64_t historyEnd, std::int64_t micros) {
        if (sample < 1 || sample > SweepWidth) return;
        if (sample == 1) valid_.fill(false);
        ticks_[sample - 1] = {historyEnd, micros};
        valid_[sample - 1] = true;
    }

    // The tick of sample `sample` of the sweep now on the surface, if it drew one.
    std::optional<Tick> At(int sample) const {
        if (sample < 1 || sample > SweepWidth || !valid_[sample - 1]) return std::nullopt;
        return ticks_[sample - 1];
    }

  private:
    std::array<Tick, SweepWidth> ticks_{};
    std::array<bool, SweepWidth> valid_{};
};

}  // namespace lookback
