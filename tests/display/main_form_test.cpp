// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on the offscreen platform: layout, pixels of a grab, the level bars and the
// read-outs. A fake HID library stands in for the system's, so no device is touched.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "display/MainForm.h"
#include "display/frame_transport.h"
#include "display/level_bar.h"
#include "display/repaint_scheduler.h"
#include "display/sample_clock.h"
#include "hid_link/HIDDLLInterface.h"
#include "tests/hid/fake_hid_library.h"

namespace {

// Binds a library for HidAttach and HidDetach, from before the window exists until after.
struct BoundLibrary {
    explicit BoundLibrary(hid::HidFunctions& library) { HIDDLLInterface::BindLibrary(&library); }
    ~BoundLibrary() { HIDDLLInterface::BindLibrary(nullptr); }
};

class MainFormTest : public testing::Test {
  protected:
    template <typename T>
    T* Control(const char* name) {
        T* control = form.findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    void Tick(std::uint8_t level, int times = 1) {
        for (int k = 1; k <= 8; ++k) form.ChannelLevel[k] = level;
        for (int i = 0; i < times; ++i) form.Timer1Timer();
    }

    // The grab's colour at logical pixel (x, y), sampled at the middle of its device pixels.
    static QColor At(const QImage& image, int x, int y) {
        const qreal dpr = image.devicePixelRatio();
        return image.pixelColor(static_cast<int>((x + 0.5) * dpr),
                                static_cast<int>((y + 0.5) * dpr));
    }

    static QImage Grab(QWidget& widget) { return widget.grab().toImage(); }

    hid::testing::FakeHidLibrary library;
    BoundLibrary bound{library};
    MainForm form{library};
};

const QColor kBack = MainForm::BackColor;
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// Gathers the regions of the paint events of the widget it watches.
class PaintRegions final : public QObject {
  public:
    QRegion region;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

TEST_F(MainFormTest, WindowHasItsCaptionSizeFlagsAndIcon) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("MIRVOK 18F2550 PELIDRON"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), form.windowTitle());
    EXPECT_EQ(form.size(), QSize(1000, 700));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    const QList<QSize> sizes = form.windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    ASSERT_FALSE(library.calls.empty());
    EXPECT_EQ(library.calls.front(), "Connect(" + std::to_string(form.Handle()) + ")");
}

struct Place {
    const char* name;
    QRect geometry;
    const char* text;  // nullptr: no text
};

TEST_F(MainFormTest, ControlsSitAtTheirPlacesWithTheirTexts) {
    const Place places[] = {
        {"Label1", {0, 8, 57, 17}, "KANAL A"},
        {"Label2", {504, 8, 57, 17}, "KANAL B"},
        {"Label3", {0, 168, 57, 17}, "KANAL C"},
        {"Label4", {504, 168, 57, 17}, "KANAL D"},
        {"Label5", {0, 320, 57, 17}, "KANAL E"},
        {"Label6", {504, 320, 57, 17}, "KANAL F"},
        {"Label8", {0, 480, 57, 17}, "KANAL G"},
        {"Label7", {504, 480, 57, 17}, "KANAL H"},
        {"Label9", {144, 640, 105, 17}, "TOPLAM ZAMAN"},
        {"Label13", {304, 640, 73, 17}, "MİLİSANİYE"},
        {"Label10", {560, 640, 185, 17}, "ÖLÇÜM ÖRNEKLEME ZAMANI"},
        {"Label11", {800, 640, 73, 17}, "MİLİSANİYE"},
    };
    for (const Place& p : places) {
        QLabel* label = Control<QLabel>(p.name);
        if (!label) continue;
        EXPECT_EQ(label->geometry(), p.geometry) << p.name;
        EXPECT_EQ(label->text(), QString::fromUtf8(p.text)) << p.name;
        const QFontMetrics metrics(label->font());
        EXPECT_LE(metrics.horizontalAdvance(label->text()), p.geometry.width()) << p.name;
        EXPECT_LE(metrics.height(), p.geometry.height()) << p.name;
        EXPECT_TRUE(QFontMetrics(label->font()).inFontUcs4(U'İ'));
        EXPECT_EQ(label->focusPolicy(), Qt::NoFocus) << p.name;
    }
    const QRect bars[] = {{64, 8, 425, 17},    {568, 8, 425, 17},  {64, 168, 425, 17},
                          {568, 168, 425, 17}, {64, 320, 425, 17}, {568, 320, 425, 17},
                          {64, 480, 425, 17},  {568, 480, 425, 17}};
    for (int k = 1; k <= 8; ++k) {
        const std::string name = "ProgressBar" + std::to_string(k);
        LevelBar* bar = Control<LevelBar>(name.c_str());
        if (bar) {
            EXPECT_EQ(bar->geometry(), bars[k - 1]) << name;
        }
    }
    QSlider* slider = Control<QSlider>("Slider1");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->geometry(), QRect(0, 664, 993, 33));
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 1000);
    EXPECT_EQ(slider->singleStep(), 1);
    EXPECT_EQ(slider->pageStep(), 5);
}

