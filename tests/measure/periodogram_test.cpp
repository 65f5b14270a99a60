// SPDX-License-Identifier: GPL-3.0-or-later
// The spectrum against the virtual board's own waveforms (tools/board/waveform.h), sampled as
// the board sends them: report k at k / rate on its clock.
#include "measure/periodogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>

#include "tools/board/waveform.h"

namespace measure {
namespace {

constexpr double kRate = 1000.0;  // the board's default: one report a millisecond

// `count` reports of `wave` on every channel, stamped at the board's pace plus `jitter`.
SpanReports Board(const board::Waveform& wave, std::size_t count, double jitterMicros = 0.0) {
    // The seed is fixed and the generator local, so each call with the same arguments gives the
    // same reports. The waveform and the jitter draw from this one generator.
    SpanReports r;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-jitterMicros, jitterMicros);
    for (std::size_t k = 0; k < count; ++k) {
        const double seconds = static_cast<double>(k) / kRate;
        acquisition::Levels levels{};
        levels.fill(board::LevelAt(wave, seconds, random));
        // Only the stamp is jittered; the level above is taken at the exact k / rate. A jitter
        // under half the 1000 µs step keeps the stamps in order.
        r.AddReport(std::llround(seconds * 1e6 + jitter(random)), levels);
    }
    return r;
}

// For ratios of amplitudes, hence 20 and not 10: Db(1.0 / 3) is about -9.5 and Db(1.0 / 5) about
// -14.0. A ratio of powers has to go through a square root first.
double Db(double ratio) {
    return 20.0 * std::log10(ratio);
}

// Returns the first peak in list order that lies within one bin of `hertz`, the bin's width
// included, or null. The pointer is into `c.peaks`, so the spectrum must outlive it, and a test
// may compare it with the address of a list entry.
const Peak* PeakNear(const ChannelSpectrum& c, double hertz, double binHertz) {
    for (const Peak& p : c.peaks)
        if (std::abs(p.hertz - hertz) <= binHertz) return &p;
    return nullptr;
}

// The board's sine spans 0 to 255: 127.5 counts of 5 V / 255 peak, 2.5 / sqrt(2) V RMS.
const double kSineDbv = Db(2.5 / std::sqrt(2.0));

struct SineCase {
    const char* name;
    double hertz;
    std::size_t points;
    SpectrumWindow window;
    double amplitudeToleranceDb;  // of the RMS amplitude; Hann's scalloping is up to 1.42 dB
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SineCase. Without it a failing case would be shown as the struct's raw bytes.
void PrintTo(const SineCase& c, std::ostream* os) {
    *os << c.name;
}

class SineSpectrum : public ::testing::TestWithParam<SineCase> {};

TEST_P(SineSpectrum, PeakAtItsFrequencyWithItsAmplitude) {
    const SineCase& c = GetParam();
    const board::Waveform sine{board::WaveKind::Sine, 1.0 / c.hertz, 0};
    // 20 s of reports whose stamps stray by up to 30 µs, 3 % of a period: the grid must still
    // count as even, and its rate come out within 0.1 Hz.
    const SpanReports reports = Board(sine, 20000, 30.0);
    SpectrumOptions options;
    options.points = c.points;
    options.window = c.window;
    const Spectrum s = ComputeSpectrum(reports, options, calibration::kDefaultChannels);
    ASSERT_TRUE(s.Ok()) << s.problem;
    EXPECT_TRUE(s.grid.Even()) << Describe(s.grid);
    EXPECT_NEAR(s.grid.rateHz, kRate, kRate * 1e-4);
    // Segments overlap by half and a tail too short for another is left out: N 4096 gives 15904 /
    // 2048 + 1 = 8 in whole numbers, and N 16384 just one.
    EXPECT_EQ(s.segments, (20000 - c.points) / (c.points / 2) + 1);
    for (int ch = 0; ch < 8; ++ch) {
        const ChannelSpectrum& spectrum = s.channels[ch];
        ASSERT_TRUE(spectrum.computed);
        EXPECT_EQ(spectrum.unit, "dBV");
        // Bins run from 0 Hz to half the rate, both ends included: 2049 of them for N 4096.
        ASSERT_EQ(spectrum.magnitude.size(), c.points / 2 + 1);
        ASSERT_FALSE(spectrum.peaks.empty());
        const Peak& top = spectrum.peaks[0];
        EXPECT_NEAR(top.hertz, c.hertz, s.binHertz) << c.name;
        // The expected level is about 4.95 dBV. Which tolerance applies depends on the window and
        // on how far the sine lies from a bin's centre.
        EXPECT_NEAR(top.magnitude, kSineDbv, c.amplitudeToleranceDb) << c.name;
        // The others are more than Hann's main lobe away and far below: quantisation only.
        for (std::size_t i = 1; i < spectrum.peaks.size(); ++i) {
            EXPECT_GT(std::abs(spectrum.peaks[i].hertz - top.hertz), 2 * s.binHertz);
            EXPECT_LT(spectrum.peaks[i].magnitude, top.magnitude - 40.0);
        }
        // Exact equality holds because a peak carries its bin's own frequency, not one
        // interpolated between bins. That is why the check against the true frequency allows a
        // whole bin.
        EXPECT_EQ(spectrum.peaks[0].hertz, s.BinFrequency(top.bin));
        for (const Peak& p : spectrum.peaks) EXPECT_NE(p.bin, 0u);  // the mean was taken away
    }
}

// The lambda makes each case's name part of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SineSpectrum,
    ::testing::Values(
        // 37.3 Hz lies 0.79 of a bin past bin 152 at N 4096 (0.244 Hz bins).
        SineCase{"hann_between_bins", 37.3, 4096, SpectrumWindow::Hann, 1.5},
        SineCase{"flattop_between_bins", 37.3, 4096, SpectrumWindow::FlatTop, 0.1},
        SineCase{"flattop_at_a_bin", 125.0, 1024, SpectrumWindow::FlatTop, 0.1},
        SineCase{"hann_at_a_bin", 125.0, 1024, SpectrumWindow::Hann, 0.05},
        SineCase{"flattop_smallest_n", 101.0, 64, SpectrumWindow::FlatTop, 0.1},
        SineCase{"hann_largest_n_near_nyquist", 401.7, 16384, SpectrumWindow::Hann, 1.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Spectrum, SquareWaveHasOddHarmonicsOnly) {
    // 50 Hz: 10 reports high, 10 low, so that its even harmonics are nothing at all.
    const board::Waveform square{board::WaveKind::Square, 1.0 / 50.0, 0};
    SpectrumOptions options;
    options.points = 8192;
    // At N 8192 a bin is 0.122 Hz wide and 50 Hz falls at 409.6 bins, between two. The flat top
    // keeps the level nearly true there, which the comparison of harmonics needs.
    options.window = SpectrumWindow::FlatTop;
    const Spectrum s =
        ComputeSpectrum(Board(square, 30000), options, calibration::kDefaultChannels);
    ASSERT_TRUE(s.Ok()) << s.problem;
    const ChannelSpectrum& a = s.channels[0];
    ASSERT_EQ(a.peaks.size(), kPeaks);
    const Peak* first = PeakNear(a, 50.0, s.binHertz);
    ASSERT_NE(first, nullptr);
    // Compares addresses: the fundamental must be the first entry of the list, not merely present
    // in it.
    EXPECT_EQ(first, &a.peaks[0]);
    // 1/3 and 1/5 of the fundamental; sampled at 20 reports a period (and with the board's
    // phase rounding a period's 10th report high now and then) they lie within 0.3 dB of it.
    for (const int k : {3, 5}) {
        const Peak* h = PeakNear(a, 50.0 * k, s.binHertz);
        ASSERT_NE(h, nullptr) << "harmonic " << k;
        EXPECT_NEAR(h->magnitude - first->magnitude, Db(1.0 / k), 0.3) << "harmonic " << k;
    }
    // 350 and 450 Hz are still below half the rate. Only their presence is checked, not their
    // level.
    for (const int k : {7, 9}) EXPECT_NE(PeakNear(a, 50.0 * k, s.binHertz), nullptr) << k;
    for (const int k : {2, 4, 6}) {
        EXPECT_EQ(PeakNear(a, 50.0 * k, s.binHertz), nullptr) << "harmonic " << k;
        // Absence from the list could just mean that stronger peaks filled it, so the bin itself
        // is read too. For 100 Hz that is bin 819, from 819.2.
        const std::size_t bin = static_cast<std::size_t>(std::lround(50.0 * k / s.binHertz));
        EXPECT_LT(a.magnitude[bin], first->magnitude - 60.0) << "harmonic " << k;
    }
}

TEST(Spectrum, QuantisationNoiseLiesOnTheEightBitFloor) {
    // A sine off every bin, rounded to counts as an ideal converter would.
    const board::Waveform sine{board::WaveKind::Sine, 1.0 / 31.17, 0};
    for (const SpectrumWindow window : {SpectrumWindow::Hann, SpectrumWindow::FlatTop}) {
        SpectrumOptions options;
        options.points = 2048;
        options.window = window;
        // Linear, so that the magnitudes can be squared and averaged as powers below; decibels
        // could not be.
        options.scale = SpectrumScale::Linear;
        const Spectrum s =
            ComputeSpectrum(Board(sine, 60000), options, calibration::kDefaultChannels);
        ASSERT_TRUE(s.Ok());
        const ChannelSpectrum& a = s.channels[0];
        EXPECT_EQ(a.unit, "V");
        // Rounding to whole counts leaves an error of 1 / sqrt(12) = 0.289 counts RMS. Against the
        // full-scale sine's 127.5 / sqrt(2) = 90.2 counts that is a ratio of 0.0032, or -49.9 dB.
        EXPECT_NEAR(Db(a.floorTotal / a.fullScale), -49.9, 0.05);
        EXPECT_NEAR(a.fullScale, 2.5 / std::sqrt(2.0), 1e-12);
        // Away from the sine, the bins' mean power is that of the floor in one bin.
        double power = 0.0;
        std::size_t bins = 0;
        // Starts at bin 10, about 4.9 Hz, to keep clear of what the removed mean leaves around 0
        // Hz.
        for (std::size_t k = 10; k < a.magnitude.size(); ++k) {
            // Leaves out 11.17 to 51.17 Hz, so that the sine and its skirts under either window
            // don't count as noise.
            if (std::abs(s.BinFrequency(k) - 31.17) < 20.0) continue;
            power += static_cast<double>(a.magnitude[k]) * a.magnitude[k];
            ++bins;
        }
        // The root of the mean power is an RMS level like floorPerBin. The flat top gathers more
        // noise into each bin than Hann does, so floorPerBin has to follow the window to pass for
        // both.
        EXPECT_NEAR(Db(std::sqrt(power / bins) / a.floorPerBin), 0.0, 1.5);
    }
}

TEST(Spectrum, MeanKeptOrTakenAway) {
    const board::Waveform flat{board::WaveKind::Constant, 1.0, 200};
    calibration::Channels cal = calibration::kDefaultChannels;
    cal[1] = {0.5, -20.0, "°C"};
    SpectrumOptions options;
    options.points = 256;
    options.scale = SpectrumScale::Linear;
    options.removeMean = false;
    Spectrum s = ComputeSpectrum(Board(flat, 1000), options, cal);
    ASSERT_TRUE(s.Ok());
    // A constant reads as its own value, 3.92 V, with no division by sqrt(2) as for a sine's RMS.
    EXPECT_NEAR(s.channels[0].magnitude[0], 200 * 5.0 / 255, 1e-5);
    EXPECT_NEAR(s.channels[1].magnitude[0], 80.0, 1e-4);  // 0.5 x 200 - 20, the offset too
    EXPECT_EQ(s.channels[1].unit, "°C");
    ASSERT_FALSE(s.channels[1].peaks.empty());
    // With the mean kept, bin 0 may be a peak like any other bin.
    EXPECT_EQ(s.channels[1].peaks[0].bin, 0u);
    options.removeMean = true;
    options.scale = SpectrumScale::Decibels;
    s = ComputeSpectrum(Board(flat, 1000), options, cal);
    EXPECT_EQ(s.channels[1].unit, "dB re 1 °C");
    EXPECT_LT(s.channels[0].magnitude[0], -200.0);
    EXPECT_TRUE(s.channels[0].peaks.empty());  // nothing is left
}

TEST(Spectrum, OnlyTheChannelsAskedFor) {
    SpectrumOptions options;
    options.points = 64;
    // Bit c selects channel c, so these are channels 1 and 7. The others must be left uncomputed,
    // with no magnitudes.
    options.channels = 0b10000010;
    const Spectrum s = ComputeSpectrum(Board({}, 100), options, calibration::kDefaultChannels);
    ASSERT_TRUE(s.Ok());
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(s.channels[c].computed, c == 1 || c == 7) << c;
        EXPECT_EQ(s.channels[c].magnitude.empty(), !(c == 1 || c == 7)) << c;
    }
}

TEST(Spectrum, RefusesWhatItCannotDo) {
    struct Case {
        std::size_t points;
        std::size_t reports;
        const char* problem;  // empty: computed
    };
    // The first two are the smallest and largest N, each with exactly as many reports as it needs.
    // The 1024 and 1023 pair is one report short.
    const Case cases[] = {
        {64, 64, ""},
        {65536, 65536, ""},
        {0, 1000, "N must be a power of two from 64 to 65536, not 0"},
        {32, 1000, "N must be a power of two from 64 to 65536, not 32"},
        {100, 1000, "N must be a power of two from 64 to 65536, not 100"},
        {131072, 200000, "N must be a power of two from 64 to 65536, not 131072"},
        {1024, 1023, "the span holds 1023 reports, fewer than the 1024 points of N"},
        {64, 0, "the span holds 0 reports, fewer than the 64 points of N"},
    };
    for (const Case& c : cases) {
        SpectrumOptions options;
        options.points = c.points;
        const Spectrum s =
            ComputeSpectrum(Board({}, c.reports), options, calibration::kDefaultChannels);
        EXPECT_EQ(s.problem, c.problem) << c.points << " points, " << c.reports << " reports";
        // PointsProblem judges N alone, so it has nothing against 1024 even where the span is too
        // short. In the test for a power of two, 100 & 99 leaves 96 and so fails; 0 would pass it,
        // but the lower limit excludes it.
        EXPECT_EQ(PointsProblem(c.points).empty(),
                  c.points >= 64 && c.points <= 65536 && (c.points & (c.points - 1)) == 0);
        if (!s.Ok()) {
            for (const ChannelSpectrum& ch : s.channels) EXPECT_FALSE(ch.computed);
        }
        // Each computed case has as many reports as points, which makes one segment.
        EXPECT_EQ(s.segments, s.Ok() ? 1u : 0u);
    }
}

TEST(Spectrum, StopsWhenAsked) {
    // Set before the call, so the outcome doesn't depend on timing. The 1000 reports would
    // otherwise be enough for 64 points.
    const std::atomic<bool> stop{true};
    SpectrumOptions options;
    options.points = 64;
    const Spectrum s =
        ComputeSpectrum(Board({}, 1000), options, calibration::kDefaultChannels, &stop);
    EXPECT_EQ(s.problem, "stopped");
}

// The values fit the fewest decimals whose last place is no coarser than the bin: tenths for
// 0.244, hundredths for 0.015. A width of 0 gives no such place and must yield 0.
TEST(Spectrum, FrequencyDecimalsShowTheBin) {
    EXPECT_EQ(FrequencyDecimals(1.0), 0);
    EXPECT_EQ(FrequencyDecimals(15.6), 0);
    EXPECT_EQ(FrequencyDecimals(0.244), 1);
    EXPECT_EQ(FrequencyDecimals(0.015), 2);
    EXPECT_EQ(FrequencyDecimals(0.0153), 2);
    EXPECT_EQ(FrequencyDecimals(0.0), 0);
}

}  // namespace
}  // namespace measure
