// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/spectrum.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "measure/fft_plans.h"

namespace measure {
namespace {

using acquisition::kChannels;

// The flat-top window's cosine terms (Matlab's flattopwin, after D'Antona and Ferrero): its
// scalloping loss is under 0.02 dB, for a main lobe of ±5 bins.
constexpr double kFlatTop[] = {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368};

std::vector<double> MakeWindow(SpectrumWindow kind, std::size_t n) {
    std::vector<double> w(n);
    // Periodic (the DFT's own), as Welch's segments want, not symmetric.
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n);
    // Dividing by n and not n - 1 makes the window one whole period. Hann is 0 at i = 0 and 1 at n
    // / 2, and its values add up to n / 2.
    for (std::size_t i = 0; i < n; ++i) {
        const double x = step * static_cast<double>(i);
        if (kind == SpectrumWindow::Hann) {
            w[i] = 0.5 - 0.5 * std::cos(x);
        } else {
            w[i] = kFlatTop[0] - kFlatTop[1] * std::cos(x) + kFlatTop[2] * std::cos(2 * x) -
                   kFlatTop[3] * std::cos(3 * x) + kFlatTop[4] * std::cos(4 * x);
        }
    }
    return w;
}

std::size_t HalfLobe(SpectrumWindow kind) {
    return kind == SpectrumWindow::Hann ? 2 : 5;
}

// A channel's amplitude (its unit, RMS) in the spectrum's scale, and that scale's unit.
struct Scale {
    SpectrumScale scale = SpectrumScale::Decibels;
    double perUnit = 1.0;  // volts per unit, or 1
    // Linear amplitudes stay in the channel's unit; only decibels use perUnit. 1000 mV at 0.001 V
    // per unit is 1 V, so 0 dBV.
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

std::vector<Peak> FindPeaks(const std::vector<double>& amplitude, std::size_t halfLobe) {
    const std::size_t bins = amplitude.size();
    std::vector<std::size_t> maxima;
    for (std::size_t k = 0; k < bins; ++k) {
        // Strictly above the left neighbour but only not below the right one, so of a run of equal
        // bins only the first can count. In 1, 3, 3, 2 that is the second bin.
        const bool aboveLeft = k == 0 || amplitude[k] > amplitude[k - 1];
        const bool notBelowRight = k + 1 == bins || amplitude[k] >= amplitude[k + 1];
        if (aboveLeft && notBelowRight && amplitude[k] > 0.0) maxima.push_back(k);
    }
    // Highest first, which the spacing test below relies on; equal heights go by the lower bin, so
    // the order is the same each time.
    std::sort(maxima.begin(), maxima.end(), [&](std::size_t a, std::size_t b) {
        return amplitude[a] != amplitude[b] ? amplitude[a] > amplitude[b] : a < b;
    });
    std::vector<Peak> peaks;
    for (const std::size_t k : maxima) {
        const bool apart = std::all_of(peaks.begin(), peaks.end(), [&](const Peak& p) {
            // The smaller bin is taken from the larger because the type is unsigned and would
            // wrap. With a half lobe of 2 and a peak kept at bin 100, bin 102 is refused and bin
            // 103 passes.
            return (k > p.bin ? k - p.bin : p.bin - k) > halfLobe;
        });
        if (!apart) continue;
        // The frequency stays 0 and the magnitude is still a linear amplitude; ComputeSpectrum
        // fills in the one and scales the other.
        peaks.push_back({0.0, amplitude[k], k});
        if (peaks.size() == kPeaks) break;
    }
    return peaks;
}

}  // namespace

std::string PointsProblem(std::size_t points) {
    // Taking 1 away flips the lowest set bit and those below it, so the AND is 0 only for a single
    // bit: 4096 & 4095 is 0, 100 & 99 is 96. Zero would pass that test too and is ruled out first.
    const bool power = points != 0 && (points & (points - 1)) == 0;
    if (power && points >= kMinSpectrumPoints && points <= kMaxSpectrumPoints) return {};
    return "N must be a power of two from 64 to 65536, not " + std::to_string(points);
}

int FrequencyDecimals(double binHertz) {
    if (!(binHertz > 0.0) || binHertz >= 1.0) return 0;
    // A bin of 0.244 Hz (1000 / 4096) gives 0.61, rounded up to 1 decimal; 9 is the most. A zero,
    // negative or NaN width has returned above.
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
    // Must come before the segment count, whose unsigned subtraction would wrap for a shorter
    // span.
    if (reports.size() < n) {
        result.problem = "the span holds " + std::to_string(reports.size()) +
                         " reports, fewer than the " + std::to_string(n) + " points of N";
        return result;
    }
    result.binHertz = result.grid.rateHz / static_cast<double>(n);

    const std::size_t half = n / 2;
    const std::size_t bins = half + 1;
    // Segments overlap by half; the last ends with the span's last report.
    result.segments = (reports.size() - n) / half + 1;
    // The remainder is left out at the old end. With 10000 reports and N = 4096 there are 5904 /
    // 2048 + 1 = 3 segments, the first starts at report 1808 and the last at 5904, ending with
    // report 9999.
    const std::size_t first = reports.size() - n - (result.segments - 1) * half;

    const std::vector<double> window = MakeWindow(options.window, n);
    double sum = 0.0;
    double sumSquares = 0.0;
    for (const double w : window) {
        sum += w;
        sumSquares += w * w;
    }
    // For Hann at N = 4096 the sums are 2048 and 1536, which gives 4096 * 1536 / 2048^2 = 1.5
    // bins.
    const double enbw = static_cast<double>(n) * sumSquares / (sum * sum);

    int wanted[kChannels];
    std::size_t count = 0;
    for (std::size_t c = 0; c < kChannels; ++c) {
        // Packs the channels asked for together: in, power, dc and means are indexed by place in
        // this list, while calibration and result.channels go by the channel's own number.
        if (options.channels & (1u << c)) wanted[count++] = static_cast<int>(c);
    }
    const fftw_plan plan = RealPlan(n);
    std::vector<std::unique_ptr<FftBuffer<double>>> in;
    for (std::size_t i = 0; i < count; ++i) in.push_back(std::make_unique<FftBuffer<double>>(n));
    // One output serves all channels, as each transform is added to its channel's power before the
    // next overwrites it.
    FftBuffer<fftw_complex> out(bins);
    std::vector<std::vector<double>> power(count, std::vector<double>(bins, 0.0));
    std::vector<double> dc(count, 0.0);  // without the mean taken away: bin 0's value, squared

    for (std::size_t s = 0; s < result.segments; ++s) {
        // Returns before any channel is filled in, so a stopped result holds no half-averaged
        // spectrum.
        if (stop && stop->load(std::memory_order_relaxed)) {
            result.problem = "stopped";
            return result;
        }
        const acquisition::Levels* levels = reports.levels.data() + first + s * half;
        double means[kChannels] = {};
        for (std::size_t i = 0; i < count; ++i) {
            double* x = in[i]->data();
            const int c = wanted[i];
            double total = 0.0;
            for (std::size_t k = 0; k < n; ++k) {
                x[k] = levels[k][c];
                total += x[k];
            }
            means[i] = options.removeMean ? total / static_cast<double>(n) : 0.0;
        }
        for (std::size_t i = 0; i < count; ++i) {
            double* x = in[i]->data();
            const double mean = means[i];
            // The mean goes before the window is applied; afterwards a constant would already have
            // been spread into the bins beside bin 0. Samples are still raw counts here, with gain
            // and offset applied later.
            for (std::size_t k = 0; k < n; ++k) x[k] = (x[k] - mean) * window[k];
            fftw_execute_dft_r2c(plan, x, out.data());
            const fftw_complex* X = out.data();
            double* p = power[i].data();
            for (std::size_t k = 0; k < bins; ++k) p[k] += X[k][0] * X[k][0] + X[k][1] * X[k][1];
            if (!options.removeMean) {
                const calibration::Channel& cal = calibration[wanted[i]];
                // The offset only shifts the constant part, so it matters to bin 0 alone and has
                // to be added before squaring. A steady 100 counts at gain 0.02 and offset -1
                // gives 2 - 1 = 1 unit.
                const double value = cal.gain * X[0][0] / sum + cal.offset;
                dc[i] += value * value;
            }
        }
    }

    const double segments = static_cast<double>(result.segments);
    for (std::size_t i = 0; i < count; ++i) {
        const calibration::Channel& cal = calibration[wanted[i]];
        ChannelSpectrum& out = result.channels[wanted[i]];
        out.computed = true;
        const Scale scale = ScaleFor(options.scale, cal, out.unit);
        // A calibration may have a negative gain, but an amplitude has no sign and the logarithm
        // needs a positive value.
        const double q = std::abs(cal.gain);
        std::vector<double> amplitude(bins);
        for (std::size_t k = 0; k < bins; ++k) {
            const double edge = k == 0 || k == half ? 1.0 : 2.0;
            // FFTW does not normalise, so dividing by the window's sum undoes its gain. A sine of
            // 100 counts peak at a bin's centre has |X| = 50 * sum, and sqrt(2 * 50^2) = 70.7
            // counts RMS.
            amplitude[k] = q * std::sqrt(edge * power[i][k] / segments) / sum;
        }
        if (!options.removeMean) amplitude[0] = std::sqrt(dc[i] / segments);
        // Peaks are sought in linear amplitude, where the test for above 0 means something, and
        // scaled afterwards.
        out.peaks = FindPeaks(amplitude, HalfLobe(options.window));
        for (Peak& peak : out.peaks) {
            peak.hertz = result.BinFrequency(peak.bin);
            peak.magnitude = scale(peak.magnitude);
        }
        out.magnitude.resize(bins);
        for (std::size_t k = 0; k < bins; ++k)
            out.magnitude[k] = static_cast<float>(scale(amplitude[k]));
        const double noise = q / std::sqrt(12.0);
        // At 5 V / 255 per count this is 1.77 V RMS or 4.9 dBV, and the whole noise lies at -44.9
        // dBV; with Hann at N = 4096 one bin's share is 31.4 dB lower still, about -76.3 dBV.
        out.fullScale = scale(255.0 * q / (2.0 * std::numbers::sqrt2));
        out.floorTotal = scale(noise);
        out.floorPerBin = scale(noise * std::sqrt(2.0 * enbw / static_cast<double>(n)));
    }
    return result;
}

}  // namespace measure
