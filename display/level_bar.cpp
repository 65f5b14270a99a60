#include "level_bar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <algorithm>

#include "repaint_scheduler.h"

LevelBar::LevelBar(RepaintScheduler& repaints, QWidget* parent)
    : QWidget(parent), repaints_(repaints) {
    setFocusPolicy(Qt::NoFocus);
}

void LevelBar::setValue(int value) {
    value = std::clamp(value, Minimum, Maximum);
    if (value == value_) return;
    value_ = value;
    repaints_.MarkDirty(this, rect());
}

void LevelBar::paintEvent(QPaintEvent*) {
    QStyleOptionProgressBar option;
    option.initFrom(this);
    option.state |= QStyle::State_Horizontal;
    option.minimum = Minimum;
    option.maximum = Maximum;
    option.progress = value_;
    option.textVisible = false;
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_ProgressBar, option);
}
