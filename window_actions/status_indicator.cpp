// SPDX-License-Identifier: GPL-3.0-or-later
#include "status_indicator.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr QColor kBack{214, 223, 247};  // the window's colour
constexpr QColor kRecording{200, 0, 0};
constexpr QColor kHeld{0, 0, 160};
constexpr int kLineHeight = 13;
}  // namespace

StatusIndicator::StatusIndicator(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("StatusIndicator"));
    setGeometry(Place);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(10);
    setFont(font);
    hide();
}

void StatusIndicator::SetRecording(bool recording) {
    recording_ = recording;
    if (recording) failure_.clear();
    Refresh();
}

void StatusIndicator::SetHeld(bool held) {
    held_ = held;
    if (!held) {
        holdWhere_.clear();
        holdAcross_.clear();
    }
    Refresh();
}

void StatusIndicator::SetHoldPlace(const QString& place) {
    const qsizetype comma = place.indexOf(QLatin1Char(','));
    holdWhere_ = comma < 0 ? place : place.left(comma);
    holdAcross_ = comma < 0 ? QString() : place.mid(comma + 1).trimmed();
    Refresh();
}

QString StatusIndicator::HoldText() const {
    return holdWhere_.isEmpty() ? QStringLiteral("HOLD") : QStringLiteral("HOLD ") + holdWhere_;
}

void StatusIndicator::SetRecordingFailure(const QString& reason) {
    failure_ = reason;
    if (!reason.isEmpty()) recording_ = false;
    Refresh();
}

QString StatusIndicator::FirstLine() const {
    QStringList parts;
    if (recording_) parts << QStringLiteral("● REC");
    if (!failure_.isEmpty()) parts << QStringLiteral("REC STOPPED");
    if (held_) parts << HoldText();
    return parts.join(QStringLiteral("  "));
}

QString StatusIndicator::SecondLine() const {
    if (failure_.isEmpty() && held_) return holdAcross_;
    return failure_;
}

void StatusIndicator::Refresh() {
    setToolTip(failure_.isEmpty() ? QString() : QStringLiteral("Recording stopped: ") + failure_);
    setVisible(recording_ || held_ || !failure_.isEmpty());
    update();
}

void StatusIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBack);
    const QFontMetrics metrics(font());
    int x = 0;
    auto draw = [&](const QString& text, QColor color) {
        painter.setPen(color);
        painter.drawText(x, metrics.ascent(), text);
        x += metrics.horizontalAdvance(text + QStringLiteral("  "));
    };
    if (recording_) draw(QStringLiteral("● REC"), kRecording);
    if (!failure_.isEmpty()) draw(QStringLiteral("REC STOPPED"), kRecording);
    if (held_) draw(HoldText(), kHeld);
    if (!failure_.isEmpty()) {
        painter.setPen(kRecording);
        painter.drawText(0, kLineHeight + metrics.ascent(),
                         metrics.elidedText(failure_, Qt::ElideRight, width()));
    } else if (held_ && !holdAcross_.isEmpty()) {
        painter.setPen(kHeld);
        painter.drawText(0, kLineHeight + metrics.ascent(), holdAcross_);
    }
}
