// SPDX-License-Identifier: GPL-3.0-or-later
// How the window's frames reach the screen, chosen before the QApplication is made.
//
// On X11 Qt puts a frame through shared memory (MIT-SHM) and, before it paints again where
// the X server may still be reading, waits for a round trip to the server. The sweep's frames
// always overlap the last one (a trace goes on from where it ended, a level bar moves about its
// value), so every frame waited: the window thread slept on the reply, Qt's X event thread and
// the X server woke for it, two writes to the server instead of one. A frame is a few narrow
// strips, a few kilobytes, so it goes over the connection instead (QT_XCB_NO_MITSHM), one write
// that nobody waits for.
//
// Without shared memory Qt's xcb backing store puts the changed rectangles into a pixmap of
// its own on the server and then copies the pixmap to the window with one CopyArea of their
// bounding rectangle, clipped to them. The X server reports damage per request, as the clipped
// request's bounding box: a frame of eight narrow strips across the bands and the level bars
// came to the X server (and to a compositor, a VNC or remote-desktop server) as one rectangle
// of about 1000 x 600, 28.9 M pixels a second at a 1 ms interval for 0.35 M painted. So on X11
// the window paints its frames into the backing store itself and puts each rectangle onto the
// window as itself (SendFrame).
#pragma once

#include <QRect>
#include <QRegion>
#include <functional>
#include <span>
#include <vector>

class QPainter;
class QWidget;

namespace display {

// Sets QT_XCB_NO_MITSHM unless the environment has it already; other platforms ignore it.
void ChooseFrameTransport();

// Paints the window's own pixels of `region` (logical, the window's coordinates) with `paint`.
using FramePainter = std::function<void(QPainter& painter, const QRegion& region)>;

// Repaints `region` of the top-level `window`, which `pieces` cover (rectangles, which may
// overlap). On X11 the pieces that no visible child widget touches are painted with `paint`
// straight into the backing store and each put onto the window as itself, all in one write to
// the X server; the others, and every piece on other platforms or before the window is exposed,
// go through QWidget::repaint (on Wayland each flush is a commit of its own, and damage is sent
// as a region anyway). Returns the pixels it painted itself (those painted through
// QWidget::repaint come as paint events).
qint64 SendFrame(QWidget& window, const QRegion& region, std::span<const QRect> pieces,
                 const FramePainter& paint);

// Rectangles covering `region` for SendFrame: its own rectangles, those of a band joined with
// their neighbours while the joined rectangle is at most `slack` times the region it covers
// (a wrap's region is a few hundred rectangles of the drawing surface's cells).
std::vector<QRect> Pieces(const QRegion& region, double slack = 1.1);

}  // namespace display
