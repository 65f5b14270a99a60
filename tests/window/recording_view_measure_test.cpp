// SPDX-License-Identifier: GPL-3.0-or-later
// The "Measurements" window over a recording on view: its figures are those the built
// `pelidron --measure FILE --from S --to S` gives for the view's span, and its spectrum is the
// file's, never the board's history (which holds other waves at the same times).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>

#include "display/MainForm.h"
#include "display/sample_clock.h"
#include "lookback/held_view.h"
#include "recording/csv_format.h"
#include "recording/recorder.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "tests/recording/recording_files.h"
#include "window/lookback.h"
#include "window/measurements_actions.h"
#include "window/measurements_window.h"
#include "window/periodogram_pane.h"
#include "window/recording_view.h"
#include "window/window_host.h"

namespace {

using Kind = recording::Entry::Kind;
using lookback::ViewSpan;
using Window = window::MeasurementsWindow;

// A at 128 + 100 sin(2π f t), B a 10 Hz square wave of 30 % duty, C a ramp of the row's number
// (so that a report more or less at an end moves the minimum, maximum and mean), the rest flat.
acquisition::Levels LevelsAt(std::int64_t micros, double sineHertz) {
    const double t = static_cast<double>(micros) / 1e6;
    acquisition::Levels levels{};
    levels[0] = static_cast<std::uint8_t>(
        std::lround(128 + 100 * std::sin(2 * std::numbers::pi * sineHertz * t)));
    levels[1] = (micros % 100'000) < 30'000 ? 200 : 20;
    levels[2] = static_cast<std::uint8_t>((micros / 1000) % 251);
    for (int k = 3; k < 8; ++k) levels[k] = static_cast<std::uint8_t>(20 * k);
    return levels;
}

// 20 s at 1000 rows a second from 0 s, unplugged from 8 s to 9 s.
std::string Recording(double sineHertz) {
    std::string out = recording::FormatHeader(
        recording::HeaderStartedAt(QDateTime(QDate(2026, 12, 22), QTime(7, 1, 2), Qt::UTC)));
    for (std::int64_t t = 0; t < 20'000'000; t += 1000) {
        if (t == 8'000'000) {
            recording::Entry e;
            e.kind = Kind::Unplugged;
            e.micros = t;
            recording::AppendEntry(out, e);
            e.kind = Kind::Plugged;
            e.micros = t + 1'000'000;
            recording::AppendEntry(out, e);
            t += 1'000'000;
        }
        recording::AppendRow(out, t, LevelsAt(t, sineHertz));
    }
    return out;
}

// A line of CSV split at its commas, a quoted field taken whole.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
            out.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// The header line and the eight channels' rows of a measurement's CSV, by channel and column.
std::map<std::string, std::map<std::string, std::string>> Table(const std::string& text) {
    std::map<std::string, std::map<std::string, std::string>> table;
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line)) return table;
    const std::vector<std::string> head = Fields(line);
    while (std::getline(lines, line)) {
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() < head.size() || fields[0].size() != 1) continue;
        for (std::size_t i = 0; i < head.size(); ++i) table[fields[0]][head[i]] = fields[i];
    }
    return table;
}

std::string Seconds(std::int64_t micros) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(micros) / 1e6);
    return text;
}

std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

class RecordingViewMeasureTest : public testing::Test {
  protected:
    RecordingViewMeasureTest() {
        form.findChild<SampleClock*>(QStringLiteral("Timer1"))->stop();
        form.findChild<QTimer*>(QStringLiteral("Timer2"))->stop();
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        viewer.follow = false;
        // The board's history at the file's very times, with other waves: a window that
        // measured it would show its figures.
        for (std::int64_t t = 0; t < 20'000'000; t += 1000)
            look.History().AddReport(t + 500, LevelsAt(t * 3, 50.0));
    }
    Window& OpenWindow() {
        measurements.Open();
        Window* w = measurements.Window();
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return *w;
    }
    QString Open(const std::string& file) {
        const QString error = viewer.Open(file);
        if (error.isEmpty()) viewer.WaitForScan();
        return error;
    }
    lookback::HeldView& view() { return look.View(); }

