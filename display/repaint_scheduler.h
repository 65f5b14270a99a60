// SPDX-License-Identifier: GPL-3.0-or-later
// Coalesces repaints to at most one per screen frame. Widgets that change often (the drawing
// surface on every sample tick, the level bars) mark what changed here; once per frame the
// scheduler asks each of them to repaint the union of its marks. At a 1 ms sample interval
// that is about 60 paints a second instead of 1000, and no mark waits longer than one frame.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <vector>

class QWidget;

class RepaintScheduler final : public QObject {
    Q_OBJECT
  public:
    // `frameMs` is the frame period; 16 ms suits a 60 Hz screen.
    explicit RepaintScheduler(int frameMs, QObject* parent = nullptr);

    // `area` of `widget` (its own coordinates) changed; it is repainted at the next frame.
    void MarkDirty(QWidget* widget, const QRect& area);

    // Hands the marks to Qt now (QWidget::update), without waiting for the frame.
    void Flush();

    int FrameMs() const { return frame_.interval(); }

  private:
    // A few rectangles per widget, each grown by the marks that touch it: one trace's
    // successive segments always touch, so eight traces keep eight narrow rectangles. Adding
    // every mark to a QRegion instead cost more than drawing the segments.
    struct Dirty {
        QPointer<QWidget> widget;
        std::vector<QRect> areas;
        std::size_t next = 0;  // where the next mark's search starts
    };

    void OnFrame();

    QTimer frame_;
    std::vector<Dirty> dirty_;
};
