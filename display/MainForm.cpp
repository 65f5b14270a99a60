// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/MainForm.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <optional>

#include "display/level_bar.h"
#include "display/pixel_target.h"
#include "display/sample_clock.h"
#include "hid_link/HIDDLLInterface.h"

namespace {

struct ControlPlace {
    const char* name;
    QRect geometry;  // left, top, width, height
    const char* text;
};

constexpr ControlPlace kLabels[] = {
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

// Level bar k (ProgressBar1 to ProgressBar8) at index k - 1.
constexpr QRect kLevelBars[] = {
    {64, 8, 425, 17},   {568, 8, 425, 17},   {64, 168, 425, 17}, {568, 168, 425, 17},
    {64, 320, 425, 17}, {568, 320, 425, 17}, {64, 480, 425, 17}, {568, 480, 425, 17},
};

constexpr QColor kRed{255, 0, 0};
constexpr QColor kBlue{0, 0, 255};

// A line shape: a straight line 3 pixels wide, horizontal or vertical, from `from` to `to`.
struct LineShape {
    const char* name;
    QPoint from, to;
    QColor color;

    // The pixels it covers: one either side of the line's axis, from its lower end up to
    // (not including) its higher end.
    constexpr QRect Pixels() const {
        constexpr int kWidth = 3;
        const auto length = [](int a, int b) { return a < b ? b - a : a - b; };
        if (from.y() == to.y()) {
            return QRect(std::min(from.x(), to.x()), from.y() - kWidth / 2,
                         length(from.x(), to.x()), kWidth);
        }
        return QRect(from.x() - kWidth / 2, std::min(from.y(), to.y()), kWidth,
                     length(from.y(), to.y()));
    }
};

constexpr std::array<LineShape, 12> kLineShapes = {{
    {"Line7", {0, 0}, {1000, 0}, kRed},
    {"Line1", {0, 32}, {1000, 32}, kRed},
    {"Line3", {0, 160}, {1000, 160}, kRed},
    {"Line4", {0, 192}, {1000, 192}, kRed},
    {"Line5", {0, 312}, {1000, 312}, kRed},
    {"Line6", {0, 344}, {1000, 344}, kRed},
    {"Line8", {0, 472}, {1000, 472}, kRed},
    {"Line9", {0, 504}, {1000, 504}, kRed},
    {"Line10", {0, 632}, {1000, 632}, kRed},
    {"Line2", {496, -16}, {496, 632}, kRed},
    {"Line11", {144, 648}, {0, 648}, kBlue},
    {"Line12", {376, 648}, {488, 648}, kBlue},
}};

constexpr std::array<QRect, 12> kLineShapePixels = [] {
    std::array<QRect, 12> pixels;
    for (std::size_t k = 0; k < pixels.size(); ++k) pixels[k] = kLineShapes[k].Pixels();
    return pixels;
}();

// Rectangle tests inline: QRect's own are calls into QtCore, and a frame's paint makes about 150
// of them (12 line shapes and 8 bars against each of its rectangles), a fifth of its work.
constexpr bool Touch(const QRect& a, const QRect& b) {
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom() && !a.isEmpty() && !b.isEmpty();
}
constexpr bool Holds(const QRect& outer, const QRect& inner) {
    return outer.left() <= inner.left() && inner.right() <= outer.right() &&
           outer.top() <= inner.top() && inner.bottom() <= outer.bottom();
}
constexpr QRect Common(const QRect& a, const QRect& b) {
    return QRect(QPoint(std::max(a.left(), b.left()), std::max(a.top(), b.top())),
                 QPoint(std::min(a.right(), b.right()), std::min(a.bottom(), b.bottom())));
}

// "MS Sans Serif" 8.25 pt bold does not exist here; DejaVu Sans Bold carries the Turkish
// letters. Sizes in pixels, so the texts fit their boxes at any DPI: at 11 pixels
// "ÖLÇÜM ÖRNEKLEME ZAMANI" takes 177 of its 185 pixels and "KANAL H" 55 of 57. The text boxes
// get 10 pixels: at 11 "500000" (46 pixels) would fill the 49-pixel box up to its frame, at 10
// (42 pixels) it keeps a margin.
constexpr int kLabelFontPixels = 11;
constexpr int kTextBoxFontPixels = 10;

QFont FormFont(int pixelSize) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

int FrameMsOfPrimaryScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal hz = screen ? screen->refreshRate() : 60;
    // Rounded up: a 16 ms frame on a 60 Hz screen gives 62.5 frames a second.
    return hz > 0 ? std::clamp(static_cast<int>(std::ceil(1000 / hz)), 4, 50) : 17;
}

qreal DevicePixelRatioOfPrimaryScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1;
}

}  // namespace