    hid::testing::FakeHidLibrary library;
    hid::testing::BoundLibrary bound{library};
    MainForm form{library};
    window::WindowHost host{form};
    window::Lookback look{host};
    window::RecordingView viewer{host, look};
    window::MeasurementsActions measurements{host, look};
    recording::testing::ScratchFolder folder;
    std::string path = folder.File("night.csv");
};

TEST_F(RecordingViewMeasureTest, TheHeldViewOverAFileMeasuresAsMeasureDoes) {
    std::ofstream(path, std::ios::binary) << Recording(37.0);
    ASSERT_EQ(Open(path), QString());
    Window& w = OpenWindow();
    ASSERT_TRUE(w.Choose(Window::Choice::HeldView));
    struct Case {
        const char* what;
        ViewSpan span;
    };
    const Case cases[] = {
        {"inside a stretch", {6'000'000, 2'000'000}},
        {"across the unplug", {9'500'000, 2'000'000}},
        {"the file's first row", {1'000'000, 1'000'000}},
        {"the file's last row", {20'000'000, 1'000'000}},
    };
    const char* const columns[] = {"minimum",    "maximum", "mean",    "rms",   "frequency",
                                   "duty_cycle", "reports", "first_s", "last_s"};
    for (const Case& c : cases) {
        view().ShowSpan(c.span);
        const ViewSpan shown = view().Span();
        w.Refresh();
        const auto window = Table(w.CsvText().toStdString());
        const auto program = Table(Output(std::string(PELIDRON_PROGRAM) + " --measure '" + path +
                                          "' --from " + Seconds(shown.LeftMicros()) + " --to " +
                                          Seconds(shown.rightMicros) + " 2>/dev/null"));
        ASSERT_EQ(program.size(), 8u) << c.what;
        ASSERT_EQ(window.size(), 8u) << c.what;
        for (const auto& [channel, row] : program) {
            for (const char* column : columns) {
                EXPECT_EQ(window.at(channel).at(column), row.at(column))
                    << c.what << " " << shown << ", channel " << channel << ", " << column;
            }
        }
        // The figures are worth comparing: A's sine and B's square wave are found.
        EXPECT_EQ(program.at("A").at("frequency").substr(0, 3), "37.") << c.what;
        EXPECT_EQ(program.at("B").at("duty_cycle").substr(0, 3), "30.") << c.what;
    }
}

// The spectrum's tab over a file on view: the file's 37 Hz sine, not the history's 150 Hz one.
TEST_F(RecordingViewMeasureTest, TheSpectrumOverAFileIsTheFiles) {
    std::ofstream(path, std::ios::binary) << Recording(37.0);
    ASSERT_EQ(Open(path), QString());
    view().ShowSpan({18'000'000, 8'000'000});
    Window& w = OpenWindow();
    ASSERT_TRUE(w.Choose(Window::Choice::HeldView));
    window::SpectrumPane& pane = w.Spectrum();
    measure::SpectrumOptions options;
    options.points = 4096;
    options.channels = 0b1;
    pane.SetOptions(options);
    QSignalSpy shown(&pane, &window::SpectrumPane::Displayed);
    w.ShowSpectrumTab();
    w.Refresh();
    ASSERT_TRUE(shown.wait(20'000));
    ASSERT_NE(pane.Shown(), nullptr);
    const measure::Spectrum& s = *pane.Shown();
    ASSERT_TRUE(s.Ok()) << s.problem;
    EXPECT_NEAR(s.grid.rateHz, 1000.0, 0.01);
    const double peak = pane.PeakText(0, 0).section(QLatin1Char(' '), 0, 0).toDouble();
    EXPECT_NEAR(peak, 37.0, s.binHertz) << pane.PeakText(0, 0).toStdString();
}

}  // namespace
