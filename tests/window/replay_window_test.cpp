// SPDX-License-Identifier: GPL-3.0-or-later
// Replay in the window on the offscreen platform: a recording played into the real window
// through the real HID library, the notice, hold as pause, the keys, "Open recording…" with a
// file that is not one, and back to the boards. Also writes the picture of the README.
#include "window/replay_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "display/MainForm.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "tests/replay/replay_files.h"
#include "window/recording_actions.h"
#include "window/status_indicator.h"
#include "window/window_host.h"

namespace window {
namespace {

using namespace replay;

using namespace std::chrono_literals;

constexpr int kWait = 5000;  // ms; what the library's threads and the replay may take at most

// Lets the event loop run until the condition holds (at most kWait), then checks it, so that a
// failure shows the values.
#define EXPECT_SOON(condition) \
    EXPECT_TRUE(QTest::qWaitFor([&] { return (condition); }, kWait)) << #condition
#define EXPECT_SOON_EQ(a, b)                                      \
    do {                                                          \
        (void)QTest::qWaitFor([&] { return (a) == (b); }, kWait); \
        EXPECT_EQ(a, b);                                          \
    } while (false)

// `seconds` of rows at `perSecond`, each channel a sine of its own period; channel A counts the
// rows (mod 256) so that a row can be told by its level.
std::string Waves(double seconds, int perSecond, double start = 0.5) {
    std::string body = "# 0.100000 board plugged in\n";
    const int rows = static_cast<int>(seconds * perSecond);
    for (int i = 0; i < rows; ++i) {
        const double t = start + static_cast<double>(i) / perSecond;
        char row[128];
        int n = std::snprintf(row, sizeof row, "%.6f,%d", t, i % 256);
        for (int k = 1; k < 8; ++k) {
            const double level = 127.5 + 120 * std::sin(2 * M_PI * t / (0.4 + 0.3 * k) + k);
            n += std::snprintf(row + n, sizeof row - n, ",%d", static_cast<int>(level));
        }
        body += std::string(row) + "\n";
    }
    return replay::testing::kHead + body;
}

class ReplayWindowTest : public ::testing::Test {
  protected:
    ReplayWindowTest() {
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        window.ShowError = [this](const QString& title, const QString& text) {
            titles << title;
            errors << text;
        };
        window.AskOpenFile = [this](const QString&, const QString&, const QString&) {
            return answer;
        };
    }

    QString Write(const std::string& name, const std::string& text) {
        return QString::fromStdString(scratch_.Write(name, text));
    }

    ReplayStatus Status() { return window.Session()->Engine().Status(); }
    std::int64_t Position() { return Status().PositionAt(std::chrono::steady_clock::now()); }
    const StatusIndicator& Notice() { return *host.Indicator(); }
    void Key(Qt::Key key) { QTest::keyClick(&form, key); }

