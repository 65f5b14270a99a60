// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/statistics.h"

#include <gtest/gtest.h>

#include <random>

#include "tools/board/waveform.h"

namespace {

TEST(Statistics, SineFrequency) {
    history::ReportHistory h;
    const board::Waveform wave{board::WaveKind::Sine, 0.1, 0};
    std::mt19937 random(1);
    for (int i = 0; i < 2000; ++i) {
        acquisition::Levels l{};
        l[0] = board::LevelAt(wave, i / 1000.0, random);
        h.AddReport(i * 1000, l);
    }
    const auto m = measure::Measure(h, measure::Span::Whole(), calibration::kDefaultChannels);
    ASSERT_TRUE(m.channels[0].hertz);
    EXPECT_NEAR(*m.channels[0].hertz, 10.0, 0.01);
    EXPECT_FALSE(m.channels[1].hertz);
}

}  // namespace
