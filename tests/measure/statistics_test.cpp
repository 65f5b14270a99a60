// SPDX-License-Identifier: GPL-3.0-or-later
// Each channel's figures: the virtual board's waveforms read their frequency and duty cycle
// with or without a DC offset, flat and noisy levels give none, the moments against a direct
// sum through the calibration, what a span holds and what it says, the history's scan and the
// rows' stream agreeing to the bit, and the CSV.
#include "measure/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "measure/statistics_csv.h"
#include "tests/history/fake_file_source.h"
#include "tools/board/waveform.h"

namespace {

using acquisition::Levels;
using board::Waveform;
using board::WaveKind;
using measure::Measurement;
using measure::Span;
using recording::Entry;

// One channel's trace: a waveform of the virtual board, squeezed to `scale` of the range and
// lifted by `offset` counts, with uniform noise of up to `noise` counts either way.
struct Trace {
    Waveform wave;
    double scale = 1.0;
    int offset = 0;
    int noise = 0;
};

// Rows of one report every `interval` µs on channel A (the other channels stay at 0), with
// an entry of `mark` kind before report `markAt` (none at 0) and `pause` µs after it.
struct Stream {
    Trace trace;
    int reports = 1000;
    std::int64_t interval = 1000;
    Entry::Kind mark = Entry::Kind::Report;
    int markAt = 0;
    std::int64_t pause = 0;
};

std::vector<Entry> Entries(const Stream& s) {
    std::mt19937 random(11);
    std::vector<Entry> entries;
    std::int64_t shift = 0;
    for (int i = 0; i < s.reports; ++i) {
        if (i == s.markAt && s.mark != Entry::Kind::Report) {
            Entry mark;
            mark.kind = s.mark;
            mark.micros = i * s.interval + shift;
            mark.count = 3;
            entries.push_back(mark);
            shift += s.pause;
        }
        // The waveform runs on through the pause, as a board's signal does.
        const std::int64_t micros = i * s.interval + shift;
        const double level =
            board::LevelAt(s.trace.wave, static_cast<double>(micros) / 1e6, random);
        int l = static_cast<int>(std::lround(level * s.trace.scale)) + s.trace.offset;
        if (s.trace.noise) {
            l += static_cast<int>(random() % (2 * s.trace.noise + 1)) - s.trace.noise;
        }
        Entry row;
        row.micros = micros;
        row.levels[0] = static_cast<std::uint8_t>(std::clamp(l, 0, 255));
        entries.push_back(row);
    }
    return entries;
}

void Fill(history::ReportHistory& history, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        if (e.kind == Entry::Kind::Report) {
            history.AddReport(e.micros, e.levels);
        } else {
            history.AddMark(e.kind, e.micros, e.count, e.interval);
        }
    }
}

Measurement FromEntries(const std::vector<Entry>& entries,
                        const calibration::Channels& channels = calibration::kDefaultChannels) {
    return measure::MeasureEntries(
        [&](const measure::EntryCallback& fn) {
            for (const Entry& e : entries) fn(e);
        },
        channels);
}

// Measures the whole stream both ways and checks that they agree to the bit.
Measurement Both(const Stream& s, std::size_t capacity = history::ReportHistory::kDefaultCapacity) {
    const std::vector<Entry> entries = Entries(s);
    history::ReportHistory history(capacity);
    Fill(history, entries);
    const Measurement fromHistory =
        measure::Measure(history, Span::Whole(), calibration::kDefaultChannels);
    const Measurement fromRows = FromEntries(entries);
    if (capacity >= static_cast<std::size_t>(s.reports)) {
        EXPECT_EQ(fromHistory.levels, fromRows.levels);
        EXPECT_EQ(fromHistory.flags, fromRows.flags);
        EXPECT_EQ(fromHistory.reports, fromRows.reports);
    }
    return fromHistory;
}

