// SPDX-License-Identifier: GPL-3.0-or-later
// The window's notice of a board that is not read, on the offscreen platform, with the HID
// library on scripted devices posting through the window layer as in the program: what the
// notice corner says and only there, its tooltip, the line on standard error once at start, and
// a window whose board is read that is pixel for pixel the plain window.
#include "window/board_notice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "display/MainForm.h"
#include "display/sample_clock.h"
#include "hid/hid_library.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "tests/hid/scripted_device_source.h"
#include "window/status_indicator.h"
#include "window/window_host.h"
#include "winlayer/window_layer.h"

void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace window {
namespace {

using hid::testing::ScriptedDeviceSource;

const std::string kBoard = "/dev/hidraw3";
const std::string kMouse = "/dev/hidraw0";

// The sample clock stopped, so that only the ticks a test runs move the traces.
void StopTheClock(MainForm& form) {
    form.findChild<SampleClock*>(QStringLiteral("Timer1"))->stop();
}

// After 40 ticks at level 90, grabbed while active, so that the slider's focus shows alike in
// every picture.
QImage GrabActive(MainForm& form) {
    form.show();
    form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    for (int k = 1; k <= 8; ++k) form.ChannelLevel[k] = 90;
    for (int i = 0; i < 40; ++i) form.Timer1Timer();
    return form.grab().toImage();
}

QImage PlainWindow() {
    hid::testing::FakeHidLibrary library;
    hid::testing::BoundLibrary bound(library);
    MainForm plain(library);
    StopTheClock(plain);
    const QImage picture = GrabActive(plain);
    plain.hide();
    return picture;
}

// `picture` with the notice corner painted over.
QImage OutsideTheCorner(const QImage& picture) {
    QImage copy = picture.convertToFormat(QImage::Format_RGB32);
    const QRectF corner = QRectF(StatusIndicator::Place);
    const qreal ratio = picture.devicePixelRatio();
    QPainter painter(&copy);
    painter.fillRect(QRectF(corner.topLeft() * ratio, corner.size() * ratio), Qt::magenta);
    painter.end();
    return copy;
}

// The colours of text in the notice corner: black ink (the labels' colour) and red ink.
struct Ink {
    bool black = false;
    bool red = false;
    bool operator==(const Ink&) const = default;
};

Ink InkInTheCorner(const QImage& picture) {
    const qreal ratio = picture.devicePixelRatio();
    const QRect corner = StatusIndicator::Place;
    Ink ink;
    for (int y = static_cast<int>(corner.top() * ratio); y < (corner.bottom() + 1) * ratio; ++y) {
        for (int x = static_cast<int>(corner.left() * ratio); x < (corner.right() + 1) * ratio;
             ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) < 80) ink.black = true;
            if (c.red() - c.green() > 100) ink.red = true;
        }
    }
    return ink;
}

// The program's window with the HID library on a scripted source, posting through the window
// layer. Start() opens the window, so that a test first sets out the devices it finds.
class Program {
    std::mutex mutex_;
    std::vector<std::string> diagnostics_;  // the library's lines
    bool capturing_ = false;

  public:
    Program() {
        auto owned = std::make_unique<ScriptedDeviceSource>();
        source = owned.get();
        library = std::make_unique<hid::HidLibrary>(std::move(owned), &winlayer::PostMessageA,
                                                    [this](const std::string& line) {
                                                        std::lock_guard lock(mutex_);
                                                        diagnostics_.push_back(line);
                                                    });
        bound = std::make_unique<hid::testing::BoundLibrary>(*library);
    }
    ~Program() {
        host.reset();
        form.reset();               // disconnects the library
        if (capturing_) Printed();  // a test that stopped early
    }

    // Standard error is captured from here until Printed().
    void Start() {
        testing::internal::CaptureStderr();
        capturing_ = true;
        form = std::make_unique<MainForm>(*library);
        StopTheClock(*form);
        host = std::make_unique<window::WindowHost>(*form);
    }
    std::string Printed() {
        capturing_ = false;
        return testing::internal::GetCapturedStderr();
    }

    std::vector<std::string> Diagnostics() {
        std::lock_guard lock(mutex_);
        return diagnostics_;
    }

    // The notice's first line, empty while it is hidden or was never made.
    QString Word() const {
        const StatusIndicator* notice = host->Indicator();
        return notice && !notice->isHidden() ? notice->FirstLine() : QString();
    }
    bool WaitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, 5000);
    }
    bool WaitForWord(const QString& word) {
        return WaitFor([&] { return Word() == word; });
    }
    // The tooltip's words as the user reads them, one space between any two.
    QString Tooltip() const {
        const QString tip = host->Indicator()->toolTip();
        return (Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip)
            .simplified();
    }

    ScriptedDeviceSource* source = nullptr;
    std::unique_ptr<hid::HidLibrary> library;
    std::unique_ptr<hid::testing::BoundLibrary> bound;
    std::unique_ptr<MainForm> form;
    std::unique_ptr<window::WindowHost> host;
};

