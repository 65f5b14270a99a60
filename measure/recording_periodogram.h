// SPDX-License-Identifier: GPL-3.0-or-later
// The spectrum's columns of `pelidron --measure FILE --spectrum N`: after each channel's
// statistics (measure/statistics_csv.h, measure/recording_measure.h), on the same row,
//   spectrum_points,sampling_rate,bin_width,rate_unit,spectrum_grid,
//   peak1_frequency,peak1_magnitude,...,peak5_frequency,peak5_magnitude,
//   peak_frequency_unit,peak_magnitude_unit
// The rate and the bin width in Hz to 6 significant digits; each peak's frequency with the
// decimals its bin width needs (FrequencyDecimals) and its magnitude to 0.01 dB (or 6
// significant digits in the channel's unit); fewer than five peaks leave the last fields
// empty; `spectrum_grid` is Describe(GridInfo): "even" or what makes the stretch uneven. The
// spectrum is the window's (ComputeSpectrum, Hann, the mean taken away, in dB), over the same
// stretch's reports as the statistics.
//
// Memory: the stretch's reports are held to be transformed, at most kMaxReports of them (the
// last, said in a note): 32 MiB, 64 at the most while reading. Thread: the caller's; FFTW's
// planner under its lock (measure/fft_plans.h). A failure (N longer than the stretch) is an
// error text, and no columns.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "measure/recording_measure.h"
#include "measure/periodogram.h"
#include "measure/statistics.h"

namespace measure {

// A recording's stretch holds at most this many reports for the spectrum: about 35 minutes at
// 1000 a second.
inline constexpr std::size_t kMaxRecordingSpectrumReports = std::size_t{1} << 21;

std::string SpectrumCsvHeader();
std::string SpectrumCsvRow(const Spectrum& spectrum, int channel);

// The columns for `points` (which PointsProblem takes) over `entries` (read once).
ExtraColumns RecordingSpectrumColumns(const EntrySource& entries,
                                      const calibration::Channels& calibration, std::size_t points,
                                      std::size_t maxReports = kMaxRecordingSpectrumReports);

// For MeasureRequest::extraColumns: `pelidron --measure FILE --spectrum N`.
ExtraColumnsFn SpectrumColumnsOf(std::size_t points);

}  // namespace measure