TEST(MeasureFrequency, SteadyWavesReadTheirFrequencyWithOrWithoutAnOffset) {
    struct Case {
        Waveform wave;
        int reports;  // at 1000 a second
    };
    const Case cases[] = {
        {{WaveKind::Sine, 0.1}, 2000},       // 20 periods of 100 reports
        {{WaveKind::Sine, 0.0123}, 1000},    // 81 periods, not a whole number of reports each
        {{WaveKind::Sine, 1.0}, 12000},      // 12 slow periods
        {{WaveKind::Sine, 0.004}, 1000},     // 4 reports a period
        {{WaveKind::Square, 0.1}, 1500},     // 15 periods; the edges timed to half a report
        {{WaveKind::Square, 0.2501}, 3000},  // 12 periods
        {{WaveKind::Square, 0.0123}, 10000}, {{WaveKind::Triangle, 0.5}, 6000},
    };
    const struct {
        double scale;
        int offset;
    } offsets[] = {{1.0, 0}, {0.25, 150}, {0.25, 10}, {0.5, 60}};
    for (const Case& c : cases) {
        const double hertz = 1.0 / c.wave.periodSeconds;
        for (const auto& [scale, offset] : offsets) {
            const Measurement m = Both({{c.wave, scale, offset}, c.reports});
            const auto& f = m.channels[0];
            SCOPED_TRACE(board::DescribeWaveform(c.wave) + " x" + std::to_string(scale) + " + " +
                         std::to_string(offset));
            ASSERT_TRUE(f.hertz);
            EXPECT_NEAR(*f.hertz, hertz, hertz * 1e-3);
            ASSERT_TRUE(f.dutyPercent);
            // Half the wave above its mean, to a report at each edge of a period.
            const double reportsPerPeriod = c.wave.periodSeconds * 1000;
            EXPECT_NEAR(*f.dutyPercent, 50.0, 100.0 / reportsPerPeriod + 0.5);
            EXPECT_FALSE(m.channels[1].hertz) << "a channel at 0 all along";
        }
    }
}

TEST(MeasureFrequency, FlatNoisyAndAperiodicLevelsHaveNone) {
    const struct {
        Stream stream;
        bool crosses;  // whether the trace leaves the band at all
    } cases[] = {
        {{{{WaveKind::Constant, 1, 0}}, 5000}, false},
        {{{{WaveKind::Constant, 1, 128}}, 5000}, false},
        {{{{WaveKind::Constant, 1, 255}}, 5000}, false},
        {{{{WaveKind::Constant, 1, 100}, 1.0, 0, 1}, 20000}, false},  // ±1 count
        {{{{WaveKind::Constant, 1, 128}, 1.0, 0, 2}, 20000}, false},  // ±2 counts
        {{{{WaveKind::Constant, 1, 2}, 1.0, 0, 2}, 20000}, false},    // ±2, clipped at 0
        {{{{WaveKind::Sine, 1.0}, 1.0, 100, 0}, 800}, true},          // less than one period
        {{{{WaveKind::Noise}}, 20000}, true},                         // full-scale: aperiodic
    };
    for (const auto& [s, crosses] : cases) {
        const Measurement m = Both(s);
        SCOPED_TRACE(board::DescribeWaveform(s.trace.wave) + " noise " +
                     std::to_string(s.trace.noise));
        EXPECT_FALSE(m.channels[0].hertz) << *m.channels[0].hertz << " Hz";
        EXPECT_FALSE(m.channels[0].dutyPercent);
        if (!crosses) {
            EXPECT_EQ(m.levels[0].periods, 0u) << "noise crossed the band";
        }
    }
}

TEST(MeasureFrequency, AMarkBreaksTheCrossingsSoAGapIsNoPeriod) {
    // 10 Hz with a pause of 537 ms in the middle, after each kind of mark: timed across the
    // pause, 31 periods would take 3.137 s (9.88 Hz).
    for (const Entry::Kind kind :
         {Entry::Kind::Unplugged, Entry::Kind::Plugged, Entry::Kind::Dropped, Entry::Kind::Silence,
          Entry::Kind::Unread, Entry::Kind::Jump}) {
        const Stream s{{{WaveKind::Sine, 0.1}}, 3200, 1000, kind, 1650, 537000};
        const Measurement m = Both(s);
        ASSERT_TRUE(m.channels[0].hertz) << static_cast<int>(kind);
        EXPECT_NEAR(*m.channels[0].hertz, 10.0, 0.01) << static_cast<int>(kind);
        EXPECT_TRUE(m.flags.Any());
    }
}

