// SPDX-License-Identifier: GPL-3.0-or-later
// `pelidron --measure` under libFuzzer: each input is a recording file, measured whole and over
// a stretch its first bytes choose. Whatever the file holds, the measurement ends, counts the
// stretch's rows, keeps its figures in order (minimum <= mean <= maximum, σ <= RMS, a duty
// cycle of 0 to 100 %, a frequency finite and above 0), and agrees with the window's code
// (Measure over a history fed the same rows and marks) where the file has no replay jump; with
// --spectrum 64's columns, a row of them for each channel, or a refusal for fewer rows.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "measure/recording_measure.h"
#include "measure/recording_periodogram.h"
#include "recording/csv_format.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

using fuzz_files::Check;
using recording::Line;

void CheckFigures(const measure::Measurement& m) {
    for (int k = 0; k < measure::kChannels; ++k) {
        const measure::LevelFigures& f = m.levels[k];
        Check(f.minimum <= f.maximum, "minimum <= maximum");
        Check(f.mean >= f.minimum - 1e-9 && f.mean <= f.maximum + 1e-9, "the mean in range");
        Check(f.sigma >= 0 && f.sigma <= 127.5 + 1e-9, "σ at most half the range");
        const measure::ChannelFigures& c = m.channels[k];
        Check(c.acRms <= c.rms + 1e-9, "σ <= RMS");
        Check(f.hertz.has_value() == f.dutyPercent.has_value(), "frequency and duty together");
        if (f.hertz) Check(std::isfinite(*f.hertz) && *f.hertz > 0, "a frequency above 0");
        if (f.dutyPercent) {
            Check(*f.dutyPercent >= -1e-9 && *f.dutyPercent <= 100 + 1e-9, "duty 0 to 100 %");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz_files::ScratchFolder folder("measure-fuzz");
    const std::string input = folder.path + "/in.csv";
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const recording::RecordingFile file = recording::RecordingFile::Open(input);
    if (!file.Ok()) return 0;

    // The rows and marks as the window would have had them.
    std::uint64_t rows = 0;
    bool jumped = false;
    std::vector<std::int64_t> times;
    history::ReportHistory history(1 << 16);
    {
        recording::RecordingReader reader(file);
        for (Line line; reader.Next(line);) {
            switch (line.kind) {
                case Line::Kind::Row:
                    ++rows;
                    times.push_back(line.micros);
                    history.AddReport(line.micros, line.levels);
                    break;
                case Line::Kind::Plugged:
                    history.AddMark(recording::Entry::Kind::Plugged, line.micros);
                    break;
                case Line::Kind::Unplugged:
                    history.AddMark(recording::Entry::Kind::Unplugged, line.micros);
                    break;
                case Line::Kind::Missing:
                    history.AddMark(recording::Entry::Kind::Dropped, line.micros, line.count);
                    break;
                case Line::Kind::Jump:
                    jumped = true;
                    break;
                case Line::Kind::Note:
                    if (recording::IsPossibleLoss(line.text)) {
                        history.AddMark(recording::Entry::Kind::Silence, line.micros);
                    }
                    break;
                case Line::Kind::Bad:
                    break;
            }
        }
    }

    // With --spectrum 64's columns: as many rows as channels, each with as many fields as the
    // header, every peak between 0 Hz and half the rate; or, with fewer than 64 rows, refused.
    const measure::RecordingMeasurement whole = measure::MeasureRecording(
        file, input, std::nullopt, std::nullopt, measure::SpectrumColumnsOf(64));
    if (!whole.error.empty()) return 0;
    Check(whole.extra.has_value(), "the spectrum's columns asked for");
    if (rows < 64) {
        Check(whole.extra->error.find("fewer than the 64 points") != std::string::npos,
              "a stretch shorter than N refused");
    } else {
        Check(whole.extra->error.empty(), "the spectrum of 64 rows or more");
        // A unit may hold a comma (then quoted): at least as many as the header's.
        const auto fields = [](const std::string& line) {
            return std::count(line.begin(), line.end(), ',');
        };
        const measure::Spectrum check = [&] {
            measure::SpanReports reports;
            recording::RecordingReader reader(file);
            for (Line line; reader.Next(line);) {
                if (line.kind == Line::Kind::Row) reports.AddReport(line.micros, line.levels);
            }
            measure::SpectrumOptions options;
            options.points = 64;
            return measure::ComputeSpectrum(reports, options, calibration::kDefaultChannels);
        }();
        Check(check.Ok(), "the rows' spectrum");
        for (const std::string& row : whole.extra->rows) {
            Check(row.rfind("64,", 0) == 0 && fields(row) >= fields(whole.extra->header),
                  "a field for each column");
        }
        for (const measure::ChannelSpectrum& c : check.channels) {
            Check(c.magnitude.size() == 33, "N / 2 + 1 bins");
            for (const measure::Peak& p : c.peaks) {
                Check(p.bin >= 1 && p.bin <= 32 && std::isfinite(p.magnitude),
                      "a peak in the band");
            }
        }
    }
    Check(whole.measurement.reports == rows, "every row measured");
    CheckFigures(whole.measurement);
    if (!jumped && rows <= history.Capacity()) {
        std::vector<std::string> notes;
        const measure::Measurement held =
            measure::Measure(history, measure::Span::Whole(),
                             measure::RecordingCalibration(file.Head(), input, notes));
        Check(held.levels == whole.measurement.levels, "the window's figures");
        Check(held.flags == whole.measurement.flags, "the window's flags");
    }

    // A stretch from the first two bytes: a time among the rows' and a length.
    if (!times.empty() && size >= 2) {
        const std::int64_t from = times[data[0] % times.size()];
        const std::int64_t to = from + static_cast<std::int64_t>(data[1]) * 997;
        const measure::RecordingMeasurement part = measure::MeasureRecording(file, input, from, to);
        std::uint64_t inside = 0;
        for (std::int64_t t : times) inside += t >= from && t <= to;
        Check(part.measurement.reports == inside, "the stretch's rows measured");
        CheckFigures(part.measurement);
    }
    return 0;
}