    replay::testing::ScratchFiles scratch_{"replay-window"};
    const std::filesystem::path& folder_ = scratch_.Folder();
    hid::testing::FakeHidLibrary boards;
    hid::LibrarySwitch library{&boards};
    hid::testing::BoundLibrary bound{library};
    MainForm form{library};
    window::WindowHost host{form};
    window::RecordingActions recording{host};
    window::ReplayWindow window{host, library, boards};
    QStringList errors;
    QStringList titles;  // of the boxes that said them
    QString answer;
};

TEST_F(ReplayWindowTest, UnusedItAddsOnlyTheMenuEntry) {
    EXPECT_EQ(host.Indicator(), nullptr);
    const int level = form.ChannelLevel[1];
    for (Qt::Key key : {Qt::Key_BracketRight, Qt::Key_Period, Qt::Key_L, Qt::Key_0}) Key(key);
    EXPECT_EQ(host.Indicator(), nullptr);
    EXPECT_EQ(form.ChannelLevel[1], level);
    QMenu& menu = host.Menu();
    emit menu.aboutToShow();
    QStringList shown;
    for (QAction* action : menu.actions()) {
        if (action->isVisible() && !action->isSeparator()) shown << action->text();
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("&Open recording…")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Rep&lay")));
}

TEST_F(ReplayWindowTest, AFilePlaysIntoTheWindowWithItsNoticeAndEndsAsAnUnplug) {
    const QString path = Write("run-7.csv", Waves(0.6, 500));
    ASSERT_EQ(window.Replay(path), QString());
    EXPECT_EQ(library.Chosen(), &window.Session()->Library());
    EXPECT_EQ(boards.calls.back(), "Disconnect()");  // the boards are let go
    EXPECT_SOON(Notice().FirstLine() == "REPLAY run-7.csv");
    EXPECT_SOON(Notice().SecondLine().endsWith(" / 0:00.5 x1"));
    // The last row's level, through the hook, OnRead and ChannelLevel.
    EXPECT_SOON_EQ(int(form.ChannelLevel[1]), 299 % 256);
    // The end is the file's, not a board's: END, and a tooltip about the file.
    EXPECT_SOON_EQ(Notice().FirstLine(), QStringLiteral("END run-7.csv"));
    EXPECT_EQ(Notice().SecondLine(), QStringLiteral("0:00.5 / 0:00.5"));
    EXPECT_EQ(Notice().ThirdLine(), QString());
    EXPECT_TRUE(Notice().toolTip().contains(QStringLiteral("Replaying ") + path +
                                            ": reached its end after 0:00.5"))
        << Notice().toolTip().toStdString();
    for (const char* board : {"NO BOARD", "plugged in", "virtual board"}) {
        EXPECT_FALSE(Notice().FirstLine().contains(board) || Notice().toolTip().contains(board))
            << board << ": " << Notice().toolTip().toStdString();
    }
    EXPECT_EQ(library.GetHandle(acquisition::DeviceVendorID, acquisition::DeviceProductID),
              0u);  // gone at the end
}

TEST_F(ReplayWindowTest, SpacePausesAndTheKeysStepSpeedAndSeek) {
    ASSERT_EQ(window.Replay(Write("long.csv", Waves(30, 100))), QString());
    EXPECT_SOON(Status().begun);
    Key(Qt::Key_Space);  // hold: the replay's clock stops with the window
    ASSERT_TRUE(form.Held());
    EXPECT_SOON(Status().clock.Paused());
    const std::int64_t paused = Position();
    QTest::qWait(50);
    EXPECT_EQ(Position(), paused);
    EXPECT_SOON(form.ChannelLevel[1] == (paused / 10000) % 256);

    // One report on, then back: the levels follow and each step draws one sample.
    const int before = form.ChannelLevel[1];
    const TraceStates traces = form.Traces;
    Key(Qt::Key_Period);
    EXPECT_SOON_EQ(int(form.ChannelLevel[1]), (before + 1) % 256);
    EXPECT_EQ(form.Traces[1].X, traces[1].X + 1);
    Key(Qt::Key_Comma);
    EXPECT_SOON_EQ(int(form.ChannelLevel[1]), before);

    struct Step {
        Qt::Key key;
        std::int64_t position;  // from the first row, microseconds
        const char* speed;
    };
    const std::int64_t at = (before + 0) * 10000;  // the row stepped back to (under 2.56 s)
    const Step steps[] = {
        {Qt::Key_BracketRight, at, "x2"},
        {Qt::Key_BracketRight, at, "x4"},
        {Qt::Key_BracketLeft, at, "x2"},
        {Qt::Key_L, at + 10000000, "x2"},
        {Qt::Key_L, at + 20000000, "x2"},
        {Qt::Key_J, at + 10000000, "x2"},
        {Qt::Key_0, 0, "x2"},
    };
    for (const Step& step : steps) {
        Key(step.key);
        EXPECT_SOON_EQ(Position(), step.position);
        EXPECT_SOON(Notice().SecondLine().endsWith(QString(" ") + step.speed));
    }
    for (int i = 0; i < 4; ++i) Key(Qt::Key_BracketRight);
    EXPECT_SOON_EQ(Status().clock.SpeedExponent(), ReplayClock::kFastest);
    EXPECT_SOON_EQ(Notice().SecondLine(), QStringLiteral("0:00.0 / 0:29.9 x16"));
    EXPECT_EQ(Notice().FirstLine(), QStringLiteral("PAUSED long.csv")) << "paused, not HOLD";

    Key(Qt::Key_Space);  // runs on from the same report
    EXPECT_SOON(!Status().clock.Paused());
    EXPECT_SOON(Position() > 1000000);
}

// Counts the reports the window's handlers read.
struct Counted final : acquisition::ReportObserver {
    void OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>&,
                  const hid::ReportInfo&) override {
        ++reports;
    }
    void OnBoardPlugged(std::chrono::steady_clock::time_point,
                        std::optional<std::int64_t>) override {}
    void OnBoardUnplugged(std::chrono::steady_clock::time_point,
                          std::optional<std::int64_t>) override {}
    int reports = 0;
};

TEST_F(ReplayWindowTest, ReportsTheWindowWasTooBusyToReadAreCountedButNotTheFileOwnGaps) {
    // 4000 rows in 4 s with 5 marked missing before row 500, played at x16 while the window
    // does not read for half a second: the library's queue keeps the last queue-full of them.
    std::string text = Waves(4, 1000);
    const std::size_t at = text.find("\n0.999");  // the row before row 500 (0.5 s + 499 ms)
    ASSERT_NE(at, std::string::npos);
    text.insert(at + 1, "# 0.999500 5 reports missing here\n");
    Counted counted;
    host.Reports().Add(&counted);
    ASSERT_EQ(window.Replay(Write("fast.csv", text), {.speedExponent = 4}), QString());
    EXPECT_SOON(Status().begun);
    std::this_thread::sleep_for(500ms);  // the file is over in 250 ms
    EXPECT_SOON(Status().ended && counted.reports > 0 &&
                (Notice().SecondLine() + Notice().ThirdLine()).contains(QStringLiteral(" lost")));
    QTest::qWait(200);
    window.Refresh();
    const int lost = 4000 - counted.reports;
    EXPECT_GT(lost, 0);
    EXPECT_EQ(Notice().FirstLine(), QStringLiteral("END fast.csv"));
    // On the second line, or the third when the count is too long for it.
    EXPECT_EQ((Notice().SecondLine() + " " + Notice().ThirdLine()).simplified(),
              QStringLiteral("0:03.9 / 0:03.9 %1 lost").arg(lost));
    host.Reports().Remove(&counted);
}

TEST_F(ReplayWindowTest, AFileThatIsNotARecordingIsToldAndWhatPlaysGoesOn) {
    answer = Write("photo.csv", std::string("\x89PNG\r\n\x1A\n\0\0", 10));
    window.OpenRecording();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Cannot replay " + answer +
                             ": it is not a recording: line 1 is neither a comment (#) nor the "
                             "column header time_s,A,B,C,D,E,F,G,H");
    EXPECT_FALSE(window.Replaying());
    EXPECT_EQ(library.Chosen(), &boards);

