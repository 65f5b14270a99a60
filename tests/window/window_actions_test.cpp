// SPDX-License-Identifier: GPL-3.0-or-later
// The window's additions on the offscreen platform: unused they change nothing; hold freezes
// the picture but not the clock, the slider or its focus; the saved picture is the window
// without the notice; Ctrl+R records what the handlers read and closing the window ends it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFontMetrics>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "calibration/channel_settings.h"
#include "display/MainForm.h"
#include "display/sample_clock.h"
#include "hid_link/HIDDLLInterface.h"
#include "sigrok_export/session_file.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "tests/recording/recording_files.h"
#include "window/channels_actions.h"
#include "window/export_actions.h"
#include "window/picture_actions.h"
#include "window/recording_actions.h"
#include "window/status_indicator.h"
#include "window/window_host.h"

namespace {

using recording::testing::ReadAll;
using recording::testing::Rows;
using recording::testing::ScratchFolder;

using hid::testing::BoundLibrary;

class WindowActionsTest : public testing::Test {
  protected:
    WindowActionsTest() {
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        host.AskSaveFile = [this](const QString&, const QString& suggested, const QString&) {
            suggestions << suggested;
            return answer;
        };
    }

    void Tick(std::uint8_t level, int times = 1) {
        for (int k = 1; k <= 8; ++k) form.ChannelLevel[k] = level;
        for (int i = 0; i < times; ++i) form.Timer1Timer();
    }

    QImage Grab() { return form.grab().toImage(); }
    QSlider* Slider() { return form.findChild<QSlider*>(QStringLiteral("Slider1")); }

    // Reads that the fake library answers with `level` on every channel.
    void Feed(int count, std::uint8_t first) {
        for (int i = 0; i < count; ++i) {
            const std::uint8_t v = static_cast<std::uint8_t>(first + i);
            library.reads.push_back(std::array<std::uint8_t, 9>{0, v, v, v, v, v, v, v, v});
            form.OnRead(1);
        }
    }

    hid::testing::FakeHidLibrary library;
    BoundLibrary bound{library};
    MainForm form{library};
    window::WindowHost host{form};
    window::RecordingActions recording{host};
    window::PictureActions pictures{host};
    window::ChannelsActions channels{host};
    window::ExportActions exporter{host};
    QString answer;  // what the file dialog answers
    QStringList suggestions;
    ScratchFolder folder;
};

TEST_F(WindowActionsTest, UnusedTheyLeaveTheWindowAsItWas) {
    // Each grabbed while it is the active window, so that both show the slider's focus alike.
    Tick(100, 30);
    const QImage withActions = Grab();
    EXPECT_EQ(QApplication::focusWidget(), Slider());
    form.hide();
    hid::testing::FakeHidLibrary otherLibrary;
    MainForm plain(otherLibrary);
    plain.show();
    plain.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&plain));
    for (int k = 1; k <= 8; ++k) plain.ChannelLevel[k] = 100;
    for (int i = 0; i < 30; ++i) plain.Timer1Timer();
    EXPECT_EQ(withActions, plain.grab().toImage());
    EXPECT_EQ(form.findChildren<QWidget*>().size(), plain.findChildren<QWidget*>().size());
    EXPECT_EQ(form.windowTitle(), plain.windowTitle());
    EXPECT_EQ(host.Indicator(), nullptr);
}

TEST_F(WindowActionsTest, TheRightButtonMenuOffersItsActions) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(700, 400),
                            form.mapToGlobal(QPoint(700, 400)));
    QApplication::sendEvent(&form, &event);
    QMenu* menu = form.findChild<QMenu*>(QStringLiteral("WindowMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) texts << action->text() + "|" + action->shortcut().toString();
    }
    EXPECT_EQ(texts, (QStringList{"Record…|Ctrl+R", "Stop recording|Ctrl+R", "Hold|Space",
                                  "Save picture…|Ctrl+S", "Copy picture|", "Channels…|",
                                  "Export recording…|"}));
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    menu->close();
}