// The library's line as the tooltip gives it: without the program's name, as a sentence.
QString AsSentence(const std::string& line) {
    QString text = QString::fromStdString(line).remove(0, QStringLiteral("pelidron: ").size());
    text[0] = text[0].toUpper();
    return text;
}

std::size_t Count(const std::string& text, const QString& line) {
    const std::string wanted = line.toStdString() + "\n";
    std::size_t count = 0;
    for (auto at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) {
        ++count;
    }
    return count;
}

TEST(BoardNotice, EachStateShowsItsWordInTheCornerOnlyWithTheReasonInTheTooltip) {
    enum class Setup { None, OtherDevice, NoAccess, NoReaderThread, Readable };
    struct Case {
        const char* name;
        Setup setup;
        QString word;  // empty: no notice at all
        Ink ink;
        bool waitingLine;  // on standard error at start
    };
    const Case cases[] = {
        {"no device", Setup::None, "NO BOARD", {true, false}, true},
        {"another device only", Setup::OtherDevice, "NO BOARD", {true, false}, true},
        {"no access", Setup::NoAccess, "NO ACCESS", {false, true}, false},
        {"no reader thread", Setup::NoReaderThread, "OPEN FAILED", {false, true}, false},
        {"read", Setup::Readable, "", {}, false},
    };
    const QImage plain = PlainWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program;
        if (c.setup == Setup::OtherDevice) program.source->Plug(kMouse, 0x046d, 0xc077);
        if (c.setup != Setup::None && c.setup != Setup::OtherDevice) {
            program.source->Plug(kBoard, 0x1784, 0x07d8);
        }
        if (c.setup == Setup::NoAccess) program.source->SetAccess(kBoard, false);
        if (c.setup == Setup::NoReaderThread) {
            program.library->SetThreadStarter(
                [](hid::HidLibrary::ThreadRole role, std::function<void()> body) {
                    if (role == hid::HidLibrary::ThreadRole::Reader) {
                        throw std::system_error(EAGAIN, std::generic_category(), "no thread");
                    }
                    return std::thread(std::move(body));
                });
        }
        program.Start();
        if (c.word.isEmpty()) {
            // Opened in the handlers' "changed", which has returned by now.
            ASSERT_TRUE(program.WaitFor([&] { return program.source->OpenNow(kBoard) == 1; }));
        } else {
            ASSERT_TRUE(program.WaitForWord(c.word)) << program.Word().toStdString();
        }
        const QImage picture = GrabActive(*program.form);
        const std::string printed = program.Printed();
        EXPECT_EQ(Count(printed, WaitingForBoardLine()), c.waitingLine ? 1u : 0u) << printed;
        EXPECT_EQ(InkInTheCorner(picture), c.ink);
        if (c.word.isEmpty()) {
            EXPECT_EQ(program.host->Indicator(), nullptr) << "a notice was made";
            EXPECT_EQ(picture, plain) << "the window with its board is not the plain window";
            continue;
        }
        EXPECT_EQ(OutsideTheCorner(picture), OutsideTheCorner(plain));
        EXPECT_EQ(program.host->Indicator()->SecondLine(), QString());
        const QString tooltip = program.Tooltip();
        if (c.waitingLine) {
            EXPECT_EQ(tooltip, AsSentence(WaitingForBoardLine().toStdString()));
        } else {
            // The same words the library printed, node and remedy included.
            ASSERT_EQ(program.Diagnostics().size(), 1u);
            EXPECT_EQ(tooltip, AsSentence(program.Diagnostics()[0]));
        }
    }
}

TEST(BoardNotice, TheNoticeFollowsTheBoardAndStandardErrorHearsOnlyOnceAtStart) {
    const QImage plain = PlainWindow();
    Program program;
    program.Start();
    ASSERT_TRUE(program.WaitForWord("NO BOARD"));

    program.source->Plug(kBoard, 0x1784, 0x07d8);
    program.source->SetAccess(kBoard, false);
    ASSERT_TRUE(program.WaitForWord("NO ACCESS"));

    // The rule installed and `udevadm trigger` run: the board is read and the notice goes.
    program.source->SetAccess(kBoard, true);
    program.source->EmitChange(kBoard);
    ASSERT_TRUE(program.WaitForWord(""));
    EXPECT_EQ(program.source->OpenNow(kBoard), 1);
    EXPECT_EQ(GrabActive(*program.form), plain);

    program.source->Unplug(kBoard);
    ASSERT_TRUE(program.WaitForWord("NO BOARD"));
    program.source->Plug(kBoard, 0x1784, 0x07d8);
    ASSERT_TRUE(program.WaitForWord(""));
    program.source->Unplug(kBoard);
    ASSERT_TRUE(program.WaitForWord("NO BOARD"));
    const std::string printed = program.Printed();
    EXPECT_EQ(Count(printed, WaitingForBoardLine()), 1u) << printed;
}

