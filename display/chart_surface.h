// SPDX-License-Identifier: GPL-3.0-or-later
// The window's persistent drawing surface: one image of the client area, in logical pixels at
// the screen's device pixel ratio, that keeps what was drawn until it is cleared. The window
// copies the exposed part of it on every paint event.
//
// The image is made and filled when the surface is first drawn on or looked at, not before: a
// surface that is never shown (the held view's two, until the sweep is held) takes no memory
// beyond its object. Filled at construction, those two were 5.3 MiB of the idle window's
// resident set.
#pragma once

#include <QColor>
#include <QImage>
#include <QLine>
#include <QPen>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <map>
#include <span>
#include <utility>
#include <vector>

class QPainter;

class ChartSurface {
  public:
    ChartSurface(QSize logicalSize, qreal devicePixelRatio, QColor background);

    // Fills the whole surface with the background colour.
    void Clear();

    // The cells of a 32 x 16 grid that lines drawn since the last Clear touched (logical, pen
    // included): the part of the surface a Clear changes. A sweep of eight traces at full swing
    // comes to a fifth of the window; repainting the whole window after each sweep put 2.8 MB
    // to the X server and repainted every control.
    QRegion DrawnSinceClear() const;

    // Draws straight lines, aliased, exactly as QPainter::drawLines draws them on the image.
    // `changed`, when given (one per line), gets the logical rectangle each line set: exactly
    // its pixels where it was set from a stamp, else LineBounds.
    void DrawLines(std::span<const QLine> lines, const QPen& pen, std::span<QRect> changed = {});
    // The logical rectangle a line drawn with `pen` touches (pen included), for the caller to
    // schedule a repaint of.
    static QRect LineBounds(const QLine& line, const QPen& pen);

    // Copies the logical rectangle `area` to the same place on `painter`.
    void CopyTo(QPainter& painter, const QRect& area) const;

    // Moves the surface to another device pixel ratio, keeping what was drawn (scaled).
    void SetDevicePixelRatio(qreal devicePixelRatio);
    qreal DevicePixelRatio() const { return devicePixelRatio_; }

    const QImage& Image() const {
        Make();
        return image_;
    }
    // For what is not a line (fills, text): paint on it with a QPainter of your own.
    QImage& Canvas() {
        Make();
        return image_;
    }
    // Whether the image has been made yet (it is on first use).
    bool Made() const { return !image_.isNull(); }

  private:
    // The device pixels one line of a given extent sets, relative to its first end point in
    // device pixels: what QPainter's stroker and rasteriser make of it, found once by drawing
    // the line on a small scratch image. Aliased strokes of integer end points at an integer
    // scale move with their end points pixel for pixel, so setting these pixels gives the same
    // image as drawing the line, for a fraction of its cost (a painter per tick and the
    // stroker per segment were most of a tick).
    struct Stamp {
        std::vector<std::pair<int, int>> pixels;
        QRect bounds;  // logical, relative to the line's first end point
    };
    const Stamp& StampFor(int dx, int dy);
    static int BoundsMargin(const QPen& pen);
    static QRect Bounds(const QLine& line, int margin);
    bool CanStamp(const QPen& pen) const;
    // Makes the image, all background, if it is not made yet.
    void Make() const;

    QSize logicalSize_;
    QColor background_;
    qreal devicePixelRatio_;
    mutable QImage image_;  // null until Make
    // Stamps for stampPen_ at the image's scale, by (dx, dy) of the line in logical pixels.
    QPen stampPen_;
    qreal stampScale_ = 0;
    std::map<std::pair<int, int>, Stamp> stamps_;
    const Stamp* lastStamp_ = nullptr;  // the one StampFor gave last (map nodes stay put)
    std::pair<int, int> lastStampKey_;
    // DrawnSinceClear: whether each cell was drawn in, row by row.
    static constexpr int kCellWidth = 32, kCellHeight = 16;
    int cellColumns_ = 0, cellRows_ = 0;
    std::vector<std::uint8_t> drawnCells_;
    bool drawnAny_ = false;
};
