// SPDX-License-Identifier: GPL-3.0-or-later
// Sets pixels straight into the image a QPainter paints on, for the window's paint: copies from
// the opaque drawing surface and fills of solid rectangles, where the painter would take its
// path for a clip of one rectangle (setting which cost as much as the copy) and then blend.
// The window's frame at its default 10 ms, no board: 45 k instructions, of them 20 k the
// painter's clips, copies and fills of its eight narrow rectangles.
//
// Only for a raster image of 32-bit opaque-compatible pixels (RGB32, ARGB32, premultiplied
// ARGB32: an opaque pixel is the same word in all three) that the painter maps the window's
// logical pixels onto at a whole scale and a whole-pixel offset; otherwise Of() gives nothing
// and the caller paints with the painter.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <optional>

class QPainter;

class PixelTarget {
  public:
    // The target of `painter`, active on a widget, for pixels drawn at `scale` device pixels
    // per logical pixel.
    static std::optional<PixelTarget> Of(QPainter& painter, qreal scale);

    // Copies the logical rectangle `area` of `source` (an opaque image at the same scale, of
    // a format Of() accepts, its logical origin at the window's) to the same place.
    void Copy(const QImage& source, const QRect& area);
    // Fills the logical rectangle `area` with the opaque `colour`.
    void Fill(const QRect& area, QColor colour);

  private:
    PixelTarget(QImage& image, QPoint offset, int scale);
    // `area` in device pixels of the target, cut to the image.
    QRect Device(const QRect& area) const;
    QRgb* Row(int y) const { return reinterpret_cast<QRgb*>(bits_ + y * stride_); }

    QRect bounds_;
    uchar* bits_;
    qsizetype stride_;
    QPoint offset_;  // device pixel of the window's logical (0, 0)
    int scale_;
};