TEST(BoardNotice, ABoardThereAtStartAndUnpluggedLaterIsWaitedForWithoutALine) {
    Program program;
    program.source->Plug(kBoard, 0x1784, 0x07d8);
    program.Start();
    ASSERT_TRUE(program.WaitFor([&] { return program.source->OpenNow(kBoard) == 1; }));
    program.source->Unplug(kBoard);
    ASSERT_TRUE(program.WaitForWord("NO BOARD"));
    const std::string printed = program.Printed();
    EXPECT_EQ(Count(printed, WaitingForBoardLine()), 0u) << printed;
}

TEST(BoardNotice, BesideRecordingAndHoldTheBoardsWordTakesTheSecondLineAndTheFirstFits) {
    const BoardNotice noBoard = NoticeOf(acquisition::BoardStatus{});
    const BoardNotice noAccess = NoticeOf({acquisition::BoardStatus::State::Unread,
                                           {hid::ReadProblem::Kind::NoAccess, "pelidron: x"}});
    struct Case {
        bool recording, held;
        QString failure;
        BoardNotice board;
        QString first, second;
    };
    const Case cases[] = {
        {false, false, "", noBoard, "NO BOARD", ""},
        {true, false, "", noBoard, "● REC", "NO BOARD"},
        {true, true, "", noAccess, "● REC  HOLD", "NO ACCESS"},
        {false, true, "No space left on device", noBoard, "REC STOPPED  HOLD",
         "NO BOARD  No space left on device"},
        {true, true, "", {}, "● REC  HOLD", ""},
    };
    for (const Case& c : cases) {
        QWidget window;
        window.resize(MainForm::ClientSize);
        StatusIndicator notice(&window);
        notice.SetRecordingFailure(c.failure);
        notice.SetRecording(c.recording);
        notice.SetHeld(c.held);
        notice.SetBoardNotice(c.board);
        SCOPED_TRACE((c.first + " / " + c.second).toStdString());
        EXPECT_EQ(notice.FirstLine(), c.first);
        EXPECT_EQ(notice.SecondLine(), c.second);
        // The second line may end in an ellipsis (a recording's reason); the first may not.
        EXPECT_LE(QFontMetrics(notice.font()).horizontalAdvance(notice.FirstLine()),
                  StatusIndicator::Place.width());
    }
}

TEST(BoardNotice, TheTriggersWordFitsWholeWhereverTheRestDid) {
    const BoardNotice noBoard = NoticeOf(acquisition::BoardStatus{});
    const BoardNotice noAccess = NoticeOf({acquisition::BoardStatus::State::Unread,
                                           {hid::ReadProblem::Kind::NoAccess, "pelidron: x"}});
    using Replay = StatusIndicator::Replay;
    const Replay replays[] = {
        {},
        {"demo.csv", "REPLAY", {"0:04.0 / 0:29.9", "x2"}, "d"},
        {"waves.csv", "PAUSED", {"119:20.4 / 119:59.9", "x1/4", "LOOP", "137 bad"}, "d"},
        {"waves.csv",
         "REPLAY",
         {"119:20.4 / 119:59.9", "x1/4", "LOOP", "654321 bad", "7654321 lost"},
         "d"},
    };
    QWidget window;
    window.resize(MainForm::ClientSize);
    for (const Replay& replay : replays) {
        for (int mask = 0; mask < 24; ++mask) {
            const auto lines = [&](const QString& word, bool* fits) {
                StatusIndicator notice(&window);
                notice.SetRecordingFailure(mask & 4 ? "No space left on device" : "");
                notice.SetRecording(mask & 1);
                notice.SetHeld(mask & 2);
                if (mask & 2) notice.SetHoldPlace("-12.50 s, 500.00 ms across");
                notice.SetBoardNotice(mask & 8 ? noBoard : mask & 16 ? noAccess : BoardNotice{});
                notice.SetReplay(replay);
                notice.SetTrigger(word);
                *fits = notice.Fits();
                return notice.FirstLine() + " | " + notice.SecondLine() + " | " +
                       notice.ThirdLine();
            };
            bool before = false;
            const QString without = lines("", &before);
            for (const QString word : {"WAIT", "TRIG", "AUTO"}) {
                bool fits = false;
                const QString all = lines(word, &fits);
                // Every part whole as before, the word among them.
                if (!before) continue;
                EXPECT_TRUE(fits) << all.toStdString() << "\n  without: " << without.toStdString();
                const QRegularExpression whole("(^|\\s)" + word + "(\\s|$)");
                EXPECT_TRUE(all.contains(whole)) << all.toStdString();
            }
        }
    }
}