TEST_F(MainFormTest, ReadOutsStartAsTheyStandAndFitTheirBoxes) {
    QLineEdit* text3 = Control<QLineEdit>("Text3");
    QLineEdit* text2 = Control<QLineEdit>("Text2");
    ASSERT_TRUE(text2 && text3);
    EXPECT_EQ(text3->geometry(), QRect(248, 640, 49, 19));
    EXPECT_EQ(text2->geometry(), QRect(752, 640, 41, 19));
    EXPECT_EQ(text3->text(), "500000");
    EXPECT_EQ(text2->text(), "1000");
    EXPECT_EQ(Control<SampleClock>("Timer1")->interval(), 10);
    EXPECT_EQ(Control<QTimer>("Timer2")->interval(), 100);
    form.show();
    for (QLineEdit* text : {text2, text3}) {
        // A text that does not fit scrolls: the cursor at the end would then not be the text's
        // full width right of the cursor at the start.
        text->setCursorPosition(0);
        const int start = text->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
        text->end(false);
        const int end = text->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
        EXPECT_EQ(end - start, QFontMetrics(text->font()).horizontalAdvance(text->text()))
            << text->objectName().toStdString();
        EXPECT_LT(end, text->width() - 1) << text->objectName().toStdString();
    }
}

TEST_F(MainFormTest, SliderHasTheFocusAndMovesByOneAndByFive) {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QSlider* slider = Control<QSlider>("Slider1");
    ASSERT_EQ(QApplication::focusWidget(), slider);
    slider->setValue(100);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(slider->value(), 101);
    QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_EQ(slider->value(), 106);
    QTest::keyClick(slider, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Control<QLineEdit>("Text2"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Control<QLineEdit>("Text3"));
}

struct ReadOutCase {
    int slider;
    const char* text2;
    const char* text3;
};

TEST_F(MainFormTest, ControlTickCopiesTheSliderIntoReadOutsAndSampleClock) {
    const ReadOutCase cases[] = {{1, "1", "500"}, {7, "7", "3500"}, {1000, "1000", "500000"}};
    for (const ReadOutCase& c : cases) {
        Control<QSlider>("Slider1")->setValue(c.slider);
        form.Timer2Timer();
        EXPECT_EQ(Control<QLineEdit>("Text2")->text(), c.text2);
        EXPECT_EQ(Control<QLineEdit>("Text3")->text(), c.text3);
        EXPECT_EQ(Control<SampleClock>("Timer1")->interval(), c.slider);
    }
}

TEST_F(MainFormTest, TypedTextIsReplacedOnTheNextControlTick) {
    Control<QSlider>("Slider1")->setValue(250);
    form.show();
    QLineEdit* text2 = Control<QLineEdit>("Text2");
    text2->setFocus();
    text2->selectAll();
    QTest::keyClicks(text2, "42");
    Control<QLineEdit>("Text3")->setText("typed");
    ASSERT_EQ(text2->text(), "42");
    // Wait for the real Timer2, not a direct call: the timer must be running and connected.
    ASSERT_TRUE(QTest::qWaitFor([text2] { return text2->text() != "42"; }, 2000));
    EXPECT_EQ(text2->text(), "250");
    EXPECT_EQ(Control<QLineEdit>("Text3")->text(), "125000");
    EXPECT_EQ(Control<SampleClock>("Timer1")->interval(), 250);
}

TEST_F(MainFormTest, SampleTickSetsTheLevelBars) {
    const std::uint8_t values[] = {0, 1, 127, 128, 254, 255, 3, 200};
    for (int k = 1; k <= 8; ++k) form.ChannelLevel[k] = values[k - 1];
    form.Timer1Timer();
    for (int k = 1; k <= 8; ++k) {
        const std::string name = "ProgressBar" + std::to_string(k);
        EXPECT_EQ(Control<LevelBar>(name.c_str())->value(), values[k - 1]) << name;
    }
}

// The window paints its level bars: filled left of the level, empty right of it, at every bar's
// place.
TEST_F(MainFormTest, GrabShowsEachLevelBarFilledUpToItsLevel) {
    const int levels[] = {0, 255, 128, 1, 254, 64, 200, 30};
    for (int k = 1; k <= 8; ++k) form.ChannelLevel[k] = levels[k - 1];
    form.Timer1Timer();
    const QImage image = Grab(form);
    const auto place = [this](int k) {
        return Control<LevelBar>(("ProgressBar" + std::to_string(k)).c_str())->geometry();
    };
    const QRect empty = place(1), full = place(2);
    const int middle = empty.height() / 2;
    ASSERT_NE(At(image, empty.x() + 200, empty.y() + middle),
              At(image, full.x() + 200, full.y() + middle));
    for (int k = 1; k <= 8; ++k) {
        const QRect bar = place(k);
        const int split = bar.width() * levels[k - 1] / 255;
        for (int dx : {-4, 4}) {
            const int x = split + dx;
            if (x < 6 || x > bar.width() - 6) continue;  // the rounded ends
            const QRect& look = dx < 0 ? full : empty;
            EXPECT_EQ(At(image, bar.x() + x, bar.y() + middle),
                      At(image, look.x() + x, look.y() + middle))
                << "bar " << k << " at " << x << (dx < 0 ? " (filled)" : " (empty)");
        }
    }
}

TEST_F(MainFormTest, GrabShowsBackgroundAndLineShapes) {
    const QImage image = Grab(form);
    ASSERT_EQ(image.size(), QSize(1000, 700) * image.devicePixelRatio());
    // Background in the plot bands, the header gaps and the bottom strip.
    for (QPoint p : {QPoint(250, 100), QPoint(750, 250), QPoint(30, 400), QPoint(980, 600),
                     QPoint(493, 16), QPoint(60, 12), QPoint(530, 645), QPoint(996, 680)}) {
        EXPECT_EQ(At(image, p.x(), p.y()), kBack) << p.x() << "," << p.y();
    }
    // Horizontal red lines are three rows thick around their y; the divider three columns.
    for (int y : {32, 160, 192, 312, 344, 472, 504, 632}) {
        for (int x : {10, 300, 700, 999}) {
            EXPECT_EQ(At(image, x, y - 1), kRed) << x << "," << y;
            EXPECT_EQ(At(image, x, y), kRed) << x << "," << y;
            EXPECT_EQ(At(image, x, y + 1), kRed) << x << "," << y;
        }
        EXPECT_EQ(At(image, 300, y - 2), kBack) << y;
        EXPECT_EQ(At(image, 300, y + 2), kBack) << y;
    }
    EXPECT_EQ(At(image, 300, 0), kRed);
    EXPECT_EQ(At(image, 300, 1), kRed);
    EXPECT_EQ(At(image, 300, 2), kBack);
    for (int y : {0, 16, 100, 250, 630}) {
        EXPECT_EQ(At(image, 495, y), kRed) << y;
        EXPECT_EQ(At(image, 496, y), kRed) << y;
        EXPECT_EQ(At(image, 497, y), kRed) << y;
        if (y == 0) continue;  // Line7 crosses there
        EXPECT_EQ(At(image, 494, y), kBack) << y;
        EXPECT_EQ(At(image, 498, y), kBack) << y;
    }
    EXPECT_EQ(At(image, 496, 640), kBack);  // the divider ends at Line10
    // The blue lines under the bottom strip's texts.
    for (int x : {0, 70, 143}) EXPECT_EQ(At(image, x, 648), kBlue) << x;
    for (int x : {377, 430, 487}) EXPECT_EQ(At(image, x, 648), kBlue) << x;
    EXPECT_EQ(At(image, 400, 646), kBack);
    EXPECT_EQ(At(image, 400, 647), kBlue);
    EXPECT_EQ(At(image, 400, 649), kBlue);
    EXPECT_EQ(At(image, 400, 650), kBack);
    EXPECT_EQ(At(image, 489, 648), kBack);
    EXPECT_EQ(At(image, 530, 648), kBack);
}

TEST_F(MainFormTest, GrabShowsTracesAtTheLevelsFed) {
    Tick(0);         // first tick: from the baselines
    Tick(255, 99);   // x 1 to 100 at full scale: y 32, 184, 344, 504
    Tick(128, 200);  // x 101 to 300 at y 96, 248, 408, 568
    const QImage image = Grab(form);
    for (int column = 0; column < 2; ++column) {
        const int x = 200 + 500 * column;
        for (int y : {96, 248, 408, 568}) {
            EXPECT_EQ(At(image, x, y), kRed) << x << "," << y;
            EXPECT_EQ(At(image, x, y - 3), kBack) << x << "," << y;
            EXPECT_EQ(At(image, x, y + 3), kBack) << x << "," << y;
        }
        // At full scale row 2's trace runs above its band's upper line into the header strip:
        // seen in the gap between label and level bar, hidden under both.
        const int left = 500 * column;
        EXPECT_EQ(At(image, left + 62, 184), kRed) << "between label and bar " << left;
        EXPECT_EQ(At(image, left + 30, 184), kBack) << "under the label " << left;
        EXPECT_NE(At(image, left + 80, 184), kRed) << "under the level bar " << left;
        EXPECT_EQ(At(image, left + 80, 96), kBack) << left;
        EXPECT_EQ(At(image, left + 80, 248), kBack) << left;
    }
    // Nothing drawn beyond the traces' ends (x 300 and 800).
    EXPECT_EQ(At(image, 310, 96), kBack);
    EXPECT_EQ(At(image, 810, 248), kBack);
    EXPECT_EQ(At(image, 310, 400), kBack);

    if (const char* path = std::getenv("PELIDRON_SCREENSHOT")) {
        form.grab().save(QString::fromLocal8Bit(path));
    }
}

TEST_F(MainFormTest, WrapClearsTheSurfaceAndStartsAtTheOldHeight) {
    Tick(128, 500);  // one whole sweep at y 96 in row 1
    ASSERT_EQ(At(Grab(form), 400, 96), kRed);
    Tick(0);  // the wrap: cleared, then (0, 96) to (1, 160)
    const QImage image = Grab(form);
    EXPECT_EQ(At(image, 400, 96), kBack);
    EXPECT_EQ(At(image, 900, 96), kBack);
    EXPECT_EQ(At(image, 0, 96), kRed);
    EXPECT_EQ(At(image, 500, 96), kRed);
}

// At the wrap the window repaints what the sweep drew, not the whole window: every pixel the
// clear changed (the traces, where they ran into the header strips the labels and bars too)
// must be in what is painted.
TEST_F(MainFormTest, WrapRepaintsEveryPixelTheClearChanges) {
    Control<SampleClock>("Timer1")->stop();  // the ticks are this test's
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // A sweep along the baselines with a spike to full scale now and then: lines that run up
    // the whole band into the header strip in a few columns only.
    for (int i = 0; i < 500; ++i) {
        for (int k = 1; k <= 8; ++k) form.ChannelLevel[k] = (i + 7 * k) % 50 == 0 ? 255 : 0;
        form.Timer1Timer();
    }
    QTest::qWait(80);  // every frame painted
    const QImage before = Grab(form);

    PaintRegions painted;
    form.installEventFilter(&painted);
    Tick(0);  // the wrap
    QTest::qWait(80);
    form.removeEventFilter(&painted);
    const QImage after = Grab(form);
    ASSERT_EQ(before.size(), after.size());
    int changed = 0, missed = 0;
    for (int y = 0; y < form.height(); ++y) {
        for (int x = 0; x < form.width(); ++x) {
            if (At(before, x, y) == At(after, x, y)) continue;
            ++changed;
            if (!painted.region.contains(QPoint(x, y)) && ++missed <= 3) {
                ADD_FAILURE() << "changed, not repainted: " << x << "," << y;
            }
        }
    }
    EXPECT_GT(changed, 1000) << "the wrap cleared too little to tell";
    EXPECT_EQ(missed, 0);
}

TEST_F(MainFormTest, EveryTickRepaintsWhatItChangesOnTheScreenAndNoMore) {
    // What the ticks paint against what they change: steps up and down, and runs at levels 0 and
    // 1, whose traces lie under the bands' red lines (level 1 gives 160 - 0.5, rounded to 160).
    Control<SampleClock>("Timer1")->stop();  // the ticks are this test's
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    enum class Expect { Either, Paints, Quiet };
    struct Run {
        std::uint8_t level;
        int ticks;
        Expect frames;
    };
    const Run runs[] = {
        {0, 3, Expect::Either},    // the sweep's first steps, at the bands' left edges
        {0, 30, Expect::Quiet},    // under the red lines: nothing on the screen changes
        {1, 1, Expect::Paints},    // the level bars show it; the trace stays on its row
        {1, 10, Expect::Quiet},    // on the row of level 0's line, under it
        {128, 3, Expect::Paints},  // up to the middle and along it
        {255, 3, Expect::Paints},  // up to full scale
        {0, 2, Expect::Paints},    // down from full scale: a long step, drawn and shown
        {0, 30, Expect::Quiet},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(testing::Message() << run.ticks << " ticks at level " << int(run.level));
        // A quiet run is looked at as a whole, the others tick by tick.
        const int perLook = run.frames == Expect::Quiet ? run.ticks : 1;
        PaintRegions painted;
        int changed = 0, missed = 0;
        for (int done = 0; done < run.ticks; done += perLook) {
            QTest::qWait(20);  // the last frame painted
            const QImage before = Grab(form);
            form.installEventFilter(&painted);
            Tick(run.level, perLook);
            QTest::qWait(40);  // the frame of these ticks, if any, painted
            form.removeEventFilter(&painted);
            const QImage after = Grab(form);
            for (int y = 0; y < form.height(); ++y) {
                for (int x = 0; x < form.width(); ++x) {
                    if (At(before, x, y) == At(after, x, y)) continue;
                    ++changed;
                    if (!painted.region.contains(QPoint(x, y))) {
                        if (++missed <= 3) {
                            ADD_FAILURE() << "changed " << x << "," << y << " without a repaint";
                        }
                    }
                }
            }
        }
        EXPECT_EQ(missed, 0);
        if (run.frames == Expect::Quiet) {
            EXPECT_EQ(changed, 0);
            EXPECT_TRUE(painted.region.isEmpty()) << "repainted what did not change";
        }
        if (run.frames == Expect::Paints) {
            EXPECT_GT(changed, 0);
        }
    }
}

TEST_F(MainFormTest, SliderChangeKeepsTheSweepGoing) {
    Tick(128, 50);
    Control<QSlider>("Slider1")->setValue(3);
    form.Timer2Timer();
    Tick(128, 50);
    EXPECT_EQ(form.Traces[1].X, 100);
    EXPECT_EQ(At(Grab(form), 20, 96), kRed);
}

// The window's paint sets the surface's and the line shapes' pixels itself where the target is an
// image of 32-bit pixels (the backing store), and paints with QPainter elsewhere: both must give
// the same pixels, for the whole window and for a frame's narrow strips across the line shapes
// and the level bars, at the target's origin and at an offset.
TEST_F(MainFormTest, PaintSetsTheSamePixelsWhereverItPaints) {
    Tick(0);
    for (int i = 0; i < 300; ++i) {
        // Levels sweeping the whole range, so that traces cross their bands' lines and run into
        // the header strips under the level bars.
        for (int k = 1; k <= 8; ++k)
            form.ChannelLevel[k] = static_cast<std::uint8_t>(i * 7 + k * 31);
        form.Timer1Timer();
    }
    const int x = form.Traces[1].X;
    const QRegion strips = QRegion(x - 3, 0, 6, 700) + QRegion(500 + x - 3, 0, 6, 700) +
                           QRegion(490, 150, 20, 40) + QRegion(60, 5, 30, 30);
    struct Target {
        const char* name;
        QImage::Format format;
        QPoint offset;
    };
    const Target kTargets[] = {{"premultiplied", QImage::Format_ARGB32_Premultiplied, {0, 0}},
                               {"rgb32 at an offset", QImage::Format_RGB32, {7, 5}},
                               {"argb32 at an offset", QImage::Format_ARGB32, {3, 0}}};
    QRegion controls;
    for (const QWidget* child : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isHidden()) controls += child->geometry();
    }
    for (const QRegion& region : {QRegion(form.rect()), strips}) {
        // The painter's own path: a target of another pixel format.
        QImage reference(form.size() + QSize(10, 10), QImage::Format_RGB888);
        reference.fill(Qt::green);
        for (const Target& target : kTargets) {
            SCOPED_TRACE(target.name);
            QImage painted(reference.size(), target.format);
            painted.fill(Qt::green);
            form.render(&painted, target.offset, region);
            QImage expected = reference;
            form.render(&expected, target.offset, region);
            // The labels, text boxes and slider paint themselves over the window, and their
            // text comes out a shade apart on a target of another format; they are left out.
            const QImage got = painted.convertToFormat(QImage::Format_RGB888);
            int differ = 0;
            for (int y = 0; y < got.height(); ++y) {
                for (int x = 0; x < got.width(); ++x) {
                    const QPoint at = QPoint(x, y) - target.offset;
                    if (!controls.contains(at) && got.pixel(x, y) != expected.pixel(x, y)) {
                        if (++differ <= 3)
                            ADD_FAILURE() << "differs at " << at.x() << "," << at.y();
                    }
                }
            }
            EXPECT_EQ(differ, 0) << region.rectCount() << " rectangles";
        }
    }
}

