// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one window: eight channel panels, the sweep and the interval control. It also
// carries the device handlers, so the HID hook reaches them through it.
//
// Client area 1000 x 700 logical pixels. A persistent drawing surface fills it; the line
// shapes are painted over the surface, the labels lie over both, and the text boxes, level
// bars and slider on top. The sample clock Timer1 runs the sweep, the control timer Timer2
// copies the slider's value into Timer1 and the two read-outs ten times a second.
//
// Everything here runs on the GUI thread, the handlers too (the HID hook calls them there).
// Nothing in it fails: a report that cannot be read leaves the last levels (see the handlers).
// The names of the window's parts (MainForm, Timer1, Timer2, Traces, ProgressBar, ...) are the
// ones of the window's original code, kept as they were in display/, hid_link/ and winlayer/;
// what was added since is named in this program's own style and reaches the form only through
// the few calls below (Clock, SweepColumn, Held, ...).
#pragma once

#include <QColor>
#include <QWidget>
#include <array>
#include <functional>
#include <span>

#include "acquisition/board.h"
#include "acquisition/device_handlers.h"
#include "display/chart_surface.h"
#include "display/repaint_scheduler.h"
#include "display/sweep.h"
#include "winlayer/window_layer.h"

class LevelBar;
class QLabel;
class QLineEdit;
class QSlider;
class QTimer;
class SampleClock;

class MainForm final : public QWidget, public acquisition::DeviceHandlers {
    Q_OBJECT
  public:
    inline static const QString Caption = QStringLiteral("MIRVOK 18F2550 PELIDRON");
    static constexpr QSize ClientSize{1000, 700};
    static constexpr QColor BackColor{214, 223, 247};
    static constexpr QColor TraceColor{255, 0, 0};
    static constexpr int TracePenWidth = 2;
    static constexpr int Timer1InitialMs = 10;
    static constexpr int Timer2IntervalMs = 100;

    explicit MainForm(hid::HidFunctions& library);
    ~MainForm() override;

    winlayer::WindowHandle Handle() const { return handle_; }

    // The two timers' tick handlers, public so that tests and benchmarks can run a tick.
    // Timer1: level bars, then one sweep step drawn on the surface.
    void Timer1Timer();
    // Timer2: Text3 = slider x 500, Text2 = slider, Timer1's interval = slider.
    void Timer2Timer();

    TraceStates Traces;  // the TraceState of each channel, all 0 until the first tick
    // What a part beside the sweep follows it by: the sample clock (Timer1), whose timeout a
    // slot connected after the window's own runs after the step is drawn, and the column the
    // sweep has reached (channel 1's x, 0 to 500).
    const SampleClock& Clock() const { return *Timer1; }
    int SweepColumn() const { return Traces[1].X; }
    const ChartSurface& Surface() const { return surface_; }
    // The frames' marks, and what the window has painted of them itself (RepaintScheduler).
    const RepaintScheduler& Repaints() const { return repaints_; }

    // Held: Timer1 goes on ticking but leaves the level bars and the traces as they are.
    void SetHeld(bool held) {
        held_ = held;
        own_ = !held_ && !drive_;
    }
    bool Held() const { return held_; }

    // A sweep that a part beside the window draws in place of the window's own (a trigger's):
    // while one is set and the window is not held, Timer1 sets the level bars, then calls
    // `drive`, which draws steps with DrawSweep or nothing (the traces stay as they are); the
    // frame then goes out as ever. Empty: the window's own sweep again, on from where it stands.
    void DriveSweep(std::function<void()> drive) {
        drive_ = std::move(drive);
        own_ = !held_ && !drive_;
    }
    bool SweepDriven() const { return static_cast<bool>(drive_); }
    // One step of the sweep per entry of `levels`, drawn as Timer1 draws its own. `fresh`: a
    // new sweep from sample 1 (the surface cleared), its trace starting at the first entry's
    // levels rather than at where the last sweep ended.
    void DrawSweep(std::span<const acquisition::ChannelLevels> levels, bool fresh);

    // A picture to show in the surface's place (a held view of another stretch of time); the
    // labels, lines, level bars and controls stay on top as ever. nullptr: the sweep's own.
    // The caller keeps it alive while it is shown and repaints the window when it changes.
    void ShowInstead(const ChartSurface* picture) { shown_ = picture; }

  signals:
    // Unload has run: the library is disconnected, no report comes any more.
    void Unloaded();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void BuildControls();
    void DrawStep(const SweepStep& step);
    void OtherTick();  // Timer1 while held or driven
    // The window's own pixels of `region` (the surface or the picture shown instead, the line
    // shapes, the level bars), for its paint event and for the frames it sends itself.
    void PaintAreas(QPainter& painter, const QRegion& region);
    void Load();
    void Unload();

    winlayer::WindowHandle handle_ = 0;
    bool loaded_ = false;
    bool held_ = false;
    bool own_ = true;  // Timer1 draws the window's own sweep: neither held nor driven
    std::function<void()> drive_;

    RepaintScheduler repaints_;
    ChartSurface surface_;
    const ChartSurface* shown_ = nullptr;
    std::array<LevelBar*, acquisition::kChannels> ProgressBar{};  // ProgressBar[0] is ProgressBar1
    QLineEdit* Text2 = nullptr;
    QLineEdit* Text3 = nullptr;
    QSlider* Slider1 = nullptr;
    SampleClock* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
};
