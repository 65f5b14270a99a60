// SPDX-License-Identifier: GPL-3.0-or-later
// The held view's state and input: holding and releasing, the span on view and its limits, the
// cursors, and what the wheel, the left button and the keys do to them. The read-out's text is
// in held_view_readout.cpp, the drawing in held_view_drawing.cpp, the saving in
// held_view_saving.cpp. All on the GUI thread.
#include "lookback/held_view.h"

#include <QMouseEvent>
#include <QShortcut>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "display/MainForm.h"
#include "lookback/held_view_bands.h"

namespace lookback {

namespace {

// A wheel notch (120 eighths of a degree) moves a tenth of the band; Ctrl zooms by 1.25.
constexpr double kColumnsPerNotch = kColumns / 10.0;
constexpr double kZoomPerNotch = 1.25;
// A press and release closer than this is a click, not a drag.
constexpr int kClickSlop = 3;

}  // namespace

HeldView::HeldView(MainForm& form, const history::ReportSource& history, const SweepTicks& ticks,
                   const calibration::Channels& channels)
    : QObject(&form),
      form_(form),
      history_(&history),
      ticks_(ticks),
      channels_(channels),
      picture_(MainForm::ClientSize, form.Surface().DevicePixelRatio(), MainForm::BackColor),
      shown_(MainForm::ClientSize, form.Surface().DevicePixelRatio(), MainForm::BackColor) {
    form_.installEventFilter(this);
    MakeKeys();
}

HeldView::~HeldView() {
    form_.ShowInstead(nullptr);
    FinishSaving();
}

void HeldView::Hold(std::int64_t holdMicros, const QDateTime& holdWall,
                    std::int64_t sweepSpanMicros) {
    held_ = true;
    moved_ = false;
    holdMicros_ = holdMicros;
    holdWall_ = holdWall;
    sweepSpan_ = std::max<std::int64_t>(sweepSpanMicros, 1);
    span_ = SweepSpan();
    hover_.reset();
    fixed_.reset();
    second_.reset();
    dragFromX_.reset();
    keyColumn_ = -1;
    form_.setMouseTracking(true);
    for (QShortcut* key : keys_) key->setEnabled(true);
    emit PlaceChanged(Place());
}

void HeldView::Extend(std::int64_t latestMicros, const ViewSpan& sweep) {
    if (!held_) return;
    holdMicros_ = std::max(holdMicros_, latestMicros);
    sweepSpan_ = std::max(sweepSpan_, sweep.spanMicros);
    if (drawnSpan_) drawnSpan_ = sweep;
    if (moved_) Changed();
}

void HeldView::Release() {
    if (!held_) return;
    held_ = false;
    moved_ = false;
    hover_.reset();
    fixed_.reset();
    second_.reset();
    dragFromX_.reset();
    form_.setMouseTracking(false);
    for (QShortcut* key : keys_) key->setEnabled(false);
    form_.ShowInstead(nullptr);
    form_.update();
    emit PlaceChanged(QString());
}

ViewSpan HeldView::SweepSpan() const {
    if (drawnSpan_) return *drawnSpan_;
    // A replay's sweep covers its samples' span of the file, which the speed makes longer or
    // shorter than the sweep's own: from the first sample on the surface that drew a replayed
    // row to the hold. A sample that ticked before the replay's first row came drew none of
    // the file; its time is the clock's, up to a sample's interval before the file's rows
    // begin, and the span would be longer than the file (by 2.86 ms in a loaded run at x16).
    if (replayTimes_) {
        for (int sample = 1; sample <= SweepWidth; ++sample) {
            const auto tick = ticks_.At(sample);
            if (!tick || tick->micros >= holdMicros_) break;
            if (tick->historyEnd == 0) continue;  // nothing read yet
            // A report the history no longer keeps: as old as it gets, so counted.
            const bool replayed =
                tick->historyEnd - 1 < history_->Begin() ||
                replayTimes_->fileMicros(history_->ReportAt(tick->historyEnd - 1).micros);
            if (replayed) return {holdMicros_, holdMicros_ - tick->micros};
        }
    }
    return {holdMicros_, sweepSpan_};
}

ViewLimits HeldView::Limits() const {
    ViewLimits limits;
    limits.latest = holdMicros_;
    limits.earliest =
        history_->Empty() ? holdMicros_ : history_->ReportAt(history_->Begin()).micros;
    // Down to one report per column (on average over the history), but no further in than the
    // sweep's own scale where reports come more slowly than the sweep samples.
    std::int64_t perReport = 1000;
    if (history_->End() - history_->Begin() >= 2) {
        const std::int64_t across = history_->ReportAt(history_->End() - 1).micros -
                                    history_->ReportAt(history_->Begin()).micros;
        perReport = std::max<std::int64_t>(
            1, across / static_cast<std::int64_t>(history_->End() - history_->Begin() - 1));
    }
    limits.minSpan = std::min(sweepSpan_, perReport * kColumns);
    limits.maxSpan = std::max(sweepSpan_, limits.latest - limits.earliest);
    limits.pastLatestColumns = pastLatestColumns_;
    return limits;
}

void HeldView::ShowSpan(const ViewSpan& span) {
    // With --history 0 there is nothing to look back at: the frozen sweep stays.
    if (!held_ || !history_->Keeps()) return;
    span_ = Clamp(span, Limits());
    moved_ = true;
    Changed();
}

void HeldView::ScrollBy(double columns) {
    ShowSpan(Scroll(span_, columns, Limits()));
}

void HeldView::ZoomBy(double factor, double aboutColumn) {
    ShowSpan(Zoom(span_, factor, aboutColumn, Limits()));
}

void HeldView::BackToSweep() {
    if (!held_ || !moved_) return;
    moved_ = false;
    span_ = SweepSpan();
    hover_.reset();
    fixed_.reset();
    second_.reset();
    form_.ShowInstead(nullptr);
    form_.update();
    emit PlaceChanged(Place());
}

void HeldView::ClearCursors() {
    if (!hover_ && !fixed_ && !second_) return;
    hover_.reset();
    fixed_.reset();
    second_.reset();
    Compose();
}

std::optional<HeldView::Cursor> HeldView::CursorAt(int column) const {
    if (column < 0 || column >= kColumns) return std::nullopt;
    if (moved_) return Cursor{ColumnStart(span_, column + 1) - 1, column, false, std::nullopt};
    // The frozen sweep: the tick that drew the column, and the report it drew.
    const std::optional<SweepTicks::Tick> tick = ticks_.At(column + 1);
    if (!tick) return std::nullopt;
    std::optional<std::uint64_t> report;
    if (tick->historyEnd > history_->Begin() && tick->historyEnd <= history_->End()) {
        report = tick->historyEnd - 1;
    }
    return Cursor{tick->micros, column, true, report};
}

std::optional<std::uint64_t> HeldView::ReportOf(const Cursor& cursor) const {
    if (!cursor.frozen) return LatestAtOrBefore(*history_, cursor.micros);
    // The history goes on while held: a line fixed long enough ago may name a report it has
    // dropped, whose place a newer one now holds.
    if (cursor.report && *cursor.report < history_->Begin()) return std::nullopt;
    return cursor.report;
}

void HeldView::HoverAt(QPoint at) {
    if (!held_) return;
    std::optional<Cursor> hover;
    if (OnBands(at)) {
        hover = CursorAt(ColumnAtX(at.x()));
        hoverX_ = at.x();
        hoverY_ = at.y();
    }
    if (hover) keyColumn_ = hover->column;  // the keys go on from the mouse's line
    if (hover == hover_) return;
    hover_ = hover;
    Compose();
}

void HeldView::FixCursorAt(int x) {
    if (!held_) return;
    const std::optional<Cursor> cursor = CursorAt(ColumnAtX(x));
    if (!cursor) return;
    fixed_ = cursor;
    Compose();
}

void HeldView::FixSecondCursorAt(int x) {
    if (!held_) return;
    const std::optional<Cursor> cursor = CursorAt(ColumnAtX(x));
    if (!cursor) return;
    second_ = cursor;
    Compose();
}

std::optional<HeldView::CursorSpan> HeldView::Cursors() const {
    if (!held_ || !fixed_ || !second_) return std::nullopt;
    return CursorSpan{std::min(fixed_->micros, second_->micros),
                      std::max(fixed_->micros, second_->micros)};
}

void HeldView::Changed() {
    Render();
    // A cursor keeps its time, now read from the history; the one under the mouse goes when
    // it scrolled off the band (the next move of the mouse brings it back).
    for (std::optional<Cursor>* cursor : {&hover_, &fixed_, &second_}) {
        if (!*cursor) continue;
        (*cursor)->column = ColumnOf(span_, (*cursor)->micros);
        (*cursor)->frozen = false;
    }
    if (hover_ && (hover_->column < 0 || hover_->column >= kColumns)) hover_.reset();
    Compose();
    emit PlaceChanged(Place());
}

bool HeldView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &form_ || !held_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            const QPoint at = wheel->position().toPoint();
            if (!OnBands(at)) break;
            const QPoint delta = wheel->angleDelta();
            const double notches = (delta.y() != 0 ? delta.y() : delta.x()) / 120.0;
            if (notches == 0) break;
            if (wheel->modifiers() & Qt::ControlModifier) {
                // Forward (away from the user) zooms in, as in maps and browsers.
                ZoomBy(std::pow(kZoomPerNotch, -notches), ColumnAtX(at.x()) + 0.5);
            } else {
                // Forward goes back in time, as a page scrolls up toward its beginning.
                ScrollBy(-notches * kColumnsPerNotch);
            }
            HoverAt(at);
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton || !OnBands(mouse->position().toPoint())) break;
            dragFromX_ = mouse->position().toPoint().x();
            dragFromSpan_ = span_;
            dragged_ = false;
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            if (dragFromX_ && (mouse->buttons() & Qt::LeftButton)) {
                const int moved = at.x() - *dragFromX_;
                if (std::abs(moved) >= kClickSlop) dragged_ = true;
                // The picture follows the mouse: dragging right brings earlier times in.
                if (dragged_) ShowSpan(Scroll(dragFromSpan_, -moved, Limits()));
            }
            HoverAt(at);
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton || !dragFromX_) break;
            dragFromX_.reset();
            if (dragged_) return true;
            if (mouse->modifiers() & Qt::ShiftModifier) {
                FixSecondCursorAt(mouse->position().toPoint().x());
            } else {
                FixCursorAt(mouse->position().toPoint().x());
            }
            return true;
        }
        case QEvent::Leave:
            HoverAt(QPoint(-1, -1));
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lookback