// Records the paint events it gets.
class PaintRecorder final : public QWidget {
  public:
    std::vector<QRegion> paints;

  protected:
    void paintEvent(QPaintEvent* event) override { paints.push_back(event->region()); }
};

TEST(RepaintScheduler, GathersMarksIntoOnePaintAtTheNextFrame) {
    PaintRecorder widget;
    widget.resize(200, 100);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QTest::qWait(50);
    widget.paints.clear();

    RepaintScheduler repaints(30);
    const QRect marks[] = {{10, 10, 3, 3}, {50, 20, 4, 4}, {150, 80, 2, 2}};
    for (const QRect& mark : marks) repaints.MarkDirty(&widget, mark);
    QCoreApplication::processEvents();
    EXPECT_TRUE(widget.paints.empty()) << "painted before the frame";

    ASSERT_TRUE(QTest::qWaitFor([&widget] { return !widget.paints.empty(); }, 1000));
    QTest::qWait(100);  // and no second paint follows for marks already shown
    ASSERT_EQ(widget.paints.size(), 1u);
    for (const QRect& mark : marks) EXPECT_TRUE(widget.paints[0].contains(mark));
}

// A steady marker (the sample tick) calls FlushIfFrameDue after its marks: the frame is painted
// inside that call, with no turn of the event loop, at most once a frame period, and holds
// every mark since the last frame; a mark no call follows still gets the timer's frame.
TEST(RepaintScheduler, FramesRideOnASteadyMarkersCallsAtMostOnceAPeriod) {
    PaintRecorder widget;
    widget.resize(600, 100);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QTest::qWait(50);
    constexpr int kFrameMs = 30;
    RepaintScheduler repaints(kFrameMs);
    repaints.MarkDirty(&widget, QRect(0, 0, 2, 2));
    widget.paints.clear();
    ASSERT_TRUE(QTest::qWaitFor([&widget] { return !widget.paints.empty(); }, 1000));

    // 200 ms of marks a millisecond apart, the event loop never run meanwhile.
    std::vector<QRect> sinceFrame;
    std::vector<double> paintedAtMs;
    QElapsedTimer clock;
    clock.start();
    for (int column = 0; clock.elapsed() < 200; ++column) {
        const QRect mark(column % 600, 10 + column % 50, 1, 3);
        repaints.MarkDirty(&widget, mark);
        sinceFrame.push_back(mark);
        const std::size_t before = widget.paints.size();
        const double calledAtMs = clock.nsecsElapsed() / 1e6;
        repaints.FlushIfFrameDue();
        if (widget.paints.size() > before) {
            paintedAtMs.push_back(calledAtMs);
            for (const QRect& r : sinceFrame)
                EXPECT_TRUE(widget.paints.back().contains(r)) << r.x() << "," << r.y();
            sinceFrame.clear();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(paintedAtMs.size(), 3u);
    EXPECT_LE(paintedAtMs.size(), 200u / kFrameMs + 1);
    // The scheduler allows itself half a millisecond, for a tick as long as the frame period.
    for (std::size_t i = 1; i < paintedAtMs.size(); ++i) {
        EXPECT_GE(paintedAtMs[i] - paintedAtMs[i - 1], kFrameMs - 1) << "frame " << i;
    }

    const std::size_t painted = widget.paints.size();
    const QRect last(590, 90, 3, 3);
    repaints.MarkDirty(&widget, last);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.paints.size() > painted; }, 1000));
    EXPECT_TRUE(widget.paints.back().contains(last));
}

