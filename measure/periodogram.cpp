// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/periodogram.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>

#include "measure/fft_plans.h"
#include "process/text.h"

namespace measure {
namespace {

using acquisition::kChannels;

// The flat-top window's cosine terms (Matlab's flattopwin, after D'Antona and Ferrero): its
// scalloping loss is under 0.02 dB, for a main lobe of ±5 bins.
constexpr double kFlatTop[] = {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368};

// A window of N points with what the spectrum needs of it: its sums, and its own transform at
// the few bins where that is not 0 (a sum of cosines of whole periods has it only at 0 to 4),
// so that a segment's mean is taken away from the transform instead of from every point.
struct WindowTable {
    std::vector<double> w;
    double sum = 0.0;
    double sumSquares = 0.0;
    std::vector<std::pair<std::size_t, std::array<double, 2>>> transform;
};

const WindowTable& Window(SpectrumWindow kind, std::size_t n) {
    static std::mutex lock;
    static std::map<std::pair<SpectrumWindow, std::size_t>, std::unique_ptr<WindowTable>> made;
    std::lock_guard hold(lock);
    std::unique_ptr<WindowTable>& table = made[{kind, n}];
    if (table) return *table;
    table = std::make_unique<WindowTable>();
    std::vector<double>& w = table->w;
    w.resize(n);
    // Periodic (the DFT's own), as Welch's segments want, not symmetric.
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = step * static_cast<double>(i);
        if (kind == SpectrumWindow::Hann) {
            w[i] = 0.5 - 0.5 * std::cos(x);
        } else {
            w[i] = kFlatTop[0] - kFlatTop[1] * std::cos(x) + kFlatTop[2] * std::cos(2 * x) -
                   kFlatTop[3] * std::cos(3 * x) + kFlatTop[4] * std::cos(4 * x);
        }
        table->sum += w[i];
        table->sumSquares += w[i] * w[i];
    }
    FftBuffer<double> in(n);
    FftBuffer<fftw_complex> out(n / 2 + 1);
    std::copy(w.begin(), w.end(), in.data());
    fftw_execute_dft_r2c(RealPlan(n), in.data(), out.data());
    for (std::size_t k = 0; k <= n / 2; ++k) {
        if (std::hypot(out.data()[k][0], out.data()[k][1]) > 1e-9 * table->sum)
            table->transform.push_back({k, {out.data()[k][0], out.data()[k][1]}});
    }
    return *table;
}

std::size_t HalfLobe(SpectrumWindow kind) {
    return kind == SpectrumWindow::Hann ? 2 : 5;
}

// A channel's amplitude (its unit, RMS) in the spectrum's scale, and that scale's unit.
struct Scale {
    SpectrumScale scale = SpectrumScale::Decibels;
    double perUnit = 1.0;  // volts per unit, or 1
    double operator()(double amplitude) const {
        if (scale == SpectrumScale::Linear) return amplitude;
        // 1e-15 of the unit (-300 dB) stands for nothing at all.
        return 20.0 * std::log10(std::max(amplitude * perUnit, 1e-15));
    }
};

Scale ScaleFor(SpectrumScale scale, const calibration::Channel& channel, std::string& unit) {
    Scale s{scale, 1.0};
    if (scale == SpectrumScale::Linear) {
        unit = channel.unit;
    } else if (const auto volts = calibration::VoltsPerUnit(channel.unit)) {
        s.perUnit = *volts;
        unit = "dBV";
    } else {
        unit = "dB re 1 " + channel.unit;
    }
    return s;
}

// The peaks of a spectrum's powers (its amplitudes' order). A maximum at or below `least` is the
// arithmetic's rounding (a flat channel with its mean taken away leaves about 1e-14 of a
// count), nothing an 8-bit converter could show.
std::vector<Peak> FindPeaks(const std::vector<double>& power, std::size_t halfLobe, double least,
                            std::size_t first) {
    // A peak takes the maxima within its lobe with it, at most halfLobe of them (two maxima lie
    // at least 2 bins apart), so the kPeaks peaks are among the kPeaks x (halfLobe + 1) highest
    // maxima: only those are kept as the spectrum is scanned (a spectrum of noise has about
    // N / 6 maxima, and sorting them all took longer than the transforms).
    const std::size_t keep = kPeaks * (halfLobe + 1);
    std::vector<std::size_t> best;  // the highest maxima so far, in no order
    best.reserve(keep);
    std::size_t lowest = 0;  // best's lowest, once full
    const std::size_t bins = power.size();
    for (std::size_t k = first; k < bins; ++k) {
        const double here = power[k];
        if (here <= least || (k > 0 && here <= power[k - 1]) ||
            (k + 1 < bins && here < power[k + 1]))
            continue;
        if (best.size() < keep) {
            best.push_back(k);
            if (best.size() == keep)
                lowest =
                    static_cast<std::size_t>(std::min_element(best.begin(), best.end(),
                                                              [&](std::size_t a, std::size_t b) {
                                                                  return power[a] < power[b];
                                                              }) -
                                             best.begin());
        } else if (here > power[best[lowest]]) {
            best[lowest] = k;
            lowest = static_cast<std::size_t>(std::min_element(best.begin(), best.end(),
                                                               [&](std::size_t a, std::size_t b) {
                                                                   return power[a] < power[b];
                                                               }) -
                                              best.begin());
        }
    }
    std::sort(best.begin(), best.end(), [&](std::size_t a, std::size_t b) {
        return power[a] != power[b] ? power[a] > power[b] : a < b;
    });
    std::vector<Peak> peaks;
    for (const std::size_t k : best) {
        if (peaks.size() == kPeaks) break;
        const bool apart = std::all_of(peaks.begin(), peaks.end(), [&](const Peak& p) {
            return (k > p.bin ? k - p.bin : p.bin - k) > halfLobe;
        });
        if (apart) peaks.push_back({0.0, 0.0, k});
    }
    return peaks;
}

// The arrays a thread's spectra are worked in, kept for its next one: for 65 536 points and
// eight channels 6 MiB, which taken anew each time cost more in page faults than the
// transforms.
struct Workspace {
    std::size_t points = 0;
    std::vector<std::unique_ptr<FftBuffer<double>>> in;
    std::unique_ptr<FftBuffer<fftw_complex>> out;
    std::vector<std::vector<double>> power;
};

Workspace& ThisThreadsWorkspace(std::size_t points, std::size_t channels) {
    thread_local Workspace work;
    if (work.points != points) {
        work = Workspace{};
        work.points = points;
        work.out = std::make_unique<FftBuffer<fftw_complex>>(points / 2 + 1);
    }
    while (work.in.size() < channels)
        work.in.push_back(std::make_unique<FftBuffer<double>>(points));
    work.power.resize(channels);
    for (std::vector<double>& p : work.power) p.assign(points / 2 + 1, 0.0);
    return work;
}

}  // namespace

