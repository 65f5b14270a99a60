// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/frame_transport.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QBackingStore>
#include <QByteArray>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <vector>

namespace display {

namespace {

qint64 Area(const QRect& r) {
    return qint64{r.width()} * r.height();
}

// QRect::intersects inline: a frame asks it for every piece against every child.
constexpr bool Touch(const QRect& a, const QRect& b) {
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom() && !a.isEmpty() && !b.isEmpty();
}

bool OnX11() {
    static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    return x11;
}

// The window's own route to the X server for a frame's pieces: a PutImage of each piece onto
// the window, on Qt's connection, so that all of them leave in the one write of Qt's flush
// that follows. That flush keeps Qt's pixmap of the window (what it copies from on an expose)
// up to date: it is made to a child window that is never mapped, so its copy draws nothing and
// damages nothing. Flushing each piece through Qt instead, one CopyArea and one write each, cost
// about 35 k instructions a piece (1000 ticks at 1 ms with their frames: 22.3 M before any of
// this, 46.5 M that way) and a wake-up of the X server per piece.
class FrameSink final : public QWindow {
    Q_OBJECT
  public:
    // Null where the route does not fit: no connection, pixels the server takes in another
    // layout than the image's 32-bit words.
    static FrameSink* For(QWidget& window) {
        QWindow* handle = window.windowHandle();
        if (auto* sink = handle->findChild<FrameSink*>(QString(), Qt::FindDirectChildrenOnly)) {
            return sink->usable_ ? sink : nullptr;
        }
        auto* sink = new FrameSink(handle);
        sink->usable_ = sink->Prepare(window);
        return sink->usable_ ? sink : nullptr;
    }

    // Puts the device rectangle `r` of `image` onto the window (not yet sent).
    void Put(const QImage& image, const QRect& r) {
        const int rowsPerPut = std::max(1, maxDataBytes_ / (r.width() * 4));
        for (int top = r.top(); top <= r.bottom(); top += rowsPerPut) {
            const int rows = std::min(rowsPerPut, r.bottom() + 1 - top);
            const std::size_t words = static_cast<std::size_t>(r.width()) * rows;
            if (buffer_.size() < words) buffer_.resize(words);  // grows only: no zeros a put
            for (int row = 0; row < rows; ++row) {
                const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(top + row));
                std::copy_n(line + r.left(), r.width(), &buffer_[std::size_t(row) * r.width()]);
            }
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_,
                          static_cast<uint16_t>(r.width()), static_cast<uint16_t>(rows),
                          static_cast<int16_t>(r.left()), static_cast<int16_t>(top), 0, depth_,
                          static_cast<uint32_t>(words * 4),
                          reinterpret_cast<const uint8_t*>(buffer_.data()));
        }
    }

    ~FrameSink() override {
        if (gc_ != 0) xcb_free_gc(connection_, gc_);
    }

  private:
    explicit FrameSink(QWindow* parent) : QWindow(parent) {}

    bool Prepare(QWidget& window) {
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        connection_ = x11 ? x11->connection() : nullptr;
        if (!connection_) return false;
        window_ = static_cast<xcb_window_t>(window.winId());
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window_), nullptr);
        if (!geometry) return false;
        depth_ = geometry->depth;
        free(geometry);
        // Depth 24 or 32 in 32-bit words, rows padded to 32 bits: the image's own layout.
        bool words = false;
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
            if (it.data->depth == depth_) {
                words = it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
            }
        }
        if (!words || (depth_ != 24 && depth_ != 32)) return false;
        maxDataBytes_ = static_cast<int>(std::min<uint64_t>(
            uint64_t{xcb_get_maximum_request_length(connection_)} * 4 - 64, 1 << 20));
        gc_ = xcb_generate_id(connection_);
        const uint32_t noExposures = 0;
        xcb_create_gc(connection_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        // Never shown, as large as the window: the target of Qt's flush.
        setGeometry(QRect(QPoint(0, 0), window.size()));
        create();
        return handle() != nullptr;
    }

    bool usable_ = false;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    uint8_t depth_ = 0;
    int maxDataBytes_ = 0;
    std::vector<quint32> buffer_;
};

bool OpaqueWords(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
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
                                       [&](const QRect& child) { return Touch(child, piece); });
        (under ? viaQt : direct).push_back(piece);
    }
    QRegion painted = region;
    if (!viaQt.empty()) {
        for (const QRect& piece : viaQt) painted -= piece;
    }
    qint64 pixels = 0;
    for (const QRect& r : painted) pixels += Area(r);
    if (painted.isEmpty()) {
    } else if (FrameSink* sink = FrameSink::For(window)) {
        store->beginPaint(painted);
        {
            QPainter painter(store->paintDevice());
            paint(painter, painted);
        }
        store->endPaint();
        QPaintDevice* device = store->paintDevice();
        const auto* image =
            device->devType() == QInternal::Image ? static_cast<const QImage*>(device) : nullptr;
        const qreal dpr = image ? image->devicePixelRatio() : 1;
        if (image && OpaqueWords(image->format()) && dpr == std::round(dpr)) {
            const int scale = static_cast<int>(dpr);
            const auto put = [&](const QRect& r) {
                const QRect device = QRect(r.topLeft() * scale, r.size() * scale) & image->rect();
                if (!device.isEmpty()) sink->Put(*image, device);
            };
            for (const QRect& piece : direct) {
                // A piece that a piece going through Qt overlapped may have lost a part.
                if (std::none_of(viaQt.begin(), viaQt.end(),
                                 [&](const QRect& other) { return Touch(other, piece); })) {
                    put(piece);
                } else {
                    for (const QRect& r : painted& piece) put(r);
                }
            }
            // Its copy goes to a window never mapped, so its bounds do as well as the region.
            store->flush(QRegion(painted.boundingRect()), sink);
        } else {
            for (const QRect& piece : direct) {
                store->flush(viaQt.empty() ? QRegion(piece) : painted & piece, handle);
            }
        }
    } else {
        // Painted and flushed piece by piece: Qt's backing store keeps what was painted and not
        // yet put to the server as a region, and each flush cuts its piece out of it; painted
        // all at once, that region held the whole frame for every cut.
        for (const QRect& piece : direct) {
            const QRegion part = viaQt.empty() ? QRegion(piece) : painted & piece;
            if (part.isEmpty()) continue;
            store->beginPaint(part);
            {
                QPainter painter(store->paintDevice());
                paint(painter, part);
            }
            store->endPaint();
            store->flush(part, handle);
        }
    }
    for (const QRect& piece : viaQt) window.repaint(piece);
    return pixels;
}

}  // namespace display

#include "frame_transport.moc"
