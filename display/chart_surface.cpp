// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart_surface.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

QImage MakeImage(QSize logicalSize, qreal devicePixelRatio) {
    // Premultiplied ARGB is the raster engine's fastest format to draw on and to copy from.
    QImage image(logicalSize * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

}  // namespace

ChartSurface::ChartSurface(QSize logicalSize, qreal devicePixelRatio, QColor background)
    : logicalSize_(logicalSize),
      background_(background),
      image_(MakeImage(logicalSize, devicePixelRatio)) {
    Clear();
}

void ChartSurface::Clear() {
    image_.fill(background_);
}

void ChartSurface::DrawLines(std::span<const QLine> lines, const QPen& pen) {
    if (lines.empty()) return;
    QPainter painter(&image_);
    painter.setPen(pen);
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

QRect ChartSurface::LineBounds(const QLine& line, const QPen& pen) {
    // Half the pen on each side plus a pixel for the rasteriser's rounding.
    const int margin = static_cast<int>(std::ceil(pen.widthF() / 2)) + 1;
    return QRect(QPoint(std::min(line.x1(), line.x2()), std::min(line.y1(), line.y2())),
                 QPoint(std::max(line.x1(), line.x2()), std::max(line.y1(), line.y2())))
        .adjusted(-margin, -margin, margin, margin);
}

void ChartSurface::CopyTo(QPainter& painter, const QRect& area) const {
    const qreal dpr = image_.devicePixelRatio();
    const QRectF source(area.x() * dpr, area.y() * dpr, area.width() * dpr, area.height() * dpr);
    painter.drawImage(QRectF(area), image_, source);
}

void ChartSurface::SetDevicePixelRatio(qreal devicePixelRatio) {
    if (devicePixelRatio == image_.devicePixelRatio()) return;
    QImage next = MakeImage(logicalSize_, devicePixelRatio);
    next.fill(background_);
    QPainter painter(&next);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(logicalSize_)), image_);
    painter.end();
    image_ = std::move(next);
}
