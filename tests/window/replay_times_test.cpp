// SPDX-License-Identifier: GPL-3.0-or-later
// A replay keeps the file's clock in the window, whatever its speed: the look back after a
// replay at x16 spans the file's length and reads the file's differences and times of day; a
// seek and a pause while a recording of the replay runs give a jump mark (read as one, in the
// recording and in the history) and no possible loss.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "display/MainForm.h"
#include "recording/record_file.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "tests/replay/replay_files.h"
#include "window/lookback.h"
#include "window/recording_actions.h"
#include "window/replay_window.h"
#include "window/window_host.h"

namespace window {
namespace {

using namespace replay;
using recording::Line;
using recording::Position;
using recording::RecordingFile;
using recording::RecordingReader;

constexpr int kWait = 10000;  // ms; what the library's threads and the replay may take at most

#define EXPECT_SOON(condition) \
    EXPECT_TRUE(QTest::qWaitFor([&] { return (condition); }, kWait)) << #condition

// Rows 10 ms apart from 0.5 s on for `seconds`; channel A counts them (mod 256), C is 128 but
// 255 in the rows at `spikes` (microseconds of the file).
std::string Rows(double seconds, const std::vector<std::int64_t>& spikes = {}) {
    std::string body = "# 0.100000 board plugged in\n";
    const int rows = static_cast<int>(seconds * 100);
    for (int i = 0; i < rows; ++i) {
        const std::int64_t t = 500000 + std::int64_t{i} * 10000;
        const bool spike = std::find(spikes.begin(), spikes.end(), t) != spikes.end();
        char row[96];
        std::snprintf(row, sizeof row, "%lld.%06lld,%d,7,%d,7,7,7,7,7\n",
                      static_cast<long long>(t / 1000000), static_cast<long long>(t % 1000000),
                      i % 256, spike ? 255 : 128);
        body += row;
    }
    return replay::testing::kHead + body;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ReplayTimesTest : public ::testing::Test {
  protected:
    ReplayTimesTest() {
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    QString Write(const std::string& name, const std::string& text) {
        return QString::fromStdString(scratch_.Write(name, text));
    }
    ReplayStatus Status() { return window.Session()->Engine().Status(); }
    std::int64_t Position() { return Status().PositionAt(std::chrono::steady_clock::now()); }
    // The history's time of the report whose C is 255, the `n`th such.
    std::int64_t SpikeMicros(int n) {
        const history::ReportHistory& history = look.History();
        for (std::uint64_t seq = history.Begin(); seq < history.End(); ++seq) {
            if (history.At(seq).levels[2] == 255 && n-- == 0) return history.At(seq).micros;
        }
        ADD_FAILURE() << "no spike";
        return 0;
    }

    replay::testing::ScratchFiles scratch_{"replay-times"};
    const std::filesystem::path& folder_ = scratch_.Folder();
    hid::testing::FakeHidLibrary boards;
    hid::LibrarySwitch library{&boards};
    hid::testing::BoundLibrary bound{library};
    MainForm form{library};
    window::WindowHost host{form};
    window::RecordingActions recording{host};
    window::Lookback look{host};
    window::ReplayWindow window{host, library, boards};
};

TEST_F(ReplayTimesTest, AfterAReplayAtX16TheLookBackSpansAndReadsTheFileTimes) {
    // 16 s of file, a second of replay; spikes 7.300 s apart. Recorded from the window's
    // recording (Ctrl+R) as it plays.
    ASSERT_EQ(
        window.Replay(Write("spikes.csv", Rows(16, {3000000, 10300000})), {.speedExponent = 4}),
        QString());
    const std::string recorded = (folder_ / "B.csv").string();
    const recording::OpenedFile file = recording::OpenRecordFile(recorded, false);
    ASSERT_GE(file.fd, 0);
    ASSERT_TRUE(recording.StartRecording(file.fd, QString::fromStdString(recorded)));
    EXPECT_SOON(Status().ended && look.History().End() == 1600);
    QTest::qWait(200);  // the unplug reaches the window
    recording.StopRecording();
    recording.Recorder().Finish();
    {
        // Its rows are the file's at the file's times: 10 ms apart, A counting them from 0.5 s.
        RecordingFile back = RecordingFile::Open(recorded);
        ASSERT_TRUE(back.Ok()) << back.Error();
        RecordingReader reader(back);
        Line line;
        std::vector<std::int64_t> times;
        while (reader.Next(line)) {
            if (line.kind != Line::Kind::Row) continue;
            EXPECT_EQ(line.levels[0], (line.micros - 500000) / 10000 % 256) << line.micros;
            times.push_back(line.micros);
        }
        ASSERT_GT(times.size(), 1500u);  // those queued before the start are not its
        EXPECT_EQ(times.back(), 16490000);
        for (std::size_t i = 1; i < times.size(); ++i) {
            EXPECT_EQ(times[i] - times[i - 1], 10000) << "row " << i;
        }
    }
    host.ToggleHold();
    lookback::HeldView& view = look.View();
    // The frozen sweep drew the replay's second within the sweep's 5 s: its span is the file's
    // from its first sample (a tick or two into the replay) to the end, not 5 s.
    EXPECT_GT(view.Span().spanMicros, 15'000'000);
    EXPECT_LE(view.Span().spanMicros, 15'990'000);

    // All of it: from the first row (0.5 s) to the last (16.49 s), as the file has it.
    view.ZoomBy(1000, 250);
    EXPECT_TRUE(view.Place().endsWith(QStringLiteral(", 15.99 s across")))
        << view.Place().toStdString();

    // The spikes' distance in the history is the file's.
    const std::int64_t first = SpikeMicros(0);
    EXPECT_EQ(SpikeMicros(1) - first, 7300000);

    // 20 ms a column, column 0 ending at the first spike: the second ends column 365.
    view.ShowSpan({first - 20000 + 1 + 10000000, 10000000});
    view.FixCursorAt(lookback::ColumnX(1, 0));
    view.HoverAt(QPoint(lookback::ColumnX(1, 365), 400));
    const QStringList lines = view.ReadOut();
    ASSERT_EQ(lines.size(), 10);
    // The time of day is the recording's: its start (07:01:02.345) and the row's 10.3 s.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("  07:01:12.645"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Δt 7.300 s"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("C 255"))) << lines[4].toStdString();
    EXPECT_TRUE(lines[4].contains(QStringLiteral("Δ +0"))) << "both on a spike";

    // Saved, the view keeps the file's times and says whose they are.
    const std::string saved = (folder_ / "view.csv").string();
    ASSERT_EQ(view.SaveViewTo(QString::fromStdString(saved)), QString());
    ASSERT_EQ(view.FinishSaving(), QString());
    const std::string text = ReadText(saved);
    EXPECT_EQ(text.find("# board: USB"), std::string::npos);
    EXPECT_NE(text.find("# replay of: spikes.csv\n# started: 2026-12-22T07:01:02.345+01:00\n"),
              std::string::npos)
        << text.substr(0, 400);
    EXPECT_NE(text.find("\n3.000000,250,7,255,"), std::string::npos);
    EXPECT_NE(text.find("\n10.300000,212,7,255,"), std::string::npos);
    host.ToggleHold();
}

TEST_F(ReplayTimesTest, ASeekWhileRecordedIsAJumpAndAPauseIsNoLoss) {
    const std::string recorded = (folder_ / "B.csv").string();
    ASSERT_EQ(window.Replay(Write("run.csv", Rows(3))), QString());
    const recording::OpenedFile file = recording::OpenRecordFile(recorded, false);
    ASSERT_GE(file.fd, 0);
    ASSERT_TRUE(recording.StartRecording(file.fd, QString::fromStdString(recorded)));

    EXPECT_SOON(Position() > 1000000);
    // Held (the replay paused) for 1.2 s: 120 of the file's intervals, but its clock stopped.
    host.ToggleHold();
    QTest::qWait(1200);
    host.ToggleHold();
    EXPECT_SOON(Position() > 1500000);
    QTest::keyClick(&form, Qt::Key_0);  // back to the first row
    EXPECT_SOON(Status().ended);
    QTest::qWait(200);  // the last reports and the unplug reach the window
    recording.StopRecording();
    recording.Recorder().Finish();  // written and closed

    const std::string text = ReadText(recorded);
    EXPECT_EQ(text.find("possible loss"), std::string::npos) << text;
    EXPECT_NE(text.find("# replay of: run.csv\n"), std::string::npos) << text.substr(0, 300);

    // Read back: one jump from past 1.5 s to the first row, the rows going on from there
    // (none bad), and every row after the jump is the file's again from its start.
    RecordingFile back = RecordingFile::Open(recorded);
    ASSERT_TRUE(back.Ok()) << back.Error();
    RecordingReader reader(back);
    Line line;
    int jumps = 0;
    int bad = 0;
    std::vector<std::int64_t> afterJump;
    while (reader.Next(line)) {
        if (line.kind == Line::Kind::Bad) ++bad;
        if (line.kind == Line::Kind::Jump) {
            ++jumps;
            EXPECT_GT(line.micros, 1500000);
            EXPECT_EQ(line.to, 500000);
        }
        if (line.kind == Line::Kind::Row && jumps == 1) afterJump.push_back(line.micros);
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(jumps, 1);
    ASSERT_EQ(afterJump.size(), 300u);
    for (std::size_t i = 0; i < afterJump.size(); ++i) {
        EXPECT_EQ(afterJump[i], 500000 + static_cast<std::int64_t>(i) * 10000) << i;
    }

    // The history has it as a jump, a break in the look back, not as a loss.
    int historyJumps = 0;
    int losses = 0;
    const history::ReportHistory& history = look.History();
    history.ForEachMark(history.Begin(), history.End(), [&](const history::Mark& mark) {
        if (mark.kind == history::MarkKind::Jump) {
            ++historyJumps;
            EXPECT_EQ(mark.to, 500000);
        }
        if (mark.kind == history::MarkKind::Silence) ++losses;
    });
    EXPECT_EQ(historyJumps, 1);
    EXPECT_EQ(losses, 0);
}

}  // namespace
}  // namespace window
