// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/level_bar.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <algorithm>

#include "display/repaint_scheduler.h"

LevelBar::LevelBar(RepaintScheduler& repaints, QWidget* parent)
    : QWidget(parent), repaints_(repaints) {
    setFocusPolicy(Qt::NoFocus);
    // Explicitly hidden, so showing the parent does not show it: the parent paints it.
    hide();
}

void LevelBar::setValue(int value) {
    value = std::clamp(value, Minimum, Maximum);
    if (value == value_) return;
    // The bar shows the filled image left of the split and the empty one right of it, so only
    // the columns between the old and the new split change: a smaller paint and flush.
    const int before = SplitAt(value_), after = SplitAt(value);
    value_ = value;
    // Screen readers follow the level by this event; without one listening (isActive false)
    // the tick pays a single test.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, value_);
        QAccessible::updateAccessibility(&event);
    }
    if (QWidget* parent = parentWidget()) {
        repaints_.MarkDirty(
            parent, QRect(x() + std::min(before, after), y(), std::abs(after - before), height()));
    }
}

int LevelBar::SplitAt(int value) const {
    return static_cast<int>(static_cast<qint64>(width()) * value / Maximum);
}

void LevelBar::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::EnabledChange:
            empty_ = full_ = QPixmap();
            break;
        default:
            break;
    }
    QWidget::changeEvent(event);
}

void LevelBar::resizeEvent(QResizeEvent* event) {
    empty_ = full_ = QPixmap();
    QWidget::resizeEvent(event);
}

bool LevelBar::SameLookAs(const LevelBar& bar) const {
    // What RenderAt draws from, as it was when this bar's pictures were made.
    return !empty_.isNull() && empty_.devicePixelRatio() == bar.devicePixelRatioF() &&
           size() == bar.size() && style() == bar.style() && palette() == bar.palette() &&
           isEnabled() == bar.isEnabled() && layoutDirection() == bar.layoutDirection() &&
           renderedActive_ == bar.isActiveWindow() && parentWidget() == bar.parentWidget();
}

QPixmap LevelBar::RenderAt(int progress) const {
    QPixmap pixmap(size() * devicePixelRatioF());
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    // The style leaves the corners open; they show the window's colour.
    pixmap.fill(parentWidget() ? parentWidget()->palette().color(QPalette::Window)
                               : palette().color(QPalette::Window));
    QStyleOptionProgressBar option;
    option.initFrom(this);
    option.rect = QRect(QPoint(0, 0), size());
    option.state |= QStyle::State_Horizontal;
    option.minimum = Minimum;
    option.maximum = Maximum;
    option.progress = progress;
    option.textVisible = false;
    QPainter painter(&pixmap);
    style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
    return pixmap;
}

void LevelBar::PaintOn(QPainter& painter, const QRect& area) {
    const QRect place = geometry() & area;
    if (place.isEmpty()) return;
    if (empty_.isNull() || empty_.devicePixelRatio() != devicePixelRatioF()) {
        // The eight bars look alike: a sister's pictures made for the same look are shared
        // (a pair is 58 KB, 0.4 MB for the eight).
        const LevelBar* same = nullptr;
        if (QWidget* parent = parentWidget()) {
            for (const LevelBar* other :
                 parent->findChildren<LevelBar*>(Qt::FindDirectChildrenOnly)) {
                if (other != this && other->SameLookAs(*this)) {
                    same = other;
                    break;
                }
            }
        }
        if (same) {
            empty_ = same->empty_;
            full_ = same->full_;
        } else {
            empty_ = RenderAt(Minimum);
            full_ = RenderAt(Maximum);
        }
        renderedActive_ = isActiveWindow();
    }
    // The filled part in logical pixels, as the style divides the bar.
    const int split = x() + SplitAt(value_);
    const qreal dpr = empty_.devicePixelRatio();
    const auto copy = [&](const QRect& part, const QPixmap& pixmap) {
        if (part.isEmpty()) return;
        const QRect source = part.translated(-pos());
        painter.drawPixmap(QRectF(part), pixmap,
                           QRectF(source.x() * dpr, source.y() * dpr, source.width() * dpr,
                                  source.height() * dpr));
    };
    copy(place & QRect(x(), y(), split - x(), height()), full_);
    copy(place & QRect(split, y(), x() + width() - split, height()), empty_);
}