    answer = Write("good.csv", Waves(30, 100));
    window.OpenRecording();
    ASSERT_TRUE(window.Replaying());
    ReplaySession* playing = window.Session();
    answer = QString::fromStdString(folder_.string());  // a folder
    window.OpenRecording();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(titles, QStringList(2, QStringLiteral("Open recording")));
    EXPECT_TRUE(errors[1].endsWith(": it is a directory"));
    EXPECT_EQ(window.Session(), playing);

    boards.calls.clear();
    window.CloseRecording();
    EXPECT_FALSE(window.Replaying());
    EXPECT_EQ(library.Chosen(), &boards);
    EXPECT_EQ(boards.calls.front(), "Connect(" + std::to_string(form.Handle()) + ")");
    EXPECT_FALSE(Notice().FirstLine().contains(QStringLiteral("REPLAY")));
    EXPECT_FALSE(Notice().toolTip().contains(QStringLiteral("Replaying")));
}

TEST_F(ReplayWindowTest, GoToTheEndOrATimeAndTheLettersWithShift) {
    ASSERT_EQ(window.Replay(Write("two-minutes.csv", Waves(120, 100))), QString());
    EXPECT_SOON(Status().begun && Status().lengthKnown);
    Key(Qt::Key_Space);
    EXPECT_SOON(Status().clock.Paused());
    EXPECT_SOON(Notice().SecondLine().endsWith(" x1"));
    QStringList asked;
    std::optional<QString> typed;
    window.AskTime = [&](const QString& now) {
        asked << now;
        return typed;
    };
    struct Case {
        std::function<void()> press;
        std::optional<QString> typed;
        std::int64_t position;  // -1: where it was
        int errors;
    };
    const Case cases[] = {
        {[&] { Key(Qt::Key_G); }, QString("1:30.0"), 90000000, 0},
        {[&] { QTest::keyClick(&form, Qt::Key_J, Qt::ShiftModifier); }, {}, 80000000, 0},
        {[&] { QTest::keyClick(&form, Qt::Key_L, Qt::ShiftModifier); }, {}, 90000000, 0},
        {[&] { QTest::keyClick(&form, Qt::Key_G, Qt::ShiftModifier); }, QString("12.5"), 12500000,
         0},
        {[&] { Key(Qt::Key_G); }, std::nullopt, -1, 0},               // cancelled
        {[&] { Key(Qt::Key_G); }, QString("soon"), -1, 1},            // not a time
        {[&] { Key(Qt::Key_G); }, QString("9:00:00"), 119990000, 1},  // past the end: the last row
        {[&] { Key(Qt::Key_0); }, {}, 0, 1},
        {[&] { Key(Qt::Key_E); }, {}, 119990000, 1},
        {[&] { Key(Qt::Key_0); }, {}, 0, 1},
        {[&] { Key(Qt::Key_G); }, QString(" END "), 119990000, 1},
    };
    std::int64_t was = Position();
    for (const Case& c : cases) {
        typed = c.typed;
        c.press();
        const std::int64_t expected = c.position < 0 ? was : c.position;
        EXPECT_SOON_EQ(Position(), expected);
        EXPECT_EQ(errors.size(), c.errors) << expected;
        was = Position();
    }
    EXPECT_EQ(asked.front(), QStringLiteral("0:00.0")) << "the position now, to start from";
    EXPECT_TRUE(errors.last().contains("\"soon\" is not a time")) << errors.last().toStdString();
    EXPECT_EQ(titles.last(), QStringLiteral("Go to")) << "the box of the question it answers";
    // Paused at the last row; going on hands it over, and the replay ends.
    EXPECT_TRUE(Notice().FirstLine().startsWith(QStringLiteral("PAUSED two-")));
    Key(Qt::Key_Space);
    EXPECT_SOON(Notice().FirstLine().startsWith(QStringLiteral("END two-")));
    EXPECT_EQ(Notice().SecondLine(), QStringLiteral("1:59.9 / 1:59.9"));
}

TEST_F(ReplayWindowTest, WhereTheFilesBoardWasUnpluggedTheNoticeSaysSoNotNoBoard) {
    std::string text = replay::testing::kHead + std::string("# 0.100000 board plugged in\n");
    for (int i = 0; i < 50; ++i) text += std::to_string(0.5 + i * 0.01) + ",1,2,3,4,5,6,7,8\n";
    text += "# 1.000000 board unplugged\n# 2.500000 board plugged in\n";
    for (int i = 0; i < 50; ++i) text += std::to_string(2.5 + i * 0.01) + ",1,2,3,4,5,6,7,8\n";
    ASSERT_EQ(window.Replay(Write("replug.csv", text)), QString());
    EXPECT_SOON(Notice().FirstLine() == "UNPLUGGED replug.csv");
    EXPECT_TRUE(Notice().toolTip().contains("the recording's board is unplugged here"))
        << Notice().toolTip().toStdString();
    EXPECT_FALSE(Notice().toolTip().contains("virtual board")) << Notice().toolTip().toStdString();
    EXPECT_SOON(Notice().FirstLine() == "REPLAY replug.csv");
    EXPECT_SOON(Notice().FirstLine() == "END replug.csv");
}

TEST_F(ReplayWindowTest, CloseRecordingGoesBackToTheBoardsAsAtAStartWithoutOne) {
    ASSERT_EQ(window.Replay(Write("levels.csv", Waves(30, 100))), QString());
    EXPECT_SOON(form.ChannelLevel[2] != 0 && form.ChannelLevel[3] != 0);
    window.CloseRecording();
    // A tick later the traces lie on the bands' bottom lines and the level bars are empty.
    for (int i = 0; i < 3; ++i) form.Timer1Timer();
    for (int k = 1; k <= 8; ++k) {
        EXPECT_EQ(int(form.ChannelLevel[k]), 0) << k;
        EXPECT_EQ(form.Traces[k].Y, TraceBaseline[k - 1]) << k;
    }
}

TEST_F(ReplayWindowTest, APictureOfTheWindowReplaying) {
    form.findChild<QSlider*>(QStringLiteral("Slider1"))->setValue(5);
    ASSERT_EQ(window.Replay(Write("demo.csv", Waves(30, 200)), {.speedExponent = 1}), QString());
    EXPECT_SOON(Status().begun);
    QTest::qWait(2000);
    window.Refresh();
    QTest::qWait(20);
    const QImage picture = form.grab().toImage();
    picture.save(QStringLiteral(PELIDRON_TEST_OUTPUT "/replay-window.png"));
    EXPECT_TRUE(host.Indicator()->FirstLine().startsWith(QStringLiteral("REPLAY demo.csv")));
    // The notice is in the picture, in the replay's colour.
    int replayPixels = 0;
    for (int y = StatusIndicator::Place.top(); y <= StatusIndicator::Place.bottom(); ++y) {
        for (int x = StatusIndicator::Place.left(); x <= StatusIndicator::Place.right(); ++x) {
            replayPixels += picture.pixelColor(x, y) == QColor(0, 100, 0);
        }
    }
    EXPECT_GT(replayPixels, 50);
}

}  // namespace
}  // namespace window
