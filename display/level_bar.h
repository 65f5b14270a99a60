// SPDX-License-Identifier: GPL-3.0-or-later
// A level bar: looks like a horizontal progress bar with the range 0 to 255 and no text, but
// setValue only stores the value and marks the bar for the next frame. QProgressBar::setValue
// repaints at once (0.7 to 0.8 ms each in the Fusion style), too slow for eight bars on every
// 1 ms sample tick.
//
// Painting goes through the style only when the look changes: an empty and a full bar are
// rendered once, and a paint copies the full one left of the value and the empty one right of
// it. Drawing the Fusion bar itself took 0.4 ms a paint (offscreen), eight bars 3.5 ms a frame.
//
// The bar is a hidden child that its parent window paints (PaintOn, from the window's own
// paint). As a widget of its own, each bar that changed cost a paint pass of Qt's repaint
// manager (a QPainter on the backing store, its region added to the frame's twice): 1000 ticks
// with their frames took 28.9 M instructions that way and 25.7 M this way.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QWidget>

class QPainter;
class RepaintScheduler;

class LevelBar final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int Minimum = 0;
    static constexpr int Maximum = 255;

    LevelBar(RepaintScheduler& repaints, QWidget* parent);

    int value() const { return value_; }
    // Clamped to 0..255.
    void setValue(int value);

    // Draws the part of the bar inside `area` (the parent's coordinates) with `painter`, which
    // paints the parent; the parent calls it after its own drawing, where the bar lies on top.
    void PaintOn(QPainter& painter, const QRect& area);

  protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QPixmap RenderAt(int progress) const;
    // Whether this bar's pictures are what `bar` would make now.
    bool SameLookAs(const LevelBar& bar) const;
    // The x (logical) where the filled part of the bar ends at `value`.
    int SplitAt(int value) const;

    RepaintScheduler& repaints_;
    int value_ = Minimum;
    QPixmap empty_, full_;         // null until the next paint after a change of look
    bool renderedActive_ = false;  // the window was active when they were made
};
