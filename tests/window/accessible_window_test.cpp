// SPDX-License-Identifier: GPL-3.0-or-later
// The window's accessible tree as Qt hands it to the AT-SPI bridge, on the offscreen platform:
// the eight panels named by their labels, each with its level bar (its level as the value) and
// its band; the slider as the sampling interval with its value after a key; the read-outs by
// name; the notice a status bar whose name is what it says; and not a pixel changed by any of
// it. tests/a11y/ reads the same tree over the AT-SPI bus.
#include "window/accessible_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <functional>

#include "display/MainForm.h"
#include "display/sample_clock.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "tests/lib/contrast.h"
#include "window/status_indicator.h"
#include "window/window_host.h"

namespace window {
namespace {

struct Window {
    Window() {
        form.findChild<SampleClock*>(QStringLiteral("Timer1"))->stop();
        form.findChild<QTimer*>(QStringLiteral("Timer2"))->stop();
    }
    hid::testing::FakeHidLibrary library;
    hid::testing::BoundLibrary bound{library};
    MainForm form{library};
    WindowHost host{form};
};

QString Name(QAccessibleInterface* node) {
    return node ? node->text(QAccessible::Name) : QStringLiteral("(none)");
}

TEST(AccessibleWindow, ThePanelsHoldTheirBarsWithTheirLevelsAndTheirBands) {
    Window w;
    AccessibleWindow accessible(w.host);
    w.form.show();
    for (int k = 1; k <= 8; ++k) w.form.ChannelLevel[k] = static_cast<std::uint8_t>(30 * k);
    w.form.Timer1Timer();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&w.form);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->role(), QAccessible::Window);
    EXPECT_EQ(Name(root), MainForm::Caption);
    struct Panel {
        const char* name;
        QRect band;  // in the window
    };
    const Panel panels[] = {
        {"KANAL A", {0, 32, 500, 128}},  {"KANAL B", {500, 32, 500, 128}},
        {"KANAL C", {0, 192, 500, 120}}, {"KANAL D", {500, 192, 500, 120}},
        {"KANAL E", {0, 344, 500, 128}}, {"KANAL F", {500, 344, 500, 128}},
        {"KANAL G", {0, 504, 500, 128}}, {"KANAL H", {500, 504, 500, 128}},
    };
    for (int k = 1; k <= 8; ++k) {
        const Panel& expected = panels[k - 1];
        QAccessibleInterface* panel = root->child(k - 1);
        ASSERT_NE(panel, nullptr) << expected.name;
        EXPECT_EQ(panel->role(), QAccessible::Pane);
        EXPECT_EQ(Name(panel), QString::fromUtf8(expected.name));
        EXPECT_EQ(root->indexOfChild(panel), k - 1);
        EXPECT_EQ(panel->parent(), root);
        ASSERT_EQ(panel->childCount(), 2) << expected.name;

        QAccessibleInterface* bar = panel->child(0);
        EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
        EXPECT_EQ(Name(bar), QString::fromUtf8(expected.name) + " level");
        EXPECT_EQ(bar->parent(), panel) << "the bar's way up is the way down";
        EXPECT_EQ(panel->indexOfChild(bar), 0);
        EXPECT_FALSE(bar->state().invisible) << "drawn by the window, though a hidden widget";
        QAccessibleValueInterface* value = bar->valueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->currentValue().toInt(), 30 * k);
        EXPECT_EQ(value->minimumValue().toInt(), 0);
        EXPECT_EQ(value->maximumValue().toInt(), 255);

        QAccessibleInterface* band = panel->child(1);
        EXPECT_EQ(band->role(), QAccessible::Chart);
        EXPECT_EQ(Name(band), QString::fromUtf8(expected.name) + " trace");
        EXPECT_FALSE(band->text(QAccessible::Description).isEmpty());
        EXPECT_EQ(band->parent(), panel);
        const QRect place(w.form.mapToGlobal(expected.band.topLeft()), expected.band.size());
        EXPECT_EQ(band->rect(), place) << expected.name;
        // What a screen reader's pointer finds there.
        const QPoint middle = place.center();
        EXPECT_EQ(root->childAt(middle.x(), middle.y()), panel) << expected.name;
        EXPECT_EQ(panel->childAt(middle.x(), middle.y()), band) << expected.name;
    }
    // The labels that name the panels are not read twice; the rest of the window is.
    QStringList others;
    for (int i = 8; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(root->indexOfChild(child), i);
        others << Name(child);
    }
    EXPECT_EQ(others, (QStringList{"TOPLAM ZAMAN", "MİLİSANİYE", "ÖLÇÜM ÖRNEKLEME ZAMANI",
                                   "MİLİSANİYE", "Total time (ms)", "Sampling interval (ms)",
                                   "Sampling interval in milliseconds"}));
}