MainForm::MainForm(hid::HidFunctions& library)
    : acquisition::DeviceHandlers(library),
      repaints_(FrameMsOfPrimaryScreen()),
      surface_(ClientSize, DevicePixelRatioOfPrimaryScreen(), BackColor) {
    Q_INIT_RESOURCE(display);
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(Caption);
    // A normal top-level window with only the close box. Not a tool window: metacity and mutter
    // then neither focus it at open nor offer it in alt-tab, xfwm4 leaves it out of alt-tab. And
    // not marked to skip the taskbar: openbox, xfwm4, metacity and mutter all take such a window
    // out of alt-tab too (openbox does not even focus it), and a window nobody can get back is a
    // lost program. So it is in the taskbar. tests/wm/ runs it under each.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(ClientSize);
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/pelidron-16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/pelidron-32.png"), QSize(32, 32));
    setWindowIcon(icon);
    // The surface covers every pixel, so Qt need not clear behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, BackColor);
    setPalette(palette);
    setFont(FormFont(kLabelFontPixels));
    BuildControls();
    // The sweep's frames: painted by the window itself, each strip sent on its own (on X11).
    repaints_.PaintFramesWith(
        this, [this](QPainter& painter, const QRegion& region) { PaintAreas(painter, region); });

    handle_ = winlayer::AttachWindowHandle(this);
    HIDDLLInterface::Receiver = this;
    Load();
}

MainForm::~MainForm() {
    Unload();  // in case the window is destroyed without being closed
    if (HIDDLLInterface::Receiver == this) HIDDLLInterface::Receiver = nullptr;
}

void MainForm::BuildControls() {
    for (const ControlPlace& place : kLabels) {
        auto* label = new QLabel(QString::fromUtf8(place.text), this);
        label->setObjectName(QString::fromUtf8(place.name));
        label->setGeometry(place.geometry);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Opaque in the window's colour, so a trace that runs into a header strip is hidden
        // under the label.
        label->setAutoFillBackground(true);
    }
    for (int k = 1; k <= acquisition::kChannels; ++k) {
        LevelBar* bar = new LevelBar(repaints_, this);
        bar->setObjectName(QStringLiteral("ProgressBar%1").arg(k));
        bar->setGeometry(kLevelBars[k - 1]);
        ProgressBar[k - 1] = bar;
    }

    Text3 = new QLineEdit(QStringLiteral("500000"), this);
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->setGeometry(248, 640, 49, 19);
    Text2 = new QLineEdit(QStringLiteral("1000"), this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setGeometry(752, 640, 41, 19);
    for (QLineEdit* text : {Text2, Text3}) text->setFont(FormFont(kTextBoxFontPixels));

    Slider1 = new QSlider(Qt::Horizontal, this);
    Slider1->setObjectName(QStringLiteral("Slider1"));
    Slider1->setGeometry(0, 664, 993, 33);
    // Lower bound 1: at 0 the sample clock would be asked to tick without pause. The start at
    // 10 keeps Timer1's first pace when Timer2 first copies the slider into it.
    Slider1->setRange(1, 1000);
    Slider1->setSingleStep(1);
    Slider1->setPageStep(5);
    Slider1->setValue(Timer1InitialMs);
    Slider1->setTickPosition(QSlider::TicksBelow);
    Slider1->setTickInterval(50);

    // Only the slider and the two text boxes take the focus; the slider has it at the start.
    setTabOrder(Slider1, Text2);
    setTabOrder(Text2, Text3);
    Slider1->setFocus();

    Timer1 = new SampleClock(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(Timer1InitialMs);
    connect(Timer1, &SampleClock::timeout, this, &MainForm::Timer1Timer);
    Timer1->start();

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(Timer2IntervalMs);
    connect(Timer2, &QTimer::timeout, this, &MainForm::Timer2Timer);
    Timer2->start();
}

void MainForm::Load() {
    QGuiApplication::setApplicationDisplayName(windowTitle());
    HIDDLLInterface::HidAttach(handle_);
    loaded_ = true;
}

void MainForm::Unload() {
    if (!loaded_) return;
    loaded_ = false;
    HIDDLLInterface::HidDetach();
    OnDetached();
    emit Unloaded();
}

void MainForm::closeEvent(QCloseEvent* event) {
    Unload();
    event->accept();
}

// Inlined into Timer1Timer, whose cost per tick bench/tick_cost counts.
[[gnu::always_inline]] inline void MainForm::DrawStep(const SweepStep& step) {
    if (step.clear) {
        // Only what the sweep drew changes (pixels, and the labels or bars a trace ran under).
        const QRegion drawn = surface_.DrawnSinceClear();
        surface_.Clear();
        repaints_.MarkDirty(this, drawn);
    }
    std::array<QLine, acquisition::kChannels> lines;
    for (int k = 1; k <= acquisition::kChannels; ++k) {
        const TraceSegment& s = step.segments[k - 1];
        lines[k - 1] = QLine(s.x1, s.y1, s.x2, s.y2);
    }
    // Square ends: a round end sends every segment through Qt's curve stroker, which made a tick
    // cost four times as many instructions; on one-pixel steps the two differ by a corner pixel.
    // Made once: a QPen and its brush built and freed on every tick were 0.5 k instructions.
    static const QPen pen(TraceColor, TracePenWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    std::array<QRect, acquisition::kChannels> changed;
    surface_.DrawLines(lines, pen, changed);
    // One mark per trace: a rectangle per column would span all four rows, and copies that tall
    // go to Qt's painting thread pool and over the level bars. A segment wholly under a line
    // shape, which is painted over the surface, changes nothing on the screen: a trace at level
    // 0 runs along its band's lower red line, so a window without a board paints no frame
    // between two sweeps.
    for (const QRect& area : changed) {
        const bool hidden = std::any_of(kLineShapePixels.begin(), kLineShapePixels.end(),
                                        [&](const QRect& shape) { return Holds(shape, area); });
        if (!hidden) repaints_.MarkDirty(this, area);
    }
}

void MainForm::Timer1Timer() {
    if (!own_) {
        OtherTick();
        return;
    }
    for (int k = 1; k <= acquisition::kChannels; ++k) ProgressBar[k - 1]->setValue(ChannelLevel[k]);

    DrawStep(AdvanceSweep(Traces, ChannelLevel));
    repaints_.FlushIfFrameDue();
}

// Out of Timer1Timer's way: held, or a sweep drawn by a part beside the window.
[[gnu::noinline, gnu::cold]] void MainForm::OtherTick() {
    if (held_) return;
    for (int k = 1; k <= acquisition::kChannels; ++k) ProgressBar[k - 1]->setValue(ChannelLevel[k]);
    drive_();
    repaints_.FlushIfFrameDue();
}

void MainForm::DrawSweep(std::span<const acquisition::ChannelLevels> levels, bool fresh) {
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i == 0 && fresh && Traces[1].X != 0) {
            // Wraps on this step, and the step's segment starts at its own level.
            Traces[1].X = SweepWidth;
            for (int k = 1; k <= acquisition::kChannels; ++k) {
                Traces[k].Y = TraceY(k, levels[0][k]);
            }
        }
        DrawStep(AdvanceSweep(Traces, levels[i]));
    }
}

void MainForm::Timer2Timer() {
    Text3->setText(QString::number(Slider1->value() * SweepWidth));
    Text2->setText(QString::number(Slider1->value()));
    Timer1->setInterval(Slider1->value());
}

void MainForm::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    PaintAreas(painter, event->region());
}