// The same with the window's own sample clock at its default 10 ms and the event loop running:
// once a frame has come from the timer, between two ticks, the frames go back to riding on the
// ticks (the timer must not come first again and again, each time a wake-up of its own).
TEST(RepaintScheduler, FramesGoBackToTheTicksAfterATimersFrame) {
    PaintRecorder widget;
    widget.resize(600, 100);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QTest::qWait(50);
    RepaintScheduler repaints(17);
    SampleClock clock;
    clock.setInterval(10);
    int ticks = 0, fromTicks = 0;
    QObject::connect(&clock, &SampleClock::timeout, [&] {
        const std::size_t before = widget.paints.size();
        repaints.MarkDirty(&widget, QRect(ticks++ * 4 % 600, 10, 4, 4));
        repaints.FlushIfFrameDue();
        fromTicks += static_cast<int>(widget.paints.size() - before);
    });
    const std::size_t before = widget.paints.size();
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(600, &loop, &QEventLoop::quit);
    loop.exec();
    clock.stop();
    const int frames = static_cast<int>(widget.paints.size() - before);
    // A frame every second tick, about 30; the first of them from the timer.
    EXPECT_GE(frames, 15);
    EXPECT_GE(fromTicks, frames - 3)
        << frames - fromTicks << " of " << frames << " frames came from the timer";
}

