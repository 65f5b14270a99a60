// SPDX-License-Identifier: GPL-3.0-or-later
// The window's additions on the offscreen platform: unused they change nothing; hold freezes
// the picture but not the clock, the slider or its focus; the saved picture is the window
// without the notice; Ctrl+R records what the handlers read and closing the window ends it.
#include "tests/window/window_actions_fixture.h"

namespace window_actions_test {
namespace {

// The plain window gets the same input by hand: level 100 on channels 1 to 8 and 30 timer calls
// match Tick(100, 30), so any pixel that differs comes from the additions.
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
    // The picture can't show a hidden child widget, so the widgets are counted as well.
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
        // An action without a shortcut ends in a bare bar, as "&Copy picture|" does. Separators
        // are left out, so this test says nothing about how the entries are grouped.
        if (!action->isSeparator()) texts << action->text() + "|" + action->shortcut().toString();
    }
    EXPECT_EQ(texts, (QStringList{"&Record…|Ctrl+R", "Stop recor&ding|Ctrl+R", "&Hold|Space",
                                  "&Save picture…|Ctrl+S", "&Copy picture|", "Cha&nnels…|",
                                  "&Export recording…|"}));
    // actions() still counts the separators, so the indexes 0 and 1 are right only while both
    // recording entries come before the first one. The two share Ctrl+R, and with no recording
    // running only the first may be enabled.
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    menu->close();
}

TEST_F(WindowActionsTest, SpaceHoldsThePictureButNotTheClockNorTheSlider) {
    Tick(60, 20);
    QSlider* slider = Slider();
    const int value = slider->value();
    const QImage held = Grab();
    // The key goes to the slider, not the form, because the slider has the focus in use; hold must
    // work from there without the slider taking the key.
    QTest::keyClick(slider, Qt::Key_Space);
    ASSERT_TRUE(form.Held());
    const QImage surface = form.Surface().Image();

    Tick(200, 40);  // what the sample clock would do while held
    // wait() returns at the first timeout after the call, so a running clock passes quickly and
    // the 5000 ms are only an upper limit.
    QSignalSpy ticks(form.findChild<SampleClock*>(QStringLiteral("Timer1")), &SampleClock::timeout);
    ASSERT_TRUE(ticks.wait(5000)) << "the sample clock stopped";
    EXPECT_EQ(form.Surface().Image(), surface);
    ASSERT_NE(host.Indicator(), nullptr);
    EXPECT_EQ(host.Indicator()->FirstLine(), QStringLiteral("HOLD"));
    // The grab dates from before the hold, at level 60, so a match also shows that the 40 ticks at
    // level 200 did not reach the picture.
    EXPECT_EQ(pictures.Picture(), held) << "the picture leaves the notice out";

    EXPECT_EQ(slider->value(), value);
    EXPECT_EQ(QApplication::focusWidget(), slider);
    QTest::keyClick(slider, Qt::Key_Right);  // the slider's own keys still work
    // This needs a starting value below the slider's maximum; at the maximum the key could not add
    // 1.
    EXPECT_EQ(slider->value(), value + 1);

    QTest::keyClick(slider, Qt::Key_Space);
    EXPECT_FALSE(form.Held());
    // Releasing the hold hides the notice but keeps the object, so Indicator() can still be read
    // here.
    EXPECT_FALSE(host.Indicator()->isVisible());
    Tick(200, 5);
    EXPECT_NE(form.Surface().Image(), surface) << "it runs on";
}

TEST_F(WindowActionsTest, TheNoticeCoversNoControlAndNoTrace) {
    host.ToggleHold();
    const QWidget* notice = host.Indicator();
    ASSERT_NE(notice, nullptr);
    for (const QWidget* child : form.findChildren<QWidget*>()) {
        // A child that is a window of its own has its geometry in screen coordinates, which can't
        // be compared with the notice's.
        if (child == notice || !child->isVisible() || child->isWindow()) continue;
        EXPECT_FALSE(child->geometry().intersects(notice->geometry()))
            << child->objectName().toStdString();
    }
    // Traces stay within y 32..632 and take a 2-pixel pen.
    EXPECT_GT(notice->geometry().top(), 633);
    // QRect::right() is the last column inside the rectangle, so 999 is the limit in a window 1000
    // wide.
    EXPECT_LE(notice->geometry().right(), 999);
}

