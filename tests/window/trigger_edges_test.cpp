// SPDX-License-Identifier: GPL-3.0-or-later
// One rule for the edge in the window and in `pelidron --events`: the trigger set in the panel
// (in the source's unit) while the window records a sine, then the crossings the window counted
// (its recording's trigger lines), the ones its history search finds with the same settings and
// the ones the built `pelidron --events` lists from that recording, compared, for a channel
// whose gain is negative and one whose gain is positive.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "display/MainForm.h"
#include "recording/record_file.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "tests/recording/recording_files.h"
#include "window/lookback.h"
#include "window/recording_actions.h"
#include "window/trigger_actions.h"
#include "window/trigger_panel.h"
#include "window/window_host.h"

namespace window {
namespace {

// "12.345678 rising": a crossing's time in the file and its edge, as `--events` writes it.
struct Crossing {
    std::int64_t micros = 0;
    std::string edge;
};

std::string Show(const std::vector<Crossing>& crossings) {
    std::string text;
    for (const Crossing& c : crossings) {
        text += std::to_string(c.micros) + " " + c.edge + "\n";
    }
    return text;
}

std::vector<Crossing> ParseListing(const std::string& text) {
    std::vector<Crossing> out;
    for (const std::string& line : recording::testing::Lines(text)) {
        double seconds = 0;
        char edge[16] = {};
        if (std::sscanf(line.c_str(), "%lf %15s", &seconds, edge) == 2) {
            out.push_back({std::llround(seconds * 1e6), edge});
        }
    }
    return out;
}

// The recording's "# 1.234567 trigger on A rising through 153.000" lines.
std::vector<Crossing> TriggerLines(const std::string& text) {
    std::vector<Crossing> out;
    for (const std::string& line : recording::testing::Lines(text)) {
        double seconds = 0;
        char edge[16] = {};
        if (std::sscanf(line.c_str(), "# %lf trigger on A %15s through", &seconds, edge) == 2) {
            out.push_back({std::llround(seconds * 1e6), edge});
        }
    }
    return out;
}

// The same crossings within a microsecond (the file's times and the history's are rounded
// apart) and with the same edges.
bool Same(const std::vector<Crossing>& a, const std::vector<Crossing>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::abs(a[i].micros - b[i].micros) > 1 || a[i].edge != b[i].edge) return false;
    }
    return true;
}

struct EdgeCase {
    const char* name;
    double gain;    // V per count of channel A
    double offset;  // V
    int edge;       // the panel's: 0 rising, 1 falling, 2 either
    double volts;   // the level typed in the panel
    const char* argument;
};

TEST(TriggerEdges, TheWindowAndEventsCountTheSameCrossingsOfTheValue) {
    const EdgeCase cases[] = {
        // An inverted input: 5 V at 0 counts, 0 V at 255; 2 V is 153 counts.
        {"negative gain, rising", -5.0 / 255, 5, 0, 2.0, "A,rising,2"},
        {"negative gain, falling", -5.0 / 255, 5, 1, 2.0, "A,falling,2"},
        {"negative gain, either", -5.0 / 255, 5, 2, 2.0, "A,either,2"},
        {"positive gain, rising", 5.0 / 255, 0, 0, 3.0, "A,rising,3"},
        {"positive gain, falling", 5.0 / 255, 0, 1, 3.0, "A,falling,3"},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A window of its own for each case: the HID hook has one window.
        hid::testing::FakeHidLibrary library;
        hid::testing::BoundLibrary bound{library};
        MainForm form{library};
        WindowHost host{form};
        RecordingActions recording{host};
        Lookback lookback{host};
        TriggerActions triggers{host, lookback, &recording.Recorder(), nullptr};
        form.show();
        form.findChild<QSlider*>(QStringLiteral("Slider1"))->setValue(1);
        form.Timer2Timer();
        calibration::Channels channels = calibration::kDefaultChannels;
        channels[0].gain = c.gain;
        channels[0].offset = c.offset;
        host.SetChannels(channels);

        recording::testing::ScratchFolder folder;
        const std::string path = folder.File("sine.csv");
        const recording::OpenedFile file = recording::OpenRecordFile(path, false);
        ASSERT_GE(file.fd, 0);
        ASSERT_TRUE(recording.StartRecording(file.fd, QString::fromStdString(path)));

        // As a user sets it: the panel's fields, the level in volts.
        TriggerPanel& panel = triggers.Panel();
        panel.findChild<QComboBox*>(QStringLiteral("TriggerEdge"))->setCurrentIndex(c.edge);
        panel.findChild<QComboBox*>(QStringLiteral("TriggerMode"))->setCurrentIndex(1);  // Normal
        panel.findChild<QDoubleSpinBox*>(QStringLiteral("TriggerLevel"))->setValue(c.volts);
        panel.findChild<QCheckBox*>(QStringLiteral("TriggerOn"))->click();
        ASSERT_TRUE(triggers.Sweep().On());

        // Six periods of 40 reports a millisecond apart from 27 to 228 counts.
        // From now on: a recording keeps no report that came before its start.
        const auto base = std::chrono::steady_clock::now();
        for (int i = 0; i < 240; ++i) {
            const auto level =
                static_cast<std::uint8_t>(std::lround(127.5 + 100 * std::sin(2 * M_PI * i / 40.0)));
            library.reads.push_back(
                std::array<std::uint8_t, 9>{0, level, 40, 40, 40, 40, 40, 40, 40});
            library.arrivals.push_back(base + std::chrono::milliseconds(i));
            form.OnRead(1);
            form.Timer1Timer();
        }
        recording.StopRecording();
        recording.Recorder().Finish();
        const std::string text = recording::testing::ReadAll(path);
        const std::vector<Crossing> counted = TriggerLines(text);

        // The history's search, with the sweep's settings, in the file's times: the history's
        // time of the recording's first row is its first report's arrival.
        std::vector<Crossing> found;
        const history::ReportHistory& history = lookback.History();
        ASSERT_FALSE(history.Empty());
        const std::vector<std::string> rows = recording::testing::Rows(text);
        ASSERT_FALSE(rows.empty());
        const std::int64_t shift =
            history.At(history.Begin()).micros - std::llround(std::stod(rows.front()) * 1e6);
        std::int64_t from = std::numeric_limits<std::int64_t>::min();
        while (const auto event =
                   trigger::NextInHistory(history, triggers.Sweep().Settings(), from)) {
            found.push_back({event->micros - shift, event->rising ? "rising" : "falling"});
            from = event->micros;
        }

        const std::string out = folder.File("events.txt");
        const std::string command = std::string(PELIDRON_PROGRAM) + " --events " + path +
                                    " --trigger " + c.argument + " >" + out + " 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << command << "\n"
            << recording::testing::ReadAll(out);
        const std::vector<Crossing> listed = ParseListing(recording::testing::ReadAll(out));

        // A crossing each period (two with either), the first where the sine first arms.
        EXPECT_GE(listed.size(), c.edge == 2 ? 10u : 5u) << Show(listed);
        EXPECT_TRUE(Same(counted, listed)) << "the window counted\n"
                                           << Show(counted) << "--events listed\n"
                                           << Show(listed);
        EXPECT_TRUE(Same(found, listed)) << "the history's search found\n"
                                         << Show(found) << "--events listed\n"
                                         << Show(listed);
    }
}

}  // namespace
}  // namespace window
