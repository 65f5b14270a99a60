// SPDX-License-Identifier: GPL-3.0-or-later
// Each channel's spectrum over a span of reports, by Welch's method: the span's grid
// (measure/even_grid.h) cut into segments of N points overlapping by half, the last segment
// ending at the span's last report; each segment's mean taken away (by default), multiplied by
// the window, transformed by FFTW, and the squared magnitudes averaged over the segments.
//
// What a bin shows: the RMS amplitude in the channel's unit that a sine at the bin's frequency
// has, sqrt(2 * mean |X[k]|^2) / sum(w) (without the 2 for the bins at 0 and at half the
// rate), so that with the flat-top window a sine's peak reads its RMS amplitude to about 0.02 dB
// wherever it falls between bins, and with Hann (the default, narrower, but up to 1.4 dB low
// between two bins) its RMS at a bin's centre. In dB it is 20 log10 of that re 1 V (dBV) for a
// channel whose unit is a voltage (V, mV, µV, kV), re 1 of the unit ("dB re 1 °C") otherwise.
//
// The noise floor of an ideal 8-bit converter, for drawing: its quantisation noise, one count q
// uniformly spread, has an RMS of q / sqrt(12), and a full-scale sine (255 counts peak to peak)
// an RMS of 255 q / (2 sqrt(2)), so the floor lies 20 log10(255 sqrt(12) / (2 sqrt(2))) =
// 49.9 dB below full scale (the textbook 6.02 x 8 + 1.76 dB, with 255 steps for 2^8). That is
// the noise over the whole band; in one bin lies the share that the window's noise bandwidth
// lets through, q / sqrt(12) * sqrt(2 * ENBW / N) with ENBW = N sum(w^2) / sum(w)^2 (1.5 for
// Hann, 3.77 for the flat-top), which is where an ideal converter's bins would lie.
//
// Peaks: the five highest local maxima of each channel's spectrum, each further from any higher
// one than half the window's main lobe (2 bins for Hann, 5 for the flat-top), so that the bins
// around one peak are not counted as more peaks. With the mean taken away, bin 0 holds only
// what the window lets leak into it from the bins beside it, and is no peak. Their frequencies are
// those of their bins, k x rate / N: rounded to the bin width.
//
// Plain data and arithmetic, no Qt. Thread: any; the FFTW plans are made once per size for the
// whole program, under a lock (FFTW's planner is not thread-safe, its execute calls on arrays of
// their own are). A failure leaves nothing behind: a request that cannot be done (N not a power
// of two from 64 to 65 536, fewer reports than N) gives a Spectrum with its `problem` said and
// no channels.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "acquisition/board.h"
#include "calibration/calibration.h"
#include "measure/even_grid.h"

namespace measure {

inline constexpr std::size_t kMinSpectrumPoints = 64;
inline constexpr std::size_t kMaxSpectrumPoints = 65536;
inline constexpr std::size_t kPeaks = 5;

enum class SpectrumWindow : std::uint8_t { Hann, FlatTop };
enum class SpectrumScale : std::uint8_t { Decibels, Linear };

struct SpectrumOptions {
    std::size_t points = 4096;  // N, a power of two from 64 to 65 536
    SpectrumWindow window = SpectrumWindow::Hann;
    SpectrumScale scale = SpectrumScale::Decibels;
    bool removeMean = true;
    std::uint8_t channels = 0xFF;  // bit k: channel k (A is bit 0); the others are left empty
    bool operator==(const SpectrumOptions&) const = default;
};

// Why `points` cannot be N ("N must be a power of two from 64 to 65536, not 100"), empty when it
// can.
std::string PointsProblem(std::size_t points);

struct Peak {
    double hertz = 0.0;      // the bin's frequency
    double magnitude = 0.0;  // in the spectrum's scale and unit
    std::size_t bin = 0;
};

struct ChannelSpectrum {
    bool computed = false;         // asked for in SpectrumOptions::channels
    std::vector<float> magnitude;  // N / 2 + 1 bins, 0 Hz to half the rate, in `unit`
    std::vector<Peak> peaks;       // up to kPeaks, highest first
    std::string unit;              // "dBV", "dB re 1 °C", or the channel's unit (linear)
    // Where a full-scale sine and an ideal 8-bit converter's noise lie, in `unit` (above).
    double fullScale = 0.0;
    double floorTotal = 0.0;  // 49.9 dB below fullScale
    double floorPerBin = 0.0;
};

struct Spectrum {
    std::string problem;  // empty when computed
    SpectrumOptions options;
    GridInfo grid;
    std::size_t segments = 0;  // averaged by Welch
    double binHertz = 0.0;     // rate / N
    std::array<ChannelSpectrum, acquisition::kChannels> channels{};
    bool Ok() const { return problem.empty(); }
    double BinFrequency(std::size_t bin) const { return binHertz * static_cast<double>(bin); }
};

// The spectrum of `reports` under `options`, each channel in its unit from `calibration`.
// `stop`, if given, is looked at between segments; once true, the result is a problem
// ("stopped"). Eight channels at N = 65 536 take about 3 ms over 65 536 reports and 22 to 26 ms
// over the history's 600 000 (bench/spectrum_bench). Each thread keeps its working arrays for
// its next spectrum (6 MiB at 65 536 points).
Spectrum ComputeSpectrum(const SpanReports& reports, const SpectrumOptions& options,
                         const calibration::Channels& calibration,
                         const std::atomic<bool>* stop = nullptr);

// The decimals that show a frequency to its bin width: 0 for a bin of 1 Hz or more, 2 for
// 0.015 Hz.
int FrequencyDecimals(double binHertz);

}  // namespace measure