TEST_F(WindowActionsTest, SpaceHoldsThePictureButNotTheClockNorTheSlider) {
    Tick(60, 20);
    QSlider* slider = Slider();
    const int value = slider->value();
    const QImage held = Grab();
    QTest::keyClick(slider, Qt::Key_Space);
    ASSERT_TRUE(form.Held());
    const QImage surface = form.Surface().Image();

    Tick(200, 40);  // what the sample clock would do while held
    QSignalSpy ticks(form.findChild<SampleClock*>(QStringLiteral("Timer1")), &SampleClock::timeout);
    ASSERT_TRUE(ticks.wait(5000)) << "the sample clock stopped";
    EXPECT_EQ(form.Surface().Image(), surface);
    ASSERT_NE(host.Indicator(), nullptr);
    EXPECT_EQ(host.Indicator()->FirstLine(), QStringLiteral("HOLD"));
    EXPECT_EQ(pictures.Picture(), held) << "the picture leaves the notice out";

    EXPECT_EQ(slider->value(), value);
    EXPECT_EQ(QApplication::focusWidget(), slider);
    QTest::keyClick(slider, Qt::Key_Right);  // the slider's own keys still work
    EXPECT_EQ(slider->value(), value + 1);

    QTest::keyClick(slider, Qt::Key_Space);
    EXPECT_FALSE(form.Held());
    EXPECT_FALSE(host.Indicator()->isVisible());
    Tick(200, 5);
    EXPECT_NE(form.Surface().Image(), surface) << "it runs on";
}

TEST_F(WindowActionsTest, TheNoticeCoversNoControlAndNoTrace) {
    host.ToggleHold();
    const QWidget* notice = host.Indicator();
    ASSERT_NE(notice, nullptr);
    for (const QWidget* child : form.findChildren<QWidget*>()) {
        if (child == notice || !child->isVisible() || child->isWindow()) continue;
        EXPECT_FALSE(child->geometry().intersects(notice->geometry()))
            << child->objectName().toStdString();
    }
    // Traces stay within y 32..632 and take a 2-pixel pen.
    EXPECT_GT(notice->geometry().top(), 633);
    EXPECT_LE(notice->geometry().right(), 999);
}

TEST_F(WindowActionsTest, TheSavedPictureIsTheWindowWithoutTheNotice) {
    Tick(90, 50);
    const QImage before = Grab();
    host.ToggleHold();  // the notice shows, the window's own pixels stay
    const QString path = QString::fromStdString(folder.File("window.png"));
    EXPECT_EQ(pictures.SavePictureTo(path), QString());
    const QImage saved(path);
    ASSERT_FALSE(saved.isNull());
    const qreal ratio = form.devicePixelRatioF();
    EXPECT_EQ(saved.size(), (QSize(1000, 700) * ratio));
    EXPECT_EQ(saved.convertToFormat(before.format()),
              before.copy().convertToFormat(before.format()));
    EXPECT_NE(Grab(), before) << "the window itself shows the notice";
    pictures.CopyPicture();
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(before.format()), before);

    // Ctrl+S asks for a file in the pictures folder and saves the same picture there.
    answer = QString::fromStdString(folder.File("by-key.png"));
    QTest::keySequence(&form, QKeySequence(Qt::CTRL | Qt::Key_S));
    ASSERT_EQ(suggestions.size(), 1);
    EXPECT_TRUE(QFileInfo(suggestions[0]).fileName().startsWith("pelidron-"));
    EXPECT_TRUE(suggestions[0].endsWith(".png"));
    EXPECT_EQ(QImage(answer).convertToFormat(before.format()),
              before.convertToFormat(before.format()));
}

TEST_F(WindowActionsTest, CtrlRRecordsEveryReportReadAndClosingTheWindowEndsTheFile) {
    answer = QString::fromStdString(folder.File("run.csv"));
    QTest::keySequence(&form, QKeySequence(Qt::CTRL | Qt::Key_R));
    ASSERT_TRUE(recording.Recorder().Recording());
    ASSERT_EQ(suggestions.size(), 1);
    EXPECT_TRUE(suggestions[0].endsWith(".csv"));
    ASSERT_NE(host.Indicator(), nullptr);
    EXPECT_EQ(host.Indicator()->FirstLine(), QStringLiteral("● REC"));
    Feed(100, 0);
    QSignalSpy stopped(&recording.Recorder(), &recording::Recorder::Stopped);
    QTest::keySequence(&form, QKeySequence(Qt::CTRL | Qt::Key_R));
    ASSERT_TRUE(stopped.wait(5000));
    EXPECT_FALSE(host.Indicator()->isVisible());
    EXPECT_EQ(Rows(ReadAll(answer.toStdString())).size(), 100u);

    answer = QString::fromStdString(folder.File("second.csv"));
    recording.Record();
    Feed(50, 7);
    form.close();  // Unload finishes the file before the window is gone
    const auto rows = Rows(ReadAll(answer.toStdString()));
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_TRUE(rows.back().ends_with(",56,56,56,56,56,56,56,56"));
}

