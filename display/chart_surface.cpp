// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/chart_surface.h"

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
      devicePixelRatio_(devicePixelRatio),
      cellColumns_((logicalSize.width() + kCellWidth - 1) / kCellWidth),
      cellRows_((logicalSize.height() + kCellHeight - 1) / kCellHeight),
      drawnCells_(static_cast<std::size_t>(cellColumns_ * cellRows_), 0) {}

void ChartSurface::Make() const {
    if (!image_.isNull()) return;
    image_ = MakeImage(logicalSize_, devicePixelRatio_);
    image_.fill(background_);
}

void ChartSurface::Clear() {
    // An image not made yet is all background already.
    if (!image_.isNull()) image_.fill(background_);
    if (drawnAny_) std::fill(drawnCells_.begin(), drawnCells_.end(), 0);
    drawnAny_ = false;
}

QRegion ChartSurface::DrawnSinceClear() const {
    QRegion region;
    if (!drawnAny_) return region;
    // Runs of drawn cells, row by row, left to right: each rectangle lies below or right of
    // all before it, so QRegion appends it (in any other order each one split its bands:
    // 13 M instructions for a sweep at 1 ms with a rectangle per 32 x 32 cell).
    for (int row = 0; row < cellRows_; ++row) {
        const std::uint8_t* cells = &drawnCells_[static_cast<std::size_t>(row * cellColumns_)];
        for (int column = 0; column < cellColumns_;) {
            if (!cells[column]) {
                ++column;
                continue;
            }
            const int first = column;
            while (column < cellColumns_ && cells[column]) ++column;
            region += QRect(first * kCellWidth, row * kCellHeight, (column - first) * kCellWidth,
                            kCellHeight) &
                      QRect(QPoint(0, 0), logicalSize_);
        }
    }
    return region;
}

bool ChartSurface::CanStamp(const QPen& pen) const {
    // Opaque solid colour, aliased, at a whole-number scale: every pixel the stroke touches is
    // simply set to the colour, so the order and overlap of the lines do not matter. Thinner
    // pens go through Qt's cosmetic line drawer, which these stamps do not follow.
    const qreal scale = devicePixelRatio_;
    return pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern &&
           pen.color().alpha() == 255 && pen.widthF() >= 2 && pen.widthF() <= 8 &&
           scale == std::round(scale) && scale >= 1 && scale <= 4;
}

const ChartSurface::Stamp& ChartSurface::StampFor(int dx, int dy) {
    // A trace at rest draws the same segment tick after tick: no look-up in the map then.
    if (lastStamp_ && lastStampKey_ == std::pair{dx, dy}) return *lastStamp_;
    auto it = stamps_.find({dx, dy});
    if (it != stamps_.end()) {
        lastStampKey_ = {dx, dy};
        lastStamp_ = &it->second;
        return it->second;
    }
    const qreal scale = image_.devicePixelRatio();
    const int margin = static_cast<int>(std::ceil(stampPen_.widthF() / 2)) + 1;
    const QPoint from(margin + std::max(0, -dx), margin + std::max(0, -dy));
    QImage scratch(QSize(std::abs(dx) + 2 * margin, std::abs(dy) + 2 * margin) * scale,
                   QImage::Format_ARGB32_Premultiplied);
    scratch.setDevicePixelRatio(scale);
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    painter.setPen(stampPen_);
    painter.drawLine(from, from + QPoint(dx, dy));
    painter.end();
    Stamp stamp;
    const int originX = static_cast<int>(from.x() * scale);
    const int originY = static_cast<int>(from.y() * scale);
    const int pixelsPerPoint = static_cast<int>(scale);
    QRect devicePixels;
    for (int y = 0; y < scratch.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
        for (int x = 0; x < scratch.width(); ++x) {
            if (qAlpha(row[x]) == 0) continue;
            stamp.pixels.emplace_back(x - originX, y - originY);
            devicePixels |= QRect(x, y, 1, 1);
        }
    }
    // The logical pixels holding them; the scale is a whole number (CanStamp).
    if (!devicePixels.isEmpty()) {
        stamp.bounds = QRect(QPoint(devicePixels.left() / pixelsPerPoint - from.x(),
                                    devicePixels.top() / pixelsPerPoint - from.y()),
                             QPoint(devicePixels.right() / pixelsPerPoint - from.x(),
                                    devicePixels.bottom() / pixelsPerPoint - from.y()));
    }
    lastStampKey_ = {dx, dy};
    lastStamp_ = &stamps_.emplace(std::pair{dx, dy}, std::move(stamp)).first->second;
    return *lastStamp_;
}