void MainForm::PaintAreas(QPainter& painter, const QRegion& region) {
    // The window may have moved to a screen of another scale.
    surface_.SetDevicePixelRatio(devicePixelRatioF());
    const ChartSurface& picture = shown_ ? *shown_ : surface_;
    // Where it can, the paint sets the surface's and the lines' pixels itself (pixel_target.h).
    std::optional<PixelTarget> pixels = PixelTarget::Of(painter, picture.DevicePixelRatio());
    std::array<QRect, acquisition::kChannels> bars;
    for (std::size_t k = 0; k < bars.size(); ++k) bars[k] = ProgressBar[k]->geometry();
    // The exposed region is a few narrow strips (one per trace); its bounding rectangle would
    // be most of the window.
    for (const QRect& area : region) {
        const bool barsHere = std::any_of(bars.begin(), bars.end(),
                                          [&](const QRect& bar) { return Touch(bar, area); });
        // One rectangle as the clip: the raster engine then copies by its path for a clip that
        // is a rectangle instead of clipping every span against the whole region (1000 ticks with
        // their frames: 25.7 M -> 23.0 M instructions).
        if (barsHere || !pixels) painter.setClipRect(area);
        // A level bar is opaque: what lies wholly under one is not drawn.
        const auto under = std::find_if(bars.begin(), bars.end(),
                                        [&](const QRect& bar) { return Holds(bar, area); });
        if (under != bars.end()) {
            ProgressBar[static_cast<std::size_t>(under - bars.begin())]->PaintOn(painter, area);
            continue;
        }
        if (pixels) {
            pixels->Copy(picture.Image(), area);
        } else {
            picture.CopyTo(painter, area);
        }
        for (const QRect& shape : kLineShapePixels) {
            if (!Touch(shape, area)) continue;
            const QColor colour = kLineShapes[&shape - kLineShapePixels.data()].color;
            if (pixels) {
                pixels->Fill(Common(shape, area), colour);
            } else {
                painter.fillRect(Common(shape, area), colour);
            }
        }
        if (barsHere) {
            for (LevelBar* bar : ProgressBar) bar->PaintOn(painter, area);
        }
    }
}
