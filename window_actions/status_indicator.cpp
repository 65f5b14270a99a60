// SPDX-License-Identifier: GPL-3.0-or-later
#include "status_indicator.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <algorithm>

namespace {
constexpr QColor kBack{214, 223, 247};  // the window's colour
constexpr QColor kRecording{200, 0, 0};
constexpr QColor kHeld{0, 0, 160};
constexpr QColor kText{0, 0, 0};       // the labels' colour: no board is a state, not a fault
constexpr QColor kFault = kRecording;  // a board that cannot be read
constexpr QColor kReplay{0, 100, 0};
constexpr int kLineHeight = 13;
const QString kGap = QStringLiteral("  ");

template <typename Parts>
QString Text(const Parts& parts) {
    QStringList texts;
    for (const auto& part : parts) texts << part.text;
    return texts.join(kGap);
}

// Paragraphs of a tooltip. Qt wraps only rich text, and then to some 260 pixels (measured on
// the offscreen platform and on a 1920-pixel X11 screen), which breaks a command line into
// many short lines; so a long paragraph goes into a table of a fixed width, a short one stays
// plain.
QString ToolTipText(const QStringList& paragraphs) {
    constexpr int kLongest = 80;  // characters on one line of a plain tooltip
    const bool plain = std::all_of(paragraphs.begin(), paragraphs.end(),
                                   [](const QString& p) { return p.size() <= kLongest; });
    if (plain) return paragraphs.join(QLatin1Char('\n'));
    QString html = QStringLiteral("<table width=\"440\"><tr><td>");
    for (const QString& paragraph : paragraphs) {
        html += QStringLiteral("<p>") + paragraph.toHtmlEscaped() + QStringLiteral("</p>");
    }
    return html + QStringLiteral("</td></tr></table>");
}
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

void StatusIndicator::SetBoardNotice(const BoardNotice& notice) {
    board_ = notice;
    Refresh();
}

void StatusIndicator::SetReplay(const QString& name, const QString& state, const QString& details) {
    replayName_ = name;
    replayState_ = name.isEmpty() ? QString() : state;
    replayDetails_ = name.isEmpty() ? QString() : details;
    Refresh();
}

std::array<QList<StatusIndicator::Part>, 2> StatusIndicator::Lines() const {
    std::array<QList<Part>, 2> lines;
    if (recording_) lines[0] << Part{QStringLiteral("● REC"), kRecording};
    if (!failure_.isEmpty()) lines[0] << Part{QStringLiteral("REC STOPPED"), kRecording};
    if (held_) lines[0] << Part{HoldText(), kHeld};
    if (!board_.word.isEmpty()) {
        lines[lines[0].isEmpty() ? 0 : 1] << Part{board_.word, board_.fault ? kFault : kText};
    }
    if (!replayName_.isEmpty()) lines[0] << Part{QStringLiteral("REPLAY ") + replayName_, kReplay};
    if (!failure_.isEmpty()) {
        lines[1] << Part{failure_, kRecording};
    } else if (held_ && !holdAcross_.isEmpty()) {
        lines[1] << Part{holdAcross_, kHeld};
    } else if (!replayState_.isEmpty()) {
        lines[1] << Part{replayState_, kReplay};
    }
    return lines;
}

QString StatusIndicator::FirstLine() const {
    return Text(Lines()[0]);
}

QString StatusIndicator::SecondLine() const {
    return Text(Lines()[1]);
}

void StatusIndicator::Refresh() {
    QStringList tip;
    if (!board_.reason.isEmpty()) tip << board_.reason;
    if (!failure_.isEmpty()) tip << QStringLiteral("Recording stopped: ") + failure_;
    if (!replayDetails_.isEmpty()) tip << replayDetails_;
    setToolTip(ToolTipText(tip));
    setVisible(recording_ || held_ || !failure_.isEmpty() || !board_.word.isEmpty() ||
               !replayName_.isEmpty());
    update();
}

void StatusIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBack);
    const QFontMetrics metrics(font());
    const auto lines = Lines();
    for (int row = 0; row < 2; ++row) {
        int x = 0;
        for (const Part& part : lines[row]) {
            painter.setPen(part.color);
            // A reason longer than the corner ends in an ellipsis; the tooltip has all of it.
            painter.drawText(x, row * kLineHeight + metrics.ascent(),
                             metrics.elidedText(part.text, Qt::ElideRight, width() - x));
            x += metrics.horizontalAdvance(part.text + kGap);
        }
    }
}