std::string PointsProblem(std::size_t points) {
    const bool power = points != 0 && (points & (points - 1)) == 0;
    if (power && points >= kMinSpectrumPoints && points <= kMaxSpectrumPoints) return {};
    return process::Filled(
        process::Translate("measure", "N must be a power of two from 64 to 65536, not %1"),
        {std::to_string(points)});
}

int FrequencyDecimals(double binHertz) {
    if (!(binHertz > 0.0) || binHertz >= 1.0) return 0;
    return std::min(9, static_cast<int>(std::ceil(-std::log10(binHertz))));
}

Spectrum ComputeSpectrum(const SpanReports& reports, const SpectrumOptions& options,
                         const calibration::Channels& calibration, const std::atomic<bool>* stop) {
    Spectrum result;
    result.options = options;
    result.problem = PointsProblem(options.points);
    if (!result.Ok()) return result;
    result.grid = LayOnGrid(reports);
    const std::size_t n = options.points;
    if (reports.size() < n) {
        result.problem = process::Filled(
            process::Translate("measure",
                               "the span holds %1 reports, fewer than the %2 points of N"),
            {std::to_string(reports.size()), std::to_string(n)});
        return result;
    }
    result.binHertz = result.grid.rateHz / static_cast<double>(n);

    const std::size_t half = n / 2;
    const std::size_t bins = half + 1;
    // Segments overlap by half; the last ends with the span's last report.
    result.segments = (reports.size() - n) / half + 1;
    const std::size_t first = reports.size() - n - (result.segments - 1) * half;

    const WindowTable& window = Window(options.window, n);
    const double sum = window.sum;
    const double enbw = static_cast<double>(n) * window.sumSquares / (sum * sum);

    int wanted[kChannels];
    std::size_t count = 0;
    for (std::size_t c = 0; c < kChannels; ++c) {
        if (options.channels & (1u << c)) wanted[count++] = static_cast<int>(c);
    }
    const fftw_plan plan = RealPlan(n);
    Workspace& work = ThisThreadsWorkspace(n, count);
    std::vector<std::unique_ptr<FftBuffer<double>>>& in = work.in;
    FftBuffer<fftw_complex>& out = *work.out;
    std::vector<std::vector<double>>& power = work.power;
    std::vector<double> dc(count, 0.0);  // without the mean taken away: bin 0's value, squared

    for (std::size_t s = 0; s < result.segments; ++s) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            result.problem = "stopped";
            return result;
        }
        const acquisition::Levels* levels = reports.levels.data() + first + s * half;
        // One pass over the segment's reports for every channel: each point windowed, the
        // levels summed for the mean.
        double totals[kChannels] = {};
        double* x[kChannels];
        for (std::size_t i = 0; i < count; ++i) x[i] = in[i]->data();
        const double* w = window.w.data();
        if (count == kChannels) {  // the usual case, unrolled: twice as fast
            for (std::size_t k = 0; k < n; ++k) {
                for (std::size_t c = 0; c < kChannels; ++c) {
                    const double level = levels[k][c];
                    totals[c] += level;
                    x[c][k] = level * w[k];
                }
            }
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                for (std::size_t i = 0; i < count; ++i) {
                    const double level = levels[k][wanted[i]];
                    totals[i] += level;
                    x[i][k] = level * w[k];
                }
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            fftw_execute_dft_r2c(plan, x[i], out.data());
            fftw_complex* X = out.data();
            const double mean = totals[i] / static_cast<double>(n);
            if (!options.removeMean) {
                const calibration::Channel& cal = calibration[wanted[i]];
                const double value = cal.gain * X[0][0] / sum + cal.offset;
                dc[i] += value * value;
            } else {
                // (x - mean) w transforms to X - mean W.
                for (const auto& [k, W] : window.transform) {
                    X[k][0] -= mean * W[0];
                    X[k][1] -= mean * W[1];
                }
            }
            double* p = power[i].data();
            for (std::size_t k = 0; k < bins; ++k) p[k] += X[k][0] * X[k][0] + X[k][1] * X[k][1];
        }
    }

    // Bin k's RMS amplitude in the unit is sqrt(edge power / segments) |gain| / sum(w); worked
    // out in full for the peaks, and as floats (what a drawing needs) for the bins, whose
    // logarithms took longer in double than the transforms.
    const double segments = static_cast<double>(result.segments);
    for (std::size_t i = 0; i < count; ++i) {
        const calibration::Channel& cal = calibration[wanted[i]];
        ChannelSpectrum& spectrum = result.channels[wanted[i]];
        spectrum.computed = true;
        const Scale scale = ScaleFor(options.scale, cal, spectrum.unit);
        const double q = std::abs(cal.gain);
        std::vector<double>& p = power[i];
        const double perPower = 2.0 * q * q / (segments * sum * sum);  // amplitude^2 per power
        p[0] *= 0.5;
        p[half] *= 0.5;
        if (!options.removeMean) p[0] = dc[i] / segments / perPower;
        auto amplitude = [&](std::size_t k) { return std::sqrt(p[k] * perPower); };
        // With the mean taken away, what bin 0 holds is the window's leakage: no peak.
        spectrum.peaks = FindPeaks(p, HalfLobe(options.window), 1e-18 * q * q / perPower,
                                   options.removeMean ? 1 : 0);
        for (Peak& peak : spectrum.peaks) {
            peak.hertz = result.BinFrequency(peak.bin);
            peak.magnitude = scale(amplitude(peak.bin));
        }
        spectrum.magnitude.resize(bins);
        float* m = spectrum.magnitude.data();
        if (options.scale == SpectrumScale::Linear) {
            for (std::size_t k = 0; k < bins; ++k) m[k] = static_cast<float>(amplitude(k));
        } else {
            // 10 log10 of the power; -300 dB (1e-15 V) stands for nothing at all.
            const double factor = perPower * scale.perUnit * scale.perUnit;
            for (std::size_t k = 0; k < bins; ++k) {
                const float squared = static_cast<float>(std::max(p[k] * factor, 1e-30));
                m[k] = 10.0f * std::log10(squared);
            }
        }
        const double noise = q / std::sqrt(12.0);
        spectrum.fullScale = scale(255.0 * q / (2.0 * std::numbers::sqrt2));
        spectrum.floorTotal = scale(noise);
        spectrum.floorPerBin = scale(noise * std::sqrt(2.0 * enbw / static_cast<double>(n)));
    }
    return result;
}

}  // namespace measure
