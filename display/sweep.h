// SPDX-License-Identifier: GPL-3.0-or-later
// The strip-chart sweep as plain arithmetic: what one tick of the sample clock does to the eight
// traces, and which segments it asks to be drawn. No Qt here, so the steps can be run and
// checked without a screen; MainForm draws what a step returns.
#pragma once

#include <array>
#include <cstdint>

#include "acquisition/board.h"
#include "acquisition/device_handlers.h"

// One channel's trace. Signed 16-bit like the rest of the window's coordinates; x stays within
// 0..1000 and y within 32..632, far inside the range.
struct TraceState {
    std::int16_t PrevX = 0;  // start of the segment drawn last
    std::int16_t PrevY = 0;
    std::int16_t X = 0;  // the trace's current end point
    std::int16_t Y = 0;
};

// Indexed by channel 1 to 8 ("KANAL A" is 1), like ChannelLevels.
class TraceStates {
  public:
    TraceState& operator[](int channel) { return traces_[channel - 1]; }
    const TraceState& operator[](int channel) const { return traces_[channel - 1]; }

  private:
    std::array<TraceState, acquisition::kChannels> traces_{};
};

// Samples per sweep; a sweep of the sample clock at interval t ms takes SweepWidth * t ms.
inline constexpr int SweepWidth = 500;

// y of level 0 for channels 1 to 8: the lower red line of each row.
inline constexpr std::array<std::int16_t, acquisition::kChannels> TraceBaseline{160, 160, 312, 312,
                                                                                472, 472, 632, 632};

// x where a sweep starts: left column 0, right column 500.
constexpr std::int16_t SweepStartX(int channel) {
    return channel % 2 == 1 ? 0 : 500;
}

// The trace's height for a level: baseline minus half the level, an exact half rounded to the
// even neighbour (level 3 at 160 is 158, level 127 is 96).
std::int16_t TraceY(int channel, std::uint8_t level);

struct TraceSegment {
    std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const TraceSegment&) const = default;
};

// What a tick asks of the drawing surface, in order: clear it when `clear`, then draw
// segments[k - 1] for channel k = 1 to 8 in the trace colour with a 2-pixel pen.
struct SweepStep {
    bool clear = false;
    std::array<TraceSegment, acquisition::kChannels> segments{};
};

// Steps 2 to 4 of a sample tick (the level bars are the caller's): set-up on the very first
// tick, the wrap on the tick after channel 1 reached x = 500, then one segment per channel.
SweepStep AdvanceSweep(TraceStates& traces, const acquisition::ChannelLevels& levels);