TEST_F(WindowActionsTest, AFailingFileSaysWhyInTheNotice) {
    answer = QStringLiteral("/dev/full");
    recording.Record();
    QSignalSpy stopped(&recording.Recorder(), &recording::Recorder::Stopped);
    Feed(5, 0);
    ASSERT_TRUE(stopped.wait(5000));
    EXPECT_EQ(host.Indicator()->FirstLine(), QStringLiteral("REC STOPPED"));
    EXPECT_EQ(host.Indicator()->SecondLine(), QStringLiteral("No space left on device"));
    EXPECT_TRUE(host.Indicator()->isVisible());
    recording.StopRecording();  // the notice goes
    EXPECT_FALSE(host.Indicator()->isVisible());

    answer = QString::fromStdString(folder.File("missing/a.csv"));
    recording.Record();
    EXPECT_FALSE(recording.Recorder().Recording());
    EXPECT_EQ(host.Indicator()->SecondLine(), QStringLiteral("No such file or directory"));
}

QAction* MenuAction(window::WindowHost& host, const QString& text) {
    for (QAction* action : host.Menu().actions()) {
        if (action->text() == text) return action;
    }
    ADD_FAILURE() << "no menu entry " << text.toStdString();
    return nullptr;
}

TEST_F(WindowActionsTest, ChannelsAreKeptAndEachRecordingNotesThem) {
    const QString settings = QString::fromStdString(folder.File("config/pelidron/channels.ini"));
    channels.UseChannelSettings(settings);  // no file yet
    EXPECT_EQ(channels.Channels(), calibration::Channels{});
    calibration::Channels chosen;
    chosen[2] = {1.0, -50.0, "°C"};
    calibration::Channels shown;
    channels.AskChannels = [&](const calibration::Channels& current) {
        shown = current;
        return std::optional(chosen);
    };
    QAction* edit = MenuAction(host, QStringLiteral("Channels…"));
    ASSERT_NE(edit, nullptr);
    edit->trigger();
    EXPECT_EQ(channels.Channels(), chosen);
    EXPECT_EQ(calibration::LoadSettings(settings).channels, chosen);

    answer = QString::fromStdString(folder.File("noted.csv"));
    recording.Record();
    Feed(3, 200);
    form.close();
    const std::string text = ReadAll(answer.toStdString());
    const std::string header = text.substr(0, text.find("time_s,"));
    EXPECT_NE(header.find("\n# channel A: 0.0196078431372549 V per count, offset 0 V\n"),
              std::string::npos)
        << header;
    EXPECT_NE(header.find("\n# channel C: 1 °C per count, offset -50 °C\n"), std::string::npos);
    EXPECT_NE(header.find("\n# channel H: "), std::string::npos);
    // The rows stay levels.
    ASSERT_EQ(Rows(text).size(), 3u);
    EXPECT_TRUE(Rows(text)[2].ends_with(",202,202,202,202,202,202,202,202"));

    // A cancelled dialog changes nothing; the next one is shown what holds now.
    channels.AskChannels = [&](const calibration::Channels& current) {
        shown = current;
        return std::optional<calibration::Channels>();
    };
    edit->trigger();
    EXPECT_EQ(shown, chosen);
    EXPECT_EQ(channels.Channels(), chosen);
}

// The lines of ours in what was written to stderr; Qt's platform plugin may add its own.
std::vector<std::string> OurLines(const std::string& text) {
    std::vector<std::string> ours;
    for (const std::string& line : recording::testing::Lines(text)) {
        if (line.starts_with("pelidron:")) ours.push_back(line);
    }
    return ours;
}