TEST(MeasureFrequency, AWrappedRingReadsAsTheRows) {
    // 5000 reports kept of 13001: the span runs across the ring's end.
    const Stream s{{{WaveKind::Sine, 0.0371}}, 13001};
    const std::vector<Entry> entries = Entries(s);
    history::ReportHistory history(5000);
    Fill(history, entries);
    const Measurement m = measure::Measure(history, Span::Whole(), calibration::kDefaultChannels);
    const Measurement rows = FromEntries(std::vector<Entry>(entries.end() - 5000, entries.end()));
    EXPECT_EQ(m.levels, rows.levels);
    ASSERT_TRUE(m.channels[0].hertz);
    EXPECT_NEAR(*m.channels[0].hertz, 1 / 0.0371, 1e-3 / 0.0371);
}

TEST(MeasureFigures, TheMomentsThroughTheCalibration) {
    const std::vector<int> levels = {0, 10, 20, 255, 128, 128, 7, 99, 3, 200};
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        Entry e;
        e.micros = static_cast<std::int64_t>(i) * 1000;
        e.levels[2] = static_cast<std::uint8_t>(levels[i]);
        entries.push_back(e);
    }
    double sum = 0, squares = 0;
    for (int l : levels) {
        sum += l;
        squares += l * l;
    }
    const double n = static_cast<double>(levels.size());
    const double mean = sum / n;
    const double sigma = std::sqrt(squares / n - mean * mean);
    struct Case {
        calibration::Channel channel;
    };
    const Case cases[] = {{{5.0 / 255.0, 0.0, "V"}}, {{0.5, -10.0, "mA"}}, {{-2.0, 100.0, "°C"}}};
    for (const Case& c : cases) {
        calibration::Channels channels = calibration::kDefaultChannels;
        channels[2] = c.channel;
        history::ReportHistory history;
        Fill(history, entries);
        for (const Measurement& m :
             {measure::Measure(history, Span::Whole(), channels), FromEntries(entries, channels)}) {
            const auto& f = m.channels[2];
            const double g = c.channel.gain, o = c.channel.offset;
            SCOPED_TRACE(c.channel.unit);
            EXPECT_EQ(m.reports, 10u);
            EXPECT_DOUBLE_EQ(f.last, g * 200 + o);
            EXPECT_DOUBLE_EQ(f.minimum, std::min(o, g * 255 + o));
            EXPECT_DOUBLE_EQ(f.maximum, std::max(o, g * 255 + o));
            EXPECT_DOUBLE_EQ(f.peakToPeak, std::abs(g) * 255);
            EXPECT_NEAR(f.mean, g * mean + o, 1e-12 * std::abs(o) + 1e-12);
            EXPECT_NEAR(f.acRms, std::abs(g) * sigma, 1e-9);
            double valueSquares = 0;
            for (int l : levels) valueSquares += (g * l + o) * (g * l + o);
            EXPECT_NEAR(f.rms, std::sqrt(valueSquares / n), 1e-9);
            EXPECT_DOUBLE_EQ(f.countSize, std::abs(g));
            EXPECT_EQ(f.unit, c.channel.unit);
            EXPECT_EQ(m.levels[0].sigma, 0.0) << "a flat channel's σ is exactly 0";
        }
    }
}

