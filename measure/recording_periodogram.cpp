// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/recording_periodogram.h"

#include <algorithm>
#include <cstdio>

#include "measure/statistics_csv.h"
#include "process/text.h"

namespace measure {
namespace {

// Turns a recording's entries into the spectrum columns of its CSV rows. RecordingSpectrumColumns
// passes every entry through LastReports, which bounds what is held to the newest reports,
// transforms those, and writes one header and one row per channel from the result. Header and row
// are built separately and must keep the same fields in the same order. A refused spectrum comes
// back as an error text with no columns.
std::string Number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Keeps the last `most` reports of what comes, and the marks among them: once twice that many
// are held, the older half goes.
class LastReports {
  public:
    // At least one report is kept: with 0, the test in Add would hold at any size.
    explicit LastReports(std::size_t most) : most_(std::max<std::size_t>(most, 1)) {}
    void Add(const recording::Entry& entry) {
        reports_.Add(entry);
        // Trimming only at twice the limit keeps erasing from the front cheap, as each trim moves
        // about as many reports as it drops. With a limit of 4, the eighth report brings the count
        // back to 4.
        if (reports_.size() >= 2 * most_) Trim();
    }
    SpanReports Take() {
        if (reports_.size() > most_) Trim();
        return std::move(reports_);
    }
    std::size_t Dropped() const { return dropped_; }

  private:
    void Trim() {
        const std::size_t drop = reports_.size() - most_;
        dropped_ += drop;
        reports_.micros.erase(reports_.micros.begin(), reports_.micros.begin() + drop);
        reports_.levels.erase(reports_.levels.begin(), reports_.levels.begin() + drop);
        std::vector<SpanReports::Mark> kept;
        for (SpanReports::Mark mark : reports_.marks) {
            // With 4 dropped, a mark before report 4 has no kept report ahead of it and goes,
            // while one before report 6 is kept as before report 2.
            if (mark.before <= drop) continue;  // before a report dropped, or the first kept
            mark.before -= drop;
            kept.push_back(mark);
        }
        reports_.marks = std::move(kept);
    }

    std::size_t most_;
    std::size_t dropped_ = 0;
    SpanReports reports_;
};

}  // namespace

std::string SpectrumCsvHeader() {
    std::string header = "spectrum_points,sampling_rate,bin_width,rate_unit,spectrum_grid";
    for (std::size_t i = 1; i <= kPeaks; ++i) {
        header += ",peak" + std::to_string(i) + "_frequency";
        header += ",peak" + std::to_string(i) + "_magnitude";
    }
    return header + ",peak_frequency_unit,peak_magnitude_unit";
}

std::string SpectrumCsvRow(const Spectrum& s, int channel) {
    const ChannelSpectrum& c = s.channels[static_cast<std::size_t>(channel)];
    std::string row = std::to_string(s.options.points) + "," + Number("%.6g", s.grid.rateHz) + "," +
                      Number("%.6g", s.binHertz) + ",Hz," + CsvField(Describe(s.grid));
    const int decimals = FrequencyDecimals(s.binHertz);
    for (std::size_t i = 0; i < kPeaks; ++i) {
        if (i < c.peaks.size()) {
            const Peak& p = c.peaks[i];
            row += "," + Fixed(p.hertz, decimals) + "," +
                   (s.options.scale == SpectrumScale::Decibels ? Fixed(p.magnitude, 2)
                                                               : Number("%.6g", p.magnitude));
        } else {
            // Two empty fields stand for a missing peak, so the unit columns stay in place.
            row += ",,";
        }
    }
    return row + ",Hz," + CsvField(c.unit);
}

ExtraColumns RecordingSpectrumColumns(const EntrySource& entries,
                                      const calibration::Channels& calibration, std::size_t points,
                                      std::size_t maxReports) {
    ExtraColumns columns;
    LastReports last(maxReports);
    entries([&](const recording::Entry& e) { last.Add(e); });
    // Take comes before Dropped is read, since its own trim may still add to that count.
    const SpanReports reports = last.Take();
    if (last.Dropped() != 0) {
        columns.notes.push_back(process::Filled(
            process::Translate(
                "measure",
                "the spectrum is of the stretch's last %1 reports (%2 before them left out)"),
            {std::to_string(reports.size()), std::to_string(last.Dropped())}));
    }
    SpectrumOptions options;
    options.points = points;
    // Points are not checked here: an unfit N or too few reports comes back as the spectrum's
    // problem. Without a stop flag the computation runs to its end.
    const Spectrum spectrum = ComputeSpectrum(reports, options, calibration);
    if (!spectrum.Ok()) {
        columns.error = spectrum.problem;
        return columns;
    }
    columns.header = SpectrumCsvHeader();
    for (int c = 0; c < static_cast<int>(kChannels); ++c)
        columns.rows[static_cast<std::size_t>(c)] = SpectrumCsvRow(spectrum, c);
    return columns;
}

ExtraColumnsFn SpectrumColumnsOf(std::size_t points) {
    // The size is captured by value, so the function can be called after this one has returned.
    return [points](const EntrySource& entries, const calibration::Channels& calibration) {
        return RecordingSpectrumColumns(entries, calibration, points);
    };
}

}  // namespace measure