TEST_F(WindowActionsTest, ChannelSettingsThatCannotBeReadOrWrittenAreTold) {
    const std::string settings = folder.File("channels.ini");
    std::ofstream(settings) << "[channel_A]\ngain=0\n";
    testing::internal::CaptureStderr();
    channels.UseChannelSettings(QString::fromStdString(settings));
    EXPECT_EQ(OurLines(testing::internal::GetCapturedStderr()),
              std::vector<std::string>{"pelidron: the channel settings in " + settings +
                                       " are damaged (channel A: the offset is missing); using "
                                       "the defaults, 5 V / 255 per count"});
    EXPECT_EQ(channels.Channels(), calibration::Channels{});
    // Saved over from the dialog, the damaged file is kept beside: one slip in a hand-edited
    // file leaves the other channels' lines in it.
    std::ofstream(settings + ".damaged") << "an earlier one";
    calibration::Channels picked;
    picked[1].unit = "mV";
    testing::internal::CaptureStderr();
    channels.SetChannels(picked);
    EXPECT_EQ(OurLines(testing::internal::GetCapturedStderr()),
              std::vector<std::string>{"pelidron: the damaged channel settings in " + settings +
                                       " are kept as " + settings + ".damaged-2"});
    EXPECT_EQ(ReadAll(settings + ".damaged-2"), "[channel_A]\ngain=0\n");
    EXPECT_EQ(ReadAll(settings + ".damaged"), "an earlier one");
    EXPECT_EQ(calibration::LoadSettings(QString::fromStdString(settings)).channels, picked);
    // Once only: the file is the program's own now.
    testing::internal::CaptureStderr();
    channels.SetChannels(calibration::Channels{});
    EXPECT_EQ(OurLines(testing::internal::GetCapturedStderr()), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(settings + ".damaged-3"));

    std::ofstream(folder.File("blocker")) << "a file where a folder should be";
    channels.UseChannelSettings(QString::fromStdString(folder.File("blocker/channels.ini")));
    calibration::Channels chosen;
    chosen[0].unit = "mV";
    testing::internal::CaptureStderr();
    channels.SetChannels(chosen);
    const std::vector<std::string> unsaved = OurLines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(unsaved.size(), 1u);
    EXPECT_TRUE(unsaved[0].starts_with("pelidron: cannot save the channel settings to " +
                                       folder.File("blocker/channels.ini") + ": "))
        << unsaved[0];
    auto* box = form.findChild<QMessageBox*>(QStringLiteral("ChannelSettingsNotSaved"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    box->close();
    EXPECT_EQ(channels.Channels(), chosen);
}

// With every descriptor but one in use the file opens, its writer gets no wake-up descriptor:
// the recording cannot start, says why, and leaves no empty file to stand in the next try's way.
// Run alone in the ASan/UBSan build it stops on an "invalid vptr" in the notice's constructor,
// which is sound: the notice is first made here while descriptors are short, and UBSan's first
// vptr check of a class probes the vtable's memory through a pipe(), which fails with EMFILE
// (GCC 12's runtime; after a test that made a notice its cache has the class, and it passes).
TEST_F(WindowActionsTest, ARecordingThatCannotStartLeavesNoFileBehind) {
    answer = QString::fromStdString(folder.File("never.csv"));
    QDateTime::currentDateTime().toString();  // the zone read before descriptors run short
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit scarce = before;
    scarce.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &scarce), 0);
    recording.Record();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_FALSE(recording.Recorder().Recording());
    ASSERT_NE(host.Indicator(), nullptr);
    EXPECT_TRUE(host.Indicator()->SecondLine().startsWith(QStringLiteral("no wake-up")))
        << host.Indicator()->SecondLine().toStdString();
    EXPECT_FALSE(std::filesystem::exists(answer.toStdString()));

    // Once descriptors are there again the same name records.
    recording.Record();
    EXPECT_TRUE(recording.Recorder().Recording());
}

