// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/recording_periodogram.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "tools/board/waveform.h"

namespace measure {
namespace {

using recording::Entry;

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    return fields;
}

// `count` rows of a 50 Hz sine on A and a 125 Hz square on B at 1000 a second, as a recording's
// entries, with the marks `marks` before the rows they name.
EntrySource Recording(std::size_t count,
                      std::vector<std::pair<std::size_t, Entry::Kind>> marks = {}) {
    return [=](const EntryCallback& fn) {
        std::mt19937 random(3);
        const board::Waveform sine{board::WaveKind::Sine, 1.0 / 50.0, 0};
        const board::Waveform square{board::WaveKind::Square, 1.0 / 125.0, 0};
        Entry plugged;
        plugged.kind = Entry::Kind::Plugged;
        fn(plugged);
        for (std::size_t k = 0; k < count; ++k) {
            for (const auto& [before, kind] : marks) {
                if (before != k) continue;
                Entry mark;
                mark.kind = kind;
                mark.count = 2;
                fn(mark);
            }
            Entry row;
            row.micros = static_cast<std::int64_t>(k) * 1000;
            row.levels.fill(100);
            row.levels[0] = board::LevelAt(sine, k / 1000.0, random);
            row.levels[1] = board::LevelAt(square, k / 1000.0, random);
            fn(row);
        }
    };
}

TEST(RecordingSpectrum, ColumnsBesideTheStatistics) {
    calibration::Channels cal = calibration::kDefaultChannels;
    cal[2] = {0.5, 0.0, "°C"};
    const ExtraColumns c = RecordingSpectrumColumns(Recording(8192), cal, 1024);
    ASSERT_EQ(c.error, "");
    EXPECT_TRUE(c.notes.empty());
    const std::vector<std::string> header = Fields(c.header);
    ASSERT_EQ(header.size(), 5u + 2 * kPeaks + 2);
    EXPECT_EQ(header[0], "spectrum_points");
    EXPECT_EQ(header[5], "peak1_frequency");
    EXPECT_EQ(header.back(), "peak_magnitude_unit");
    std::vector<std::vector<std::string>> rows;
    for (const std::string& row : c.rows) {
        rows.push_back(Fields(row));
        ASSERT_EQ(rows.back().size(), header.size()) << row;
    }
    const std::vector<std::string>& a = rows[0];
    EXPECT_EQ(a[0], "1024");
    EXPECT_EQ(a[1], "1000");
    EXPECT_EQ(a[2], "0.976562");  // 1000 / 1024 Hz
    EXPECT_EQ(a[3], "Hz");
    EXPECT_EQ(a[4], "even");  // the plug mark before the first row parts nothing
    // 50 Hz lies between bins 51 (49.8 Hz) and 52 (50.8 Hz); one decimal shows a bin of 0.98 Hz.
    EXPECT_TRUE(a[5] == "49.8" || a[5] == "50.8") << a[5];
    EXPECT_NEAR(std::stod(a[6]), 4.95, 1.5);  // Hann, between bins
    EXPECT_EQ(a[a.size() - 2], "Hz");
    EXPECT_EQ(a.back(), "dBV");
    // The square's odd harmonics: 125, 375 Hz (at 8 reports a period its 5th, 625 Hz, folds to
    // 375 too, its 7th to 125).
    const std::vector<std::string>& b = rows[1];
    EXPECT_EQ(b[5], "125.0");
    EXPECT_EQ(b[7], "375.0");
    // A flat channel has no peaks: the fields stay empty.
    const std::vector<std::string>& flat = rows[2];
    for (std::size_t i = 5; i < 5 + 2 * kPeaks; ++i) EXPECT_EQ(flat[i], "") << i;
    EXPECT_EQ(flat.back(), "dB re 1 °C");
}

TEST(RecordingSpectrum, LongStretchesKeepTheirLastReports) {
    struct Case {
        const char* name;
        std::size_t rows;
        std::vector<std::pair<std::size_t, Entry::Kind>> marks;
        const char* note;  // empty: none
        const char* grid;
    };
    const Case cases[] = {
        {"fits", 4096, {}, "", "even"},
        {"left_out",
         10000,
         {},
         "the spectrum is of the stretch's last 4096 reports (5904 before them left out)",
         "even"},
        // A mark among the reports left out goes with them; one among those kept stays.
        {"mark_left_out",
         10000,
         {{100, Entry::Kind::Dropped}},
         "the spectrum is of the stretch's last 4096 reports (5904 before them left out)",
         "even"},
        {"mark_kept",
         10000,
         {{9000, Entry::Kind::Dropped}},
         "the spectrum is of the stretch's last 4096 reports (5904 before them left out)",
         "uneven: 1 mark"},
        {"mark_kept_short", 3000, {{2000, Entry::Kind::Unplugged}}, "", "uneven: 1 mark"},
    };
    for (const Case& c : cases) {
        const ExtraColumns s = RecordingSpectrumColumns(
            Recording(c.rows, c.marks), calibration::kDefaultChannels, 1024, 4096);
        ASSERT_EQ(s.error, "") << c.name;
        ASSERT_EQ(s.notes.size(), c.note[0] ? 1u : 0u) << c.name;
        if (c.note[0]) {
            EXPECT_EQ(s.notes[0], c.note) << c.name;
        }
        EXPECT_EQ(Fields(s.rows[0])[4], c.grid) << c.name;
    }
}

TEST(RecordingSpectrum, AStretchShorterThanN) {
    const ExtraColumns c =
        RecordingSpectrumColumns(Recording(1000), calibration::kDefaultChannels, 4096);
    EXPECT_EQ(c.error, "the span holds 1000 reports, fewer than the 4096 points of N");
    EXPECT_EQ(c.header, "");
}

}  // namespace
}  // namespace measure
