// SPDX-License-Identifier: GPL-3.0-or-later
// Coalesces repaints to at most one per screen frame. Widgets that change often (the drawing
// surface on every sample tick, the level bars) mark what changed here; once per frame the
// scheduler repaints the union of each widget's marks. At a 1 ms sample interval that is about
// 60 paints a second instead of 1000.
//
// A frame rides on the wake-up of the sample tick that finds it due (FlushIfFrameDue): the tick
// at least a frame period after the last frame paints it, so a mark waits at most one frame
// period and one tick interval, and a sweep costs no wake-ups of its own (with a timer of its
// own the window woke about 160 times a second at the default 10 ms interval instead of 110).
// A timer paints marks that no tick follows, a frame period after the first of them, or two
// after the last frame if that is later.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <vector>

#include "display/frame_transport.h"

class QWidget;

class RepaintScheduler final : public QObject {
    Q_OBJECT
  public:
    // `frameMs` is the frame period; 16 ms suits a 60 Hz screen.
    explicit RepaintScheduler(int frameMs, QObject* parent = nullptr);

    // `area` of `widget` (its own coordinates) changed; it is repainted at the next frame.
    void MarkDirty(QWidget* widget, const QRect& area);
    // The same for a region, repainted as it is: its rectangles are not grown into others.
    void MarkDirty(QWidget* widget, const QRegion& area);

    // Repaints the marks now if a frame period has passed since the last frame; for a caller
    // that marks at a steady pace (the sample tick), after its marks.
    void FlushIfFrameDue();

    // Repaints the marks now, without waiting for the frame.
    void Flush();

    // `window` (a top-level widget) paints its own pixels of a frame with `paint`, so that its
    // frames go through display::SendFrame, each marked rectangle flushed as itself.
    void PaintFramesWith(QWidget* window, display::FramePainter paint);
    // The frames and pixels painted that way so far (the rest come as paint events), for the
    // benchmarks.
    qint64 FramesItself() const { return framesItself_; }
    qint64 PaintedItself() const { return paintedItself_; }

    int FrameMs() const { return frameMs_; }

  private:
    // A few rectangles per widget, each grown by the marks that touch it: one trace's
    // successive segments always touch, so eight traces keep eight narrow rectangles. Adding
    // every mark to a QRegion instead cost more than drawing the segments.
    struct Dirty {
        QPointer<QWidget> widget;
        std::vector<QRect> areas;
        std::size_t next = 0;         // where the next mark's search starts
        QRegion exact;                // regions marked as they are
        display::FramePainter paint;  // set: the frames go through SendFrame
    };

    static constexpr qint64 kLongAgoMs = 1'000'000;

    int frameMs_ = 16;
    Dirty& DirtyOf(QWidget* widget);
    void StartTimer();

    QTimer frame_;  // single shot, running while marks wait: the latest they are painted
    QElapsedTimer sinceFrame_;  // invalid until the first frame
    qint64 framesItself_ = 0, paintedItself_ = 0;
    std::vector<Dirty> dirty_;
};