TEST(MeasureFigures, ANegativeGainTurnsTheDutyCycle) {
    // A square high a quarter of each period.
    std::vector<Entry> entries;
    for (int i = 0; i < 4000; ++i) {
        Entry e;
        e.micros = i * 1000;
        e.levels[0] = (i % 100) < 25 ? 200 : 20;
        entries.push_back(e);
    }
    calibration::Channels channels = calibration::kDefaultChannels;
    channels[0] = {-1.0, 0.0, "V"};
    const Measurement m = FromEntries(entries, channels);
    ASSERT_TRUE(m.levels[0].dutyPercent && m.channels[0].dutyPercent);
    // Timed where the edges meet the mean (65), a quarter and three quarters into their steps:
    // to a report of a period of 100.
    EXPECT_NEAR(*m.levels[0].dutyPercent, 25.0, 1.0);
    EXPECT_DOUBLE_EQ(*m.channels[0].dutyPercent, 100.0 - *m.levels[0].dutyPercent);
    EXPECT_NEAR(*m.channels[0].hertz, 10.0, 1e-9);
}

TEST(MeasureSpan, EachSpanTakesItsReportsAndItsFlags) {
    // 10 s at 1000 a second from t = 1 s; marks before reports 3000 (Dropped, 3 reports),
    // 6000 (Unplugged) and after the last one (Silence).
    history::ReportHistory history;
    for (int i = 0; i < 10000; ++i) {
        if (i == 3000) history.AddMark(Entry::Kind::Dropped, 0, 3);
        if (i == 6000) history.AddMark(Entry::Kind::Unplugged, 0);
        Levels levels{};
        levels[0] = static_cast<std::uint8_t>(i % 256);
        history.AddReport(1'000'000 + i * 1000, levels);
    }
    history.AddMark(Entry::Kind::Silence, 0);
    const std::int64_t now = 1'000'000 + 9999 * 1000 + 500;
    struct Case {
        Span span;
        std::uint64_t from, to;
        measure::SpanFlags flags;
        const char* label;
    };
    const measure::SpanFlags none{};
    const measure::SpanFlags missing{false, true, 3, false, false};
    const measure::SpanFlags unplugged{true, false, 0, false, false};
    const measure::SpanFlags lossNow{false, false, 0, true, false};
    const Case cases[] = {
        {Span::Whole(), 0, 10000, {true, true, 3, true, false}, "the whole history"},
        {Span::LastSeconds(1), 9000, 10000, lossNow, "the last 1 s"},
        {Span::LastSeconds(150), 0, 10000, {true, true, 3, true, false}, "the last 2 min 30 s"},
        {Span::Between(2000, 3000), 2000, 3000, none, "reports 2000 to 2999"},
        {Span::Between(3000, 4000), 3000, 4000, none, "reports 3000 to 3999"},  // before its first
        {Span::Between(2999, 3001), 2999, 3001, missing, "reports 2999 to 3000"},
        {Span::Between(5000, 99999),
         5000,
         10000,
         {true, false, 0, true, false},
         "reports 5000 to 99998"},
        {Span::BetweenTimes(6'500'000, 7'000'000), 5500, 6001, unplugged, "6.500 s to 7.000 s"},
        {Span::BetweenTimes(0, 999'999), 0, 0, none, "0.000 s to 1.000 s"},
        {Span::Between(7000, 7000), 7000, 7000, none, "reports 7000 to 7000"},
    };
    // The same reports as a recording on disk answers them (through the source's interface).
    history_testing::FakeFileSource file(history);
    file.Sharpen();
    for (const Case& c : cases) {
        const Measurement m = measure::Measure(history, c.span, calibration::kDefaultChannels, now);
        SCOPED_TRACE(c.label);
        const Measurement ofFile = measure::Measure(static_cast<const history::ReportSource&>(file),
                                                    c.span, calibration::kDefaultChannels, now);
        EXPECT_EQ(ofFile.from, m.from);
        EXPECT_EQ(ofFile.to, m.to);
        EXPECT_EQ(ofFile.flags, m.flags);
        EXPECT_EQ(ofFile.levels, m.levels);
        EXPECT_EQ(ofFile.firstMicros, m.firstMicros);
        EXPECT_EQ(ofFile.lastMicros, m.lastMicros);
        EXPECT_EQ(measure::Describe(c.span), c.label);
        EXPECT_EQ(m.from, c.from);
        EXPECT_EQ(m.to, c.to);
        EXPECT_EQ(m.reports, c.to - c.from);
        EXPECT_EQ(m.flags, c.flags);
        if (c.to > c.from) {
            EXPECT_EQ(m.firstMicros, 1'000'000 + static_cast<std::int64_t>(c.from) * 1000);
            EXPECT_EQ(m.lastMicros, 1'000'000 + static_cast<std::int64_t>(c.to - 1) * 1000);
            EXPECT_EQ(m.levels[0].last, (c.to - 1) % 256);
        } else {
            EXPECT_TRUE(m.Empty());
        }
    }
    EXPECT_TRUE(
        measure::Measure(history::ReportHistory(16), Span::Whole(), calibration::kDefaultChannels)
            .Empty());
}

TEST(MeasureSpan, ALiveSpanWithNoReportsSinceAnUnplugSaysSo) {
    // 3 s of reports from t = 0, the board unplugged at 3.5 s, now 20 s: the last 10 s hold
    // no report but the unplug lies in them unless it was before them.
    history::ReportHistory history;
    for (int i = 0; i < 3000; ++i) history.AddReport(i * 1000, Levels{});
    history.AddMark(Entry::Kind::Unplugged, 3'500'000);
    const struct {
        double seconds;
        std::int64_t now;
        bool unplugged;
    } cases[] = {
        {10, 13'200'000, true},
        {10, 20'000'000, false},  // 10 s to 20 s: the unplug came before them
        {1, 4'000'000, true},
        {10, 12'000'000, true},  // reports in it, and the unplug after them
        {600, 20'000'000, true},
    };
    for (const auto& c : cases) {
        const Measurement m = measure::Measure(history, Span::LastSeconds(c.seconds),
                                               calibration::kDefaultChannels, c.now);
        SCOPED_TRACE(std::to_string(c.seconds) + " s before " + std::to_string(c.now));
        EXPECT_EQ(m.flags.unplugged, c.unplugged);
    }
}

TEST(MeasureSpan, TheFlagsSayWhatHappened) {
    const struct {
        measure::SpanFlags flags;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{true, false, 0, false, false}, "unplugged"},
        {{false, true, 1, false, false}, "1 report missing"},
        {{true, true, 12, true, true}, "unplugged; 12 reports missing; possible loss; jump"},
    };
    for (const auto& c : cases) EXPECT_EQ(measure::Describe(c.flags), c.text);
}

TEST(MeasureCsv, AHeaderAndOneRowAChannelWithTheirUnits) {
    std::vector<Entry> entries;
    for (int i = 0; i < 2000; ++i) {
        Entry e;
        e.micros = 500000 + i * 1000;
        e.levels[0] = (i % 100) < 50 ? 255 : 0;
        e.levels[1] = 51;
        entries.push_back(e);
        if (i == 1000) {
            Entry mark;
            mark.kind = Entry::Kind::Dropped;
            mark.count = 2;
            entries.push_back(mark);
        }
    }
    calibration::Channels channels = calibration::kDefaultChannels;
    channels[1] = {1.0, -0.5, "a,b"};
    const std::string csv = measure::CsvText(FromEntries(entries, channels));
    const std::string expected =
        "channel,last,minimum,maximum,mean,rms,ac_rms,peak_to_peak,unit,count_size,frequency,"
        "frequency_unit,duty_cycle,duty_unit,reports,first_s,last_s,flags\n"
        "A,0.000,0.000,5.000,2.5000,3.5355,2.5000,5.000,V,0.0196078431372549,10,Hz,50.0,%,2000,"
        "0.500000,2.499000,2 reports missing\n"
        "B,50.5,50.5,50.5,50.50,50.50,0.00,0.0,\"a,b\",1,none,Hz,none,%,2000,0.500000,"
        "2.499000,2 reports missing\n";
    EXPECT_EQ(csv.substr(0, expected.size()), expected);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 9);
    EXPECT_EQ(measure::CsvField("say \"x\""), "\"say \"\"x\"\"\"");
    // Nothing measured: the figures empty, the count 0.
    EXPECT_EQ(measure::CsvRow(Measurement{}, 7), "H,,,,,,,,,,,,,,0,,,");
}

}  // namespace