TEST_F(WindowActionsTest, ExportRecordingWritesSessionFilesAndSaysWhatItWrote) {
    answer = QString::fromStdString(folder.File("run.csv"));
    recording.Record();
    Feed(50, 10);
    QSignalSpy stopped(&recording.Recorder(), &recording::Recorder::Stopped);
    recording.StopRecording();
    ASSERT_TRUE(stopped.wait(5000));

    QString asked;
    host.AskOpenFile = [&](const QString&, const QString&, const QString&) { return asked; };
    QSignalSpy finished(&exporter.Exporter(), &sigrok_export::ExportJob::Finished);
    QSignalSpy planned(&exporter.Exporter(), &sigrok_export::ExportJob::Planned);
    asked = answer;
    answer = QString::fromStdString(folder.File("run.sr"));
    MenuAction(host, QStringLiteral("Export recording…"))->trigger();
    EXPECT_EQ(suggestions.last(), answer) << "the recording's name with .sr";
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished[0][1].toString(), QString());
    const QStringList summary = finished[0][0].toStringList();
    ASSERT_FALSE(summary.isEmpty());
    EXPECT_TRUE(summary[0].contains(" 1 file at ")) << summary.join('\n').toStdString();
    ASSERT_EQ(planned.size(), 1) << "the samples it writes, said before it writes";
    const QString plan = planned[0][0].toString();
    EXPECT_TRUE(plan.startsWith(asked + ": 1 file, ") &&
                plan.endsWith(" of float32 before compression"))
        << plan.toStdString();
    EXPECT_TRUE(std::filesystem::file_size(answer.toStdString()) > 0);
    auto* box = form.findChild<QMessageBox*>(QStringLiteral("ExportSummary"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_TRUE(box->text().contains(answer + ": ")) << box->text().toStdString();
    box->close();

    // A file that is not a recording: the box says why, nothing is written.
    std::ofstream(folder.File("other.csv")) << "a,b\n1,2\n";
    asked = QString::fromStdString(folder.File("other.csv"));
    answer = QString::fromStdString(folder.File("other.sr"));
    exporter.ExportRecording();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished[1][1].toString().startsWith("cannot export "))
        << finished[1][1].toString().toStdString();
    EXPECT_FALSE(std::filesystem::exists(answer.toStdString()));
    const auto boxes = form.findChildren<QMessageBox*>(QStringLiteral("ExportSummary"));
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.last()->icon(), QMessageBox::Warning);
    EXPECT_TRUE(boxes.last()->text().contains("it is not a recording"))
        << boxes.last()->text().toStdString();
}

TEST_F(WindowActionsTest, ACancelledExportIsNoFailureAndItsDialogShowsItsWholeTitle) {
    // Long enough that the export is still reading when Cancel comes: a million rows.
    const std::string big = folder.File("big.csv");
    {
        std::ofstream out(big);
        out << "# pelidron 1.0.0\ntime_s,A,B,C,D,E,F,G,H\n";
        for (int i = 0; i < 1000000; ++i) out << i / 1000.0 << ",1,2,3,4,5,6,7,8\n";
    }
    host.AskOpenFile = [&](const QString&, const QString&, const QString&) {
        return QString::fromStdString(big);
    };
    answer = QString::fromStdString(folder.File("big.sr"));
    QSignalSpy finished(&exporter.Exporter(), &sigrok_export::ExportJob::Finished);
    testing::internal::CaptureStderr();
    exporter.ExportRecording();
    auto* progress = form.findChild<QProgressDialog*>(QStringLiteral("ExportProgress"));
    ASSERT_NE(progress, nullptr);
    // The window manager's title, the program's name after it, in a bold title font.
    QFont bold = progress->font();
    bold.setBold(true);
    const QString title = progress->windowTitle() + " \u2014 " + MainForm::Caption;
    EXPECT_GE(progress->minimumWidth(), QFontMetrics(bold).horizontalAdvance(title) + 150);
    QPushButton* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_TRUE(finished.wait(10000));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("cannot export"), std::string::npos) << printed;
    EXPECT_NE(printed.find("export cancelled"), std::string::npos) << printed;
    for (const QMessageBox* box : form.findChildren<QMessageBox*>()) {
        EXPECT_FALSE(box->isVisible() && box->icon() == QMessageBox::Warning)
            << box->text().toStdString();
    }
    EXPECT_FALSE(std::filesystem::exists(answer.toStdString())) << "no half of a file";
}