TEST_F(WindowActionsTest, TheSavedPictureIsTheWindowWithoutTheNotice) {
    Tick(90, 50);
    const QImage before = Grab();
    host.ToggleHold();  // the notice shows, the window's own pixels stay
    const QString path = QString::fromStdString(folder.File("window.png"));
    // An empty string means success; otherwise it would hold the reason.
    EXPECT_EQ(pictures.SavePictureTo(path), QString());
    const QImage saved(path);
    ASSERT_FALSE(saved.isNull());
    const qreal ratio = form.devicePixelRatioF();
    // The file holds device pixels: at a ratio of 2 it would be 2000 by 1400.
    EXPECT_EQ(saved.size(), (QSize(1000, 700) * ratio));
    // A PNG may load in another pixel format than the grab has, and QImage's comparison is meant
    // to judge the pixels here, so both sides are brought to one format.
    EXPECT_EQ(saved.convertToFormat(before.format()),
              before.copy().convertToFormat(before.format()));
    EXPECT_NE(Grab(), before) << "the window itself shows the notice";
    pictures.CopyPicture();
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(before.format()), before);

    // Ctrl+S asks for a file in the pictures folder and saves the same picture there.
    answer = QString::fromStdString(folder.File("by-key.png"));
    QTest::keySequence(&form, QKeySequence(Qt::CTRL | Qt::Key_S));
    // SavePictureTo was given its path above and asked for none, so the key's question is the only
    // one.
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
    // The spy must exist before the key is pressed, or a Stopped sent at once would be missed. The
    // rows are counted only after the signal, when the file is complete.
    QSignalSpy stopped(&recording.Recorder(), &recording::Recorder::Stopped);
    QTest::keySequence(&form, QKeySequence(Qt::CTRL | Qt::Key_R));
    ASSERT_TRUE(stopped.wait(5000));
    EXPECT_FALSE(host.Indicator()->isVisible());
    EXPECT_EQ(Rows(ReadAll(answer.toStdString())).size(), 100u);

    answer = QString::fromStdString(folder.File("second.csv"));
    recording.Record();
    Feed(50, 7);
    form.close();  // Unload finishes the file before the window is gone
    // Read without waiting for Stopped, unlike the first file: close() may return only when all 50
    // rows are written.
    const auto rows = Rows(ReadAll(answer.toStdString()));
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_TRUE(rows.back().ends_with(",56,56,56,56,56,56,56,56"));
}

TEST_F(WindowActionsTest, AFailingFileSaysWhyInTheNotice) {
    // On Linux this device opens normally and refuses each write for lack of space, so the
    // recording starts and fails only once data is written.
    answer = QStringLiteral("/dev/full");
    recording.Record();
    QSignalSpy stopped(&recording.Recorder(), &recording::Recorder::Stopped);
    Feed(5, 0);
    ASSERT_TRUE(stopped.wait(5000));
    EXPECT_EQ(host.Indicator()->FirstLine(), QStringLiteral("REC STOPPED"));
    EXPECT_EQ(host.Indicator()->SecondLine(), QStringLiteral("No space left on device"));
    EXPECT_TRUE(host.Indicator()->isVisible());
    // The recording has already ended by itself; here the call only dismisses the notice, which
    // otherwise stays so that the reason can be read.
    recording.StopRecording();  // the notice goes
    EXPECT_FALSE(host.Indicator()->isVisible());

    // The folder "missing" does not exist, so opening the file fails inside Record() and there is
    // no signal to wait for.
    answer = QString::fromStdString(folder.File("missing/a.csv"));
    recording.Record();
    EXPECT_FALSE(recording.Recorder().Recording());
    EXPECT_EQ(host.Indicator()->SecondLine(), QStringLiteral("No such file or directory"));
}

TEST_F(WindowActionsTest, ARecordingThatCannotStartLeavesNoFileBehind) {
    answer = QString::fromStdString(folder.File("never.csv"));
    QDateTime::currentDateTime().toString();  // the zone read before descriptors run short
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // dup() returns the lowest free descriptor number, which is closed again at once; it serves
    // only to find where the next one will be.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit scarce = before;
    // The limit is one above the highest number allowed. If the lowest free one is 12, a limit of
    // 13 leaves just 12 to be opened, and a recording needs more than that one.
    scarce.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &scarce), 0);
    recording.Record();
    // Restored before any check of the result, since a failing ASSERT leaves the test at once and
    // later tests would inherit the low limit. Only the soft limit was lowered, so raising it
    // again needs no privilege.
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

}  // namespace
}  // namespace window_actions_test