// A frame's region goes to the X server in pieces, each flushed as one rectangle: together they
// cover the region, and none is much larger than the part of the region it holds.
TEST(FramePieces, CoverTheRegionAndStayTight) {
    struct Case {
        const char* name;
        std::vector<QRect> rects;
        std::size_t most;  // pieces at most
    };
    std::vector<QRect> stairs, wrap;
    for (int row = 0; row < 40; ++row) stairs.emplace_back(100 + row, 16 * row, 32, 16);
    // Cells of 32 x 16 along two traces, as a wrap repaints them.
    for (int column = 0; column < 15; ++column) {
        wrap.emplace_back(32 * column, 32 + 16 * (column % 4), 32, 16);
        wrap.emplace_back(500 + 32 * column, 344 + 16 * (column / 3), 32, 16);
    }
    const Case cases[] = {
        {"one strip", {{10, 40, 19, 12}}, 1},
        {"strips in four bands and two halves",
         {{10, 40, 19, 12}, {510, 60, 19, 30}, {10, 200, 19, 8}, {510, 250, 19, 9}},
         4},
        {"a level bar's columns beside a strip", {{64, 8, 28, 17}, {10, 40, 19, 12}}, 2},
        {"stairs one column apart", stairs, 40},
        {"a wrap's cells", wrap, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QRegion region;
        for (const QRect& r : c.rects) region += r;
        const std::vector<QRect> pieces = display::Pieces(region);
        EXPECT_LE(pieces.size(), c.most);
        QRegion covered;
        qint64 piecesArea = 0;
        for (const QRect& piece : pieces) {
            covered += piece;
            piecesArea += qint64{piece.width()} * piece.height();
            const QRegion inside = region & piece;
            qint64 held = 0;
            for (const QRect& r : inside) held += qint64{r.width()} * r.height();
            EXPECT_LE(qint64{piece.width()} * piece.height(), 1.1 * held)
                << piece.x() << "," << piece.y() << " " << piece.width() << "x" << piece.height();
        }
        EXPECT_TRUE((region - covered).isEmpty());
        qint64 area = 0;
        for (const QRect& r : region) area += qint64{r.width()} * r.height();
        EXPECT_LE(piecesArea, 1.1 * area);
    }
}

TEST_F(MainFormTest, CloseUnloadsAndEndsTheEventLoop) {
    form.show();
    QTimer::singleShot(0, &form, &QWidget::close);
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(library.calls.back(), "Disconnect()");
}

}  // namespace