TEST(AccessibleWindow, TheSliderIsTheIntervalAndTheNoticeSaysWhatItShows) {
    Window w;
    AccessibleWindow accessible(w.host);
    w.form.show();
    w.form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.form));
    auto* slider = w.form.findChild<QSlider*>(QStringLiteral("Slider1"));
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(slider);
    EXPECT_EQ(node->role(), QAccessible::Slider);
    EXPECT_EQ(Name(node), QStringLiteral("Sampling interval in milliseconds"));
    EXPECT_FALSE(node->text(QAccessible::Description).isEmpty());
    QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_EQ(node->valueInterface()->currentValue().toInt(), 15);

    w.host.ToggleHold();
    QAccessibleInterface* notice = QAccessible::queryAccessibleInterface(w.host.Indicator());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->role(), QAccessible::StatusBar);
    EXPECT_EQ(Name(notice), QStringLiteral("HOLD"));
    w.host.Notice().SetRecording(true);
    EXPECT_EQ(Name(notice), QStringLiteral("● REC HOLD"));
    w.host.ToggleHold();
    w.host.Notice().SetRecording(false);
    EXPECT_EQ(Name(notice), QString()) << "hidden, it says nothing";
}

// Names and interfaces are for a screen reader only: the window as drawn is the same.
TEST(AccessibleWindow, NotAPixelChanges) {
    Window plain;
    plain.form.show();
    const QImage before = plain.form.grab().toImage();
    Window named;
    AccessibleWindow accessible(named.host);
    named.form.show();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&named.form);
    for (int i = 0; i < root->childCount(); ++i) root->child(i)->text(QAccessible::Name);
    EXPECT_EQ(named.form.grab().toImage(), before);
}

// WCAG's contrast, from what is drawn: the notice's words as text (4.5:1) on the window's colour,
// the traces as graphics (3:1). The window's own red on its blue meets 3:1 by a hair
// (3.0003:1); the notice's colours are ours.
TEST(AccessibleWindow, TheNoticesWordsAndTheTracesStandOutEnough) {
    Window w;
    w.form.show();
    StatusIndicator& notice = w.host.Notice();
    struct Case {
        const char* state;
        std::function<void()> set;
    };
    const Case cases[] = {
        {"REC", [&] { notice.SetRecording(true); }},
        {"HOLD", [&] { notice.SetHeld(true); }},
        {"NO BOARD",
         [&] {
             notice.SetBoardNotice(BoardNotice{QStringLiteral("NO BOARD"), {}});
         }},
        {"NO ACCESS",
         [&] {
             notice.SetBoardNotice({QStringLiteral("NO ACCESS"), QStringLiteral("x"), true});
         }},
        {"WAIT", [&] { notice.SetTrigger(QStringLiteral("WAIT")); }},
        {"REC STOPPED", [&] { notice.SetRecordingFailure(QStringLiteral("disk full")); }},
        {"REPLAY",
         [&] {
             notice.SetReplay({QStringLiteral("a.csv"), QStringLiteral("REPLAY"), {}, {}});
         }},
        {"PAUSED",
         [&] {
             notice.SetReplay({QStringLiteral("a.csv"), QStringLiteral("PAUSED"), {}, {}});
         }},
    };
    for (const Case& c : cases) {
        notice.SetRecording(false);
        notice.SetHeld(false);
        notice.SetBoardNotice({});
        notice.SetTrigger({});
        notice.SetRecordingFailure({});
        notice.SetReplay({});
        c.set();
        ASSERT_TRUE(notice.isVisible()) << c.state;
        const QColor text = contrast::MostDistinct(notice.grab().toImage(), MainForm::BackColor);
        EXPECT_GE(contrast::Ratio(text, MainForm::BackColor), 4.5)
            << c.state << ": " << text.name().toStdString();
    }
    for (int k = 1; k <= 8; ++k) w.form.ChannelLevel[k] = 128;
    for (int i = 0; i < 20; ++i) w.form.Timer1Timer();
    const QImage band = w.form.grab(QRect(1, 40, 30, 110)).toImage();
    const QColor trace = contrast::MostDistinct(band, MainForm::BackColor);
    EXPECT_EQ(trace, MainForm::TraceColor);
    EXPECT_GE(contrast::Ratio(trace, MainForm::BackColor), 3.0);
}

}  // namespace
}  // namespace window