void ChartSurface::DrawLines(std::span<const QLine> lines, const QPen& pen,
                             std::span<QRect> changed) {
    if (lines.empty()) return;
    const QRect inside(QPoint(0, 0), logicalSize_);
    // The cells the lines touch, as LineBounds gives them, cut to the surface.
    const int margin = BoundsMargin(pen);
    const int right = logicalSize_.width() - 1, bottom = logicalSize_.height() - 1;
    for (const QLine& line : lines) {
        const int left = std::max(std::min(line.x1(), line.x2()) - margin, 0);
        const int top = std::max(std::min(line.y1(), line.y2()) - margin, 0);
        const int last = std::min(std::max(line.x1(), line.x2()) + margin, right);
        const int lowest = std::min(std::max(line.y1(), line.y2()) + margin, bottom);
        if (left > last || top > lowest) continue;
        drawnAny_ = true;
        for (int row = top / kCellHeight; row <= lowest / kCellHeight; ++row) {
            std::uint8_t* cells = &drawnCells_[static_cast<std::size_t>(row * cellColumns_)];
            for (int column = left / kCellWidth; column <= last / kCellWidth; ++column) {
                cells[column] = 1;
            }
        }
    }
    Make();
    std::vector<QLine> stroked;  // what QPainter has to draw
    if (CanStamp(pen)) {
        const qreal scale = image_.devicePixelRatio();
        if (pen != stampPen_ || scale != stampScale_) {
            stamps_.clear();
            lastStamp_ = nullptr;
            stampPen_ = pen;
            stampScale_ = scale;
        }
        const QRgb colour = pen.color().rgba();                 // opaque, so premultiplied alike
        auto* pixels = reinterpret_cast<QRgb*>(image_.bits());  // detaches a shared copy once
        const qsizetype stride = image_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const QLine& line = lines[i];
            const QRect bounds = Bounds(line, margin);
            // A line the image's edge cuts is clipped before it is rasterised, which moves its
            // pixels; so are lines longer than a stamp is worth keeping for.
            if (!inside.contains(bounds) || std::abs(line.dx()) > 64 ||
                std::abs(line.dy()) > 1024 || line.p1() == line.p2()) {
                stroked.push_back(line);
                if (i < changed.size()) changed[i] = bounds;
                continue;
            }
            const int x0 = static_cast<int>(line.x1() * scale);
            const int y0 = static_cast<int>(line.y1() * scale);
            const Stamp& stamp = StampFor(line.dx(), line.dy());
            for (const auto& [dx, dy] : stamp.pixels) pixels[(y0 + dy) * stride + x0 + dx] = colour;
            if (i < changed.size()) changed[i] = stamp.bounds.translated(line.p1());
        }
    } else {
        stroked.assign(lines.begin(), lines.end());
        for (std::size_t i = 0; i < changed.size() && i < lines.size(); ++i) {
            changed[i] = Bounds(lines[i], margin);
        }
    }
    if (stroked.empty()) return;
    QPainter painter(&image_);
    painter.setPen(pen);
    painter.drawLines(stroked.data(), static_cast<int>(stroked.size()));
}

int ChartSurface::BoundsMargin(const QPen& pen) {
    // Half the pen on each side plus a pixel for the rasteriser's rounding.
    return static_cast<int>(std::ceil(pen.widthF() / 2)) + 1;
}

QRect ChartSurface::Bounds(const QLine& line, int margin) {
    return QRect(
        QPoint(std::min(line.x1(), line.x2()) - margin, std::min(line.y1(), line.y2()) - margin),
        QPoint(std::max(line.x1(), line.x2()) + margin, std::max(line.y1(), line.y2()) + margin));
}

QRect ChartSurface::LineBounds(const QLine& line, const QPen& pen) {
    return Bounds(line, BoundsMargin(pen));
}

void ChartSurface::CopyTo(QPainter& painter, const QRect& area) const {
    Make();
    const qreal dpr = image_.devicePixelRatio();
    const QRectF source(area.x() * dpr, area.y() * dpr, area.width() * dpr, area.height() * dpr);
    // Every pixel of the surface is opaque, so copying is the same as blending over, and
    // much cheaper: the raster engine's blend of premultiplied pixels was most of a frame.
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(area), image_, source);
    painter.setCompositionMode(mode);
}

void ChartSurface::SetDevicePixelRatio(qreal devicePixelRatio) {
    if (devicePixelRatio == devicePixelRatio_) return;
    devicePixelRatio_ = devicePixelRatio;
    if (image_.isNull()) return;  // made at the new ratio when it is
    QImage next = MakeImage(logicalSize_, devicePixelRatio);
    next.fill(background_);
    QPainter painter(&next);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(logicalSize_)), image_);
    painter.end();
    image_ = std::move(next);
}
