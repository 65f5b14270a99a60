// SPDX-License-Identifier: GPL-3.0-or-later
// The window's persistent drawing surface: one image of the client area, in logical pixels at
// the screen's device pixel ratio, that keeps what was drawn until it is cleared. The window
// copies the exposed part of it on every paint event.
#pragma once

#include <QColor>
#include <QImage>
#include <QLine>
#include <QPen>
#include <QRect>
#include <QSize>
#include <span>

class QPainter;

class ChartSurface {
  public:
    ChartSurface(QSize logicalSize, qreal devicePixelRatio, QColor background);

    // Fills the whole surface with the background colour.
    void Clear();

    // Draws straight lines, aliased.
    void DrawLines(std::span<const QLine> lines, const QPen& pen);
    // The logical rectangle a line drawn with `pen` touches (pen included), for the caller to
    // schedule a repaint of.
    static QRect LineBounds(const QLine& line, const QPen& pen);

    // Copies the logical rectangle `area` to the same place on `painter`.
    void CopyTo(QPainter& painter, const QRect& area) const;

    // Moves the surface to another device pixel ratio, keeping what was drawn (scaled).
    void SetDevicePixelRatio(qreal devicePixelRatio);
    qreal DevicePixelRatio() const { return image_.devicePixelRatio(); }

    const QImage& Image() const { return image_; }

  private:
    QSize logicalSize_;
    QColor background_;
    QImage image_;
};