TEST_F(WindowActionsTest, ExportRecordingReplacesOnlyWhatTheSaveDialogAskedAbout) {
    // A name free when chosen: a file another program makes there while the export runs is
    // left as it is. Refusals speak of what the window offers, not of the command's options.
    const std::string big = folder.File("big.csv");
    {
        std::ofstream out(big);
        out << "# pelidron 1.0.0\ntime_s,A,B,C,D,E,F,G,H\n";
        for (int i = 0; i < 1000000; ++i) out << i / 1000.0 << ",1,2,3,4,5,6,7,8\n";
    }
    QString asked = QString::fromStdString(big);
    host.AskOpenFile = [&](const QString&, const QString&, const QString&) { return asked; };
    answer = QString::fromStdString(folder.File("big.sr"));
    QSignalSpy finished(&exporter.Exporter(), &sigrok_export::ExportJob::Finished);
    testing::internal::CaptureStderr();
    exporter.ExportRecording();
    ASSERT_TRUE(exporter.Exporter().Running());
    std::ofstream(answer.toStdString()) << "made meanwhile";
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_NE(finished[0][1].toString(), QString()) << "the name was taken meanwhile";
    EXPECT_EQ(ReadAll(answer.toStdString()), "made meanwhile");

    // Two stretches (an unplug between): big-2.sr is there, the dialog asked about neither.
    const std::string two = folder.File("two.csv");
    std::ofstream(two) << "# pelidron 1.0.0\ntime_s,A,B,C,D,E,F,G,H\n"
                          "0.000000,1,2,3,4,5,6,7,8\n0.001000,1,2,3,4,5,6,7,8\n"
                          "# 0.002000 board unplugged\n# 1.000000 board plugged in\n"
                          "1.000000,1,2,3,4,5,6,7,8\n1.001000,1,2,3,4,5,6,7,8\n";
    std::ofstream(folder.File("two-2.sr")) << "a user's file";
    asked = QString::fromStdString(two);
    answer = QString::fromStdString(folder.File("two.sr"));
    exporter.ExportRecording();
    ASSERT_TRUE(finished.wait(10000));
    const QString taken = finished[1][1].toString();
    EXPECT_TRUE(
        taken.endsWith("two-2.sr exists and was not asked about in the save dialog (move "
                       "it away or choose another name)"))
        << taken.toStdString();
    EXPECT_EQ(ReadAll(folder.File("two-2.sr")), "a user's file");
    EXPECT_FALSE(std::filesystem::exists(answer.toStdString()));

    // Past the bound: the window has no --rate nor --allow-large, and says what does.
    std::filesystem::remove(folder.File("two-2.sr"));
    exporter.ExportMaxSamples = 3;
    exporter.ExportRecording();
    ASSERT_TRUE(finished.wait(10000));
    const QString bound = finished[2][1].toString();
    EXPECT_TRUE(
        bound.endsWith("more than the 3 the window exports (pelidron --export-sr writes "
                       "them with --allow-large, or fewer with a lower --rate)"))
        << bound.toStdString();
    EXPECT_FALSE(std::filesystem::exists(answer.toStdString()));

    // The second of two files fails (its name taken once the first is whole): the box says
    // the first is whole, as the command does.
    const std::string halves = folder.File("halves.csv");
    {
        std::ofstream out(halves);
        out << "# pelidron 1.0.0\ntime_s,A,B,C,D,E,F,G,H\n";
        for (int i = 0; i < 500000; ++i) out << i / 1000.0 << ",1,2,3,4,5,6,7,8\n";
        out << "# 500.000000 board unplugged\n# 600.000000 board plugged in\n";
        for (int i = 0; i < 500000; ++i) out << 600 + i / 1000.0 << ",1,2,3,4,5,6,7,8\n";
    }
    asked = QString::fromStdString(halves);
    answer = QString::fromStdString(folder.File("halves.sr"));
    exporter.ExportMaxSamples = 0;
    exporter.ExportRecording();
    while (exporter.Exporter().Running() && !std::filesystem::exists(answer.toStdString()))
        QTest::qWait(1);
    std::ofstream(folder.File("halves-2.sr")) << "made meanwhile";
    ASSERT_TRUE(finished.size() > 3 || finished.wait(20000));
    const QString second = finished[3][1].toString();
    EXPECT_TRUE(second.endsWith(QString::fromUtf8(sigrok_export::kTakenMeanwhile) +
                                " (1 file before it is whole)"))
        << second.toStdString();
    EXPECT_TRUE(form.findChildren<QMessageBox*>(QStringLiteral("ExportSummary"))
                    .last()
                    ->text()
                    .endsWith("(1 file before it is whole)"));
    testing::internal::GetCapturedStderr();
}

}  // namespace
