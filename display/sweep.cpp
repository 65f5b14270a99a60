// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/sweep.h"

#include <cmath>

// Moves the eight traces one pixel per tick and returns the segments that join their old and new
// end points. Channel 1's x decides the set-up and the wrap for all channels, so the traces must
// advance together.
std::int16_t TraceY(int channel, std::uint8_t level) {
    // nearbyint under the default rounding mode rounds halves to even.
    return static_cast<std::int16_t>(std::nearbyint(TraceBaseline[channel - 1] - level / 2.0));
}

SweepStep AdvanceSweep(TraceStates& traces, const acquisition::ChannelLevels& levels) {
    SweepStep step;
    if (traces[1].X == 0) {
        for (int k = 1; k <= acquisition::kChannels; ++k) {
            traces[k].Y = TraceBaseline[k - 1];
            if (k % 2 == 0) traces[k].X = SweepStartX(k);
        }
    }
    if (traces[1].X == SweepWidth) {
        step.clear = true;
        // Y stays, so the new sweep's first segment starts at the old height.
        for (int k = 1; k <= acquisition::kChannels; ++k) traces[k].X = SweepStartX(k);
    }
    for (int k = 1; k <= acquisition::kChannels; ++k) {
        TraceState& t = traces[k];
        t.PrevY = t.Y;
        t.PrevX = t.X;
        t.Y = TraceY(k, levels[k]);
        ++t.X;
        step.segments[k - 1] = {t.PrevX, t.PrevY, t.X, t.Y};
    }
    return step;
}