// A file at `path` (folders made), executable or not.
void MakeFile(const QString& path, bool executable) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    if (executable) file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

TEST(BoardNotice, TheWaysToTryWithoutABoardAreCommandsThatWorkWhereTheProgramRuns) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString r = root.path();
    // Installed under a prefix, and a build tree beside its source tree.
    MakeFile(r + "/usr/bin/pelidron", true);
    MakeFile(r + "/usr/bin/pelidron-board", true);
    MakeFile(r + "/usr/share/pelidron/recording-example.csv", false);
    MakeFile(r + "/build/app/pelidron", true);
    MakeFile(r + "/build/tools/board/pelidron-board", true);
    MakeFile(r + "/src/docs/recording-example.csv", false);
    MakeFile(r + "/bare/bin/pelidron", true);  // neither board nor example anywhere
    const QString installedExample = "../share/pelidron/recording-example.csv";
    const QString builtBoard = r + "/build/tools/board/pelidron-board";
    struct Case {
        const char* name;
        QString dir, path;
        QString exampleFromBin, sourceExample;
        TryWithoutBoard ways;
    };
    const Case cases[] = {
        {"installed, on the PATH",
         r + "/usr/bin",
         "/nowhere:" + r + "/usr/bin",
         installedExample,
         r + "/src/docs/recording-example.csv",
         {"pelidron", r + "/usr/share/pelidron/recording-example.csv", "pelidron-board"}},
        {"installed, not on the PATH",
         r + "/usr/bin",
         "/nowhere",
         installedExample,
         "",
         {r + "/usr/bin/pelidron", r + "/usr/share/pelidron/recording-example.csv",
          r + "/usr/bin/pelidron-board"}},
        {"a build tree, an installed program first on the PATH",
         r + "/build/app",
         r + "/usr/bin",
         installedExample,
         r + "/src/docs/recording-example.csv",
         {r + "/build/app/pelidron", r + "/src/docs/recording-example.csv",
          r + "/build/tools/board/pelidron-board"}},
        {"nothing to offer", r + "/bare/bin", "", installedExample, "", {"x", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TryWithoutBoard ways =
            FindTryWithoutBoard(c.dir, "pelidron", c.exampleFromBin, c.sourceExample,
                                c.dir.contains("/build/") ? builtBoard : QString(), c.path);
        if (!c.ways.example.isEmpty()) EXPECT_EQ(ways.program, c.ways.program);
        EXPECT_EQ(ways.example, c.ways.example);
        EXPECT_EQ(ways.board, c.ways.board);
    }
    // First the replay, which needs neither root nor hardware, then the virtual board.
    const QString text = TryWithoutBoardText(
        {"pelidron", "/usr/share/pelidron/recording-example.csv", "pelidron-board"});
    EXPECT_EQ(text,
              "; to try the program without it, replay the example recording (Ctrl+O in the "
              "window): pelidron --replay /usr/share/pelidron/recording-example.csv, or start the "
              "virtual board (root and the uhid module): sudo modprobe uhid && sudo "
              "pelidron-board");
}

TEST(BoardNotice, TheWaitingLineOfThisBuildNamesFilesThatExist) {
    // The test runs from the build tree, as the program there does.
    const QString line = WaitingForBoardLine();
    const QRegularExpressionMatch replay =
        QRegularExpression(" --replay (\\S+recording-example\\.csv)").match(line);
    ASSERT_TRUE(replay.hasMatch()) << line.toStdString();
    EXPECT_TRUE(QFileInfo(replay.captured(1)).isFile()) << line.toStdString();
    // The virtual board, where this build made it (build/tools/board; a build of a few targets,
    // as the sanitizers' is, has none), after the replay.
    const QString built = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QFileInfo board(QFileInfo(built).absolutePath() + "/../../tools/board/pelidron-board");
    const QRegularExpressionMatch named =
        QRegularExpression("sudo (\\S*pelidron-board)$").match(line);
    ASSERT_EQ(named.hasMatch(), board.isExecutable()) << line.toStdString();
    if (named.hasMatch()) {
        EXPECT_EQ(named.captured(1), board.canonicalFilePath()) << line.toStdString();
        EXPECT_LT(line.indexOf("--replay"), line.indexOf("pelidron-board"));
    }
}

}  // namespace
}  // namespace window
