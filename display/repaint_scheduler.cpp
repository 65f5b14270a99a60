// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/repaint_scheduler.h"

#include <QRegion>
#include <QWidget>
#include <algorithm>

RepaintScheduler::RepaintScheduler(int frameMs, QObject* parent) : QObject(parent) {
    frame_.setTimerType(Qt::PreciseTimer);
    frame_.setSingleShot(true);
    frameMs_ = frameMs;
    connect(&frame_, &QTimer::timeout, this, &RepaintScheduler::Flush);
}

RepaintScheduler::Dirty& RepaintScheduler::DirtyOf(QWidget* widget) {
    auto it = std::find_if(dirty_.begin(), dirty_.end(),
                           [widget](const Dirty& d) { return d.widget == widget; });
    if (it == dirty_.end()) it = dirty_.insert(dirty_.end(), Dirty{widget, {}, 0, {}, {}});
    return *it;
}

void RepaintScheduler::PaintFramesWith(QWidget* window, display::FramePainter paint) {
    DirtyOf(window).paint = std::move(paint);
}

void RepaintScheduler::MarkDirty(QWidget* widget, const QRegion& area) {
    if (area.isEmpty()) return;
    DirtyOf(widget).exact += area;
    StartTimer();
}

void RepaintScheduler::MarkDirty(QWidget* widget, const QRect& area) {
    if (area.isEmpty()) return;
    Dirty* it = &DirtyOf(widget);
    // The marks of a tick come in the same order every tick, so the search starts after the
    // rectangle the last mark grew: with sixteen rectangles (eight traces, eight level bars) it
    // then finds the one it grows at the first look.
    std::vector<QRect>& areas = it->areas;
    const std::size_t n = areas.size();
    std::size_t found = n;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = (it->next + i) % n;
        if (areas[k].adjusted(-1, -1, 1, 1).intersects(area)) {
            found = k;
            break;
        }
    }
    if (found == n) {
        areas.push_back(area);
    } else {
        areas[found] |= area;
    }
    it->next = found + 1;
    StartTimer();
}

void RepaintScheduler::StartTimer() {
    if (!frame_.isActive()) {
        // The latest this mark is painted: a frame period from now, and not before two frame
        // periods after the last frame, so that a tick due a frame after the last one (at most
        // one tick interval later) paints it first. A timer that fired a frame period after the
        // first mark came before that tick whenever a frame had been painted between two ticks,
        // and then every frame was the timer's, each a wake-up of its own.
        const qint64 sinceFrameMs = sinceFrame_.isValid() ? sinceFrame_.elapsed() : kLongAgoMs;
        frame_.start(static_cast<int>(std::max<qint64>(frameMs_, 2 * frameMs_ - sinceFrameMs)));
    }
}

void RepaintScheduler::FlushIfFrameDue() {
    // Nothing pending, or the first frame still to come from the timer.
    if (!frame_.isActive() || !sinceFrame_.isValid()) return;
    // Half a millisecond of slack, so that a tick whose interval is the frame period paints
    // every frame however its wake-up falls; at 1 ms ticks frames stay 17 ms apart.
    if (sinceFrame_.nsecsElapsed() >= frameMs_ * 1'000'000LL - 500'000) Flush();
}

void RepaintScheduler::Flush() {
    frame_.stop();
    sinceFrame_.start();
    for (Dirty& d : dirty_) {
        if (d.widget && (!d.areas.empty() || !d.exact.isEmpty())) {
            // One paint pass, now: update() per rectangle cost a posted event and a wake-up
            // of the event loop per frame, and the repaint manager's work per call.
            // Added top to bottom: QRegion keeps bands of rows, and a rectangle above the ones
            // it has splits them all (at 1 ms, eight traces and eight bars: 22 k instructions a
            // frame unsorted, 5 k sorted).
            std::sort(d.areas.begin(), d.areas.end(), [](const QRect& a, const QRect& b) {
                return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
            });
            QRegion region;
            for (const QRect& area : d.areas) region += area;
            // One union of two regions: adding the rectangles to a region of many (a sweep's
            // drawing at the wrap) split its bands for each, 0.4 M instructions a wrap.
            if (!d.exact.isEmpty()) region += d.exact;
            if (d.paint) {
                // Each mark as it is (a trace's strip, a bar's columns), and the rectangles of a
                // marked region (the wrap's cells) joined where that stays tight.
                std::vector<QRect> pieces = d.areas;
                if (!d.exact.isEmpty()) {
                    const std::vector<QRect> more = display::Pieces(d.exact);
                    pieces.insert(pieces.end(), more.begin(), more.end());
                }
                const qint64 pixels = display::SendFrame(*d.widget, region, pieces, d.paint);
                if (pixels > 0) ++framesItself_;
                paintedItself_ += pixels;
            } else {
                d.widget->repaint(region);
            }
        }
        d.areas.clear();
        d.exact = QRegion();
    }
    std::erase_if(dirty_, [](const Dirty& d) { return !d.widget; });
}
