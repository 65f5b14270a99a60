// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_transport.h"

#include <QBackingStore>
#include <QByteArray>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>
#include <algorithm>

namespace display {

namespace {

qint64 Area(const QRect& r) {
    return qint64{r.width()} * r.height();
}

bool OnX11() {
    static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    return x11;
}

}  // namespace

void ChooseFrameTransport() {
    // Qt's xcb platform asks only whether the variable is set.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", QByteArrayLiteral("1"));
}

std::vector<QRect> Pieces(const QRegion& region, double slack) {
    struct Piece {
        QRect bounds;
        qint64 covered;  // pixels of the region inside
    };
    std::vector<Piece> pieces;
    // The region's rectangles come band by band, top to bottom, left to right; a rectangle joins
    // the first piece that stays tight with it.
    for (const QRect& r : region) {
        const qint64 area = Area(r);
        bool joined = false;
        for (Piece& piece : pieces) {
            if (piece.bounds.bottom() + 1 < r.top()) continue;  // not its neighbour
            const QRect bounds = piece.bounds | r;
            if (Area(bounds) <= slack * static_cast<double>(piece.covered + area)) {
                piece.bounds = bounds;
                piece.covered += area;
                joined = true;
                break;
            }
        }
        if (!joined) pieces.push_back({r, area});
    }
    std::vector<QRect> rects;
    rects.reserve(pieces.size());
    for (const Piece& piece : pieces) rects.push_back(piece.bounds);
    return rects;
}

qint64 SendFrame(QWidget& window, const QRegion& region, std::span<const QRect> pieces,
                 const FramePainter& paint) {
    if (region.isEmpty()) return 0;
    QBackingStore* store = window.backingStore();
    QWindow* handle = window.windowHandle();
    if (!OnX11() || !window.isWindow() || !window.isVisible() || !window.updatesEnabled() ||
        !store || !handle || !handle->isExposed() || store->size() != window.size()) {
        window.repaint(region);
        return 0;
    }
    // A child (a label, a text box, the slider) paints itself over the window: a piece under
    // one goes through Qt, which paints both.
    std::vector<QRect> children;
    for (QObject* object : window.children()) {
        const auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && child->isVisible())
            children.push_back(child->geometry());
    }
    std::vector<QRect> direct, viaQt;
    direct.reserve(pieces.size());
    for (const QRect& piece : pieces) {
        const bool under = std::any_of(children.begin(), children.end(),
                                       [&](const QRect& child) { return child.intersects(piece); });
        (under ? viaQt : direct).push_back(piece);
    }
    QRegion painted = region;
    if (!viaQt.empty()) {
        for (const QRect& piece : viaQt) painted -= piece;
    }
    qint64 pixels = 0;
    if (!painted.isEmpty()) {
        for (const QRect& r : painted) pixels += Area(r);
        store->beginPaint(painted);
        {
            QPainter painter(store->paintDevice());
            paint(painter, painted);
        }
        store->endPaint();
        for (const QRect& piece : direct) {
            // A piece that a piece going through Qt overlapped may have lost a part.
            const QRegion part = viaQt.empty() ? QRegion(piece) : painted & piece;
            if (!part.isEmpty()) store->flush(part, handle);
        }
    }
    for (const QRect& piece : viaQt) window.repaint(piece);
    return pixels;
}

}  // namespace display
