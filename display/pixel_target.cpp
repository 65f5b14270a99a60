// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/pixel_target.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool OpaqueWordFormat(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

bool Whole(qreal value) {
    return value == std::round(value);
}

}  // namespace

// Each test guards a later step: the engine and device type make the cast to QImage valid, and the
// transform tests let Device() work in whole integers. A scale of 1.5 fails Whole() and yields
// nullopt.
std::optional<PixelTarget> PixelTarget::Of(QPainter& painter, qreal scale) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image) {
        return std::nullopt;
    }
    auto* image = static_cast<QImage*>(engine->paintDevice());
    // Detached since the painter began on it, so writing through bits() writes where the
    // painter writes; a shared image would be copied away from under it.
    if (!OpaqueWordFormat(image->format()) || !image->isDetached()) return std::nullopt;
    const QTransform m = painter.deviceTransform();
    // Transform types are ordered by complexity, so anything above TxScale (rotation, shear,
    // projection) is refused.
    if (m.type() > QTransform::TxScale || m.m11() != scale || m.m22() != scale || !Whole(scale) ||
        scale < 1 || !Whole(m.dx()) || !Whole(m.dy())) {
        return std::nullopt;
    }
    return PixelTarget(*image, QPoint(static_cast<int>(m.dx()), static_cast<int>(m.dy())),
                       static_cast<int>(scale));
}

// Only the raw pixel pointer is kept, so the target must not outlive the image or its current
// buffer.
PixelTarget::PixelTarget(QImage& image, QPoint offset, int scale)
    : bounds_(image.rect()),
      bits_(image.bits()),  // no copy: the image is detached
      stride_(image.bytesPerLine()),
      offset_(offset),
      scale_(scale) {}

// Scales the size rather than the corners, since QRect's right() is left + width - 1. At scale 2
// and offset (10, 0), a 5 x 6 area at (3, 4) becomes 10 x 12 at (16, 8).
QRect PixelTarget::Device(const QRect& area) const {
    const QRect device(area.topLeft() * scale_ + offset_, area.size() * scale_);
    return device & bounds_;
}

// Clips twice: to the target through Device(), then, shifted back by the offset, to the source, so
// both ends of each row copy stay in bounds.
void PixelTarget::Copy(const QImage& source, const QRect& area) {
    if (!OpaqueWordFormat(source.format())) return;
    const QRect to = Device(area);
    const QRect from = to.translated(-offset_) & source.rect();
    if (from.isEmpty()) return;
    const std::size_t bytes = static_cast<std::size_t>(from.width()) * sizeof(QRgb);
    for (int y = from.top(); y <= from.bottom(); ++y) {
        std::memcpy(Row(y + offset_.y()) + from.left() + offset_.x(),
                    reinterpret_cast<const QRgb*>(source.constScanLine(y)) + from.left(), bytes);
    }
}

// Writes past the painter, so its clip does not limit the fill; only the image's edges do.
void PixelTarget::Fill(const QRect& area, QColor colour) {
    const QRect to = Device(area);
    if (to.isEmpty()) return;
    const QRgb word = colour.rgba();  // opaque: the same in every accepted format
    for (int y = to.top(); y <= to.bottom(); ++y) std::fill_n(Row(y) + to.left(), to.width(), word);
}
