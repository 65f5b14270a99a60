// SPDX-License-Identifier: GPL-3.0-or-later
#include "level_bar.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <algorithm>

#include "repaint_scheduler.h"

LevelBar::LevelBar(RepaintScheduler& repaints, QWidget* parent)
    : QWidget(parent), repaints_(repaints) {
    setFocusPolicy(Qt::NoFocus);
    // The bar covers its whole rectangle, as a control on top of the drawing does; without this
    // every bar repaint also repaints the window beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LevelBar::setValue(int value) {
    value = std::clamp(value, Minimum, Maximum);
    if (value == value_) return;
    // The bar shows the filled image left of the split and the empty one right of it, so only
    // the columns between the old and the new split change: a smaller paint and flush.
    const int before = SplitAt(value_), after = SplitAt(value);
    value_ = value;
    repaints_.MarkDirty(this,
                        QRect(std::min(before, after), 0, std::abs(after - before), height()));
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

void LevelBar::paintEvent(QPaintEvent*) {
    if (empty_.isNull() || empty_.devicePixelRatio() != devicePixelRatioF()) {
        empty_ = RenderAt(Minimum);
        full_ = RenderAt(Maximum);
    }
    // The filled part in logical pixels, as the style divides the bar.
    const int split = SplitAt(value_);
    const qreal dpr = empty_.devicePixelRatio();
    QPainter painter(this);
    painter.drawPixmap(QRectF(0, 0, split, height()), full_,
                       QRectF(0, 0, split * dpr, height() * dpr));
    painter.drawPixmap(QRectF(split, 0, width() - split, height()), empty_,
                       QRectF(split * dpr, 0, (width() - split) * dpr, height() * dpr));
}
