// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/status_indicator.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <optional>

namespace window {

namespace {
constexpr QColor kBack{214, 223, 247};  // the window's colour
constexpr QColor kRecording{200, 0, 0};
constexpr QColor kHeld{0, 0, 160};
constexpr QColor kText{0, 0, 0};       // the labels' colour: no board is a state, not a fault
constexpr QColor kFault = kRecording;  // a board that cannot be read
constexpr QColor kReplay{0, 100, 0};
constexpr QColor kTrigger{140, 84, 0};  // 4.7:1 on the window's colour (WCAG text: 4.5)
constexpr int kLineHeight = 13;
constexpr int kReplayLineHeight = 10;
const QString kGap = QStringLiteral("  ");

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

// The notice's words in the language: kept in English where they are made and compared (the
// replay's from replay/, Qt-free), put in the language where they are drawn.
const char* const kWords[] = {
    QT_TRANSLATE_NOOP("window::StatusIndicator", "● REC"),
    QT_TRANSLATE_NOOP("window::StatusIndicator", "REC STOPPED"),
    QT_TRANSLATE_NOOP("window::StatusIndicator", "REPLAY"),
    QT_TRANSLATE_NOOP("window::StatusIndicator", "PAUSED"),
    QT_TRANSLATE_NOOP("window::StatusIndicator", "END"),
    QT_TRANSLATE_NOOP("window::StatusIndicator", "UNPLUGGED"),
    QT_TRANSLATE_NOOP("window::StatusIndicator", "LOOP"),
    // A watched board's (window/watch_window.cpp).
    QT_TRANSLATE_NOOP("window::StatusIndicator", "WATCH"),
    QT_TRANSLATE_NOOP("window::StatusIndicator", "NO BROKER"),
    QT_TRANSLATE_NOOP("window::StatusIndicator", "OFFLINE"),
};

QString Shown(const QString& word) {
    for (const char* known : kWords) {
        if (word == QString::fromUtf8(known)) {
            return QCoreApplication::translate("window::StatusIndicator", known);
        }
    }
    return word;
}
QString Shown(const char* word) {
    return Shown(QString::fromUtf8(word));
}
}  // namespace

StatusIndicator::StatusIndicator(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("StatusIndicator"));
    setGeometry(Place);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    font_ = QFont(QStringLiteral("DejaVu Sans"));
    font_.setBold(true);
    font_.setPixelSize(10);
    // Three lines of 10 pixels in the replay's corner of 30: 9-pixel type (ascent 8, descent 2).
    replayFont_ = font_;
    replayFont_.setPixelSize(9);
    setFont(font_);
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
    // ", ": a Turkish place has decimal commas in it ("-12,50 s, 5,00 s across").
    const qsizetype comma = place.indexOf(QLatin1String(", "));
    holdWhere_ = comma < 0 ? place : place.left(comma);
    holdAcross_ = comma < 0 ? QString() : place.mid(comma + 1).trimmed();
    Refresh();
}

QString StatusIndicator::HoldText() const {
    const QString hold = QCoreApplication::translate("window::StatusIndicator", "HOLD");
    return holdWhere_.isEmpty() ? hold : hold + QLatin1Char(' ') + holdWhere_;
}

void StatusIndicator::SetRecordingFailure(const QString& reason) {
    failure_ = reason;
    if (!reason.isEmpty()) recording_ = false;
    Refresh();
}

void StatusIndicator::SetTrigger(const QString& word) {
    if (word == trigger_) return;
    trigger_ = word;
    Refresh();
}

void StatusIndicator::SetBoardNotice(const BoardNotice& notice) {
    board_ = notice;
    Refresh();
}

void StatusIndicator::SetReplay(const Replay& replay) {
    replay_ = replay.name.isEmpty() ? Replay{} : replay;
    Refresh();
}

StatusIndicator::Rows StatusIndicator::Lines() const {
    if (!replay_.name.isEmpty()) {
        // The fullest corners (recording, looping, looking back and counts at once) do not hold
        // every part whole: the words give way to their signs, step by step, before a number
        // would be cut. The tooltip says everything in words.
        const auto anyCut = [](const Rows& rows) {
            return std::any_of(rows.begin(), rows.end(), [](const QList<Part>& row) {
                return std::any_of(row.begin(), row.end(), [](const Part& p) { return p.cut; });
            });
        };
        Rows rows;
        for (int compact = 0; compact <= kMostCompact; ++compact) {
            rows = ReplayLines(compact);
            if (!anyCut(rows)) return rows;
        }
        // Still full (a reason beside the trigger's word and every count): the reason gives up
        // more of its line before any word or number is cut.
        const Rows squeezed = ReplayLines(kMostCompact, true);
        return anyCut(squeezed) ? rows : squeezed;
    }
    Rows lines;
    if (recording_) lines[0] << Part{Shown("● REC"), kRecording};
    if (!failure_.isEmpty()) lines[0] << Part{Shown("REC STOPPED"), kRecording};
    if (held_) lines[0] << Part{HoldText(), kHeld};
    if (!board_.word.isEmpty()) {
        lines[lines[0].isEmpty() ? 0 : 1] << Part{board_.word, board_.fault ? kFault : kText};
    }
    if (!failure_.isEmpty()) {
        lines[1] << Part{failure_, kRecording, 0, true};
    } else if (held_ && !holdAcross_.isEmpty()) {
        lines[1] << Part{holdAcross_, kHeld};
    }
    const QFontMetrics metrics(font_);
    if (!trigger_.isEmpty()) {
        int used = 0;
        for (const Part& part : lines[0]) used += metrics.horizontalAdvance(part.text + kGap);
        if (used + metrics.horizontalAdvance(trigger_) <= Place.width()) {
            lines[0] << Part{trigger_, kTrigger};
        } else {
            lines[1].prepend(Part{trigger_, kTrigger});
        }
    }
    for (auto& line : lines) {
        int x = 0;
        for (Part& part : line) {
            part.x = x;
            x += metrics.horizontalAdvance(part.text + kGap);
        }
    }
    return lines;
}

StatusIndicator::Rows StatusIndicator::ReplayLines(int compact, bool squeeze) const {
    const QFontMetrics metrics(replayFont_);
    const int width = ReplayPlace.width();
    // One space between parts: "119:20.4 / 119:59.9 x1/4" takes the whole line with it.
    const int gap = metrics.horizontalAdvance(QLatin1Char(' '));
    Rows rows;
    std::array<int, 3> used{};  // pixels taken on each row, gaps included
    auto place = [&](int row, Part part) {
        if (!rows[row].isEmpty()) used[row] += gap;
        part.x = used[row];
        used[row] += metrics.horizontalAdvance(part.text);
        rows[row] << part;
    };
    auto room = [&](int row) { return width - used[row] - (rows[row].isEmpty() ? 0 : gap); };
    if (recording_) {
        place(0, {compact >= 1 ? QStringLiteral("●") : Shown("● REC"), kRecording});
    }
    if (!failure_.isEmpty()) place(0, {Shown("REC STOPPED"), kRecording});
    const QColor wordColor = replay_.word == QStringLiteral("PAUSED")   ? kHeld
                             : replay_.word == QStringLiteral("REPLAY") ? kReplay
                                                                        : kText;
    place(0, {Shown(replay_.word), wordColor});
    // A stretch on view while paused: where, after the word, as "HOLD -12.50 s" reads.
    if (held_ && !holdWhere_.isEmpty()) place(0, {holdWhere_, kHeld});
    // The parts in reading order: on the second line, then the third, then the first, where
    // the name gives way.
    QList<Part> parts;
    for (QString text : replay_.parts) {
        if (compact >= 2 && text == QStringLiteral("LOOP")) text = QStringLiteral("↻");
        if (text == QStringLiteral("LOOP")) text = Shown(text);
        if (compact >= 3) text.replace(QStringLiteral(" / "), QStringLiteral("/"));
        parts << Part{text, kReplay};
    }
    if (held_ && !holdAcross_.isEmpty()) parts << Part{holdAcross_, kHeld};
    constexpr int kOrder[] = {1, 2, 0};
    const int shortest = metrics.horizontalAdvance(QStringLiteral("No…"));
    std::size_t next = 0;
    const auto inOrder = [&](const Part& part) {
        // A reason takes a line's half at least, else the next line.
        const int needed = part.shortened ? std::min(squeeze ? shortest : width / 2,
                                                     metrics.horizontalAdvance(part.text))
                                          : metrics.horizontalAdvance(part.text);
        while (next < std::size(kOrder) && needed > room(kOrder[next])) ++next;
        if (next == std::size(kOrder)) {
            // Whole nowhere: cut where most room is left (Fits says so).
            Part cut = part;
            cut.shortened = true;
            cut.cut = true;
            const int row = static_cast<int>(
                std::max_element(used.begin(), used.end(), [](int a, int b) { return a > b; }) -
                used.begin());
            place(row, cut);
            return;
        }
        place(kOrder[next], part);
    };
    for (const Part& part : parts) inOrder(part);
    // The trigger's word stands for a state, not a step of the reading order: after the parts
    // where it fits, else on an earlier line with room, before a reason that may be shortened
    // and the name, so that a full corner still shows it whole.
    if (!trigger_.isEmpty()) {
        const int needed = metrics.horizontalAdvance(trigger_);
        std::optional<int> row;
        for (std::size_t k = 0; k < std::size(kOrder) && !row; ++k) {
            const int r = kOrder[(next + k) % std::size(kOrder)];
            if (needed <= room(r)) row = r;
        }
        if (row) {
            place(*row, Part{trigger_, kTrigger});
        } else {
            inOrder(Part{trigger_, kTrigger});
        }
    }
    if (!failure_.isEmpty()) inOrder(Part{failure_, kRecording, 0, true});
    // The name, shortened or not at all, in what is left of the first line.
    if (room(0) >= shortest) place(0, {replay_.name, kReplay, 0, true});
    // What is drawn of a shortened part: what its line leaves it.
    for (auto& row : rows) {
        for (Part& part : row) {
            if (part.shortened) {
                part.text = metrics.elidedText(part.text, Qt::ElideRight, width - part.x);
            }
        }
    }
    return rows;
}

QString StatusIndicator::LineText(int row) const {
    const QString gap = replay_.name.isEmpty() ? kGap : QStringLiteral(" ");
    QString text;
    const Rows lines = Lines();
    for (const Part& part : lines[static_cast<std::size_t>(row)]) {
        if (!text.isEmpty()) text += gap;
        text += part.text;
    }
    return text;
}

QString StatusIndicator::FirstLine() const {
    return LineText(0);
}

QString StatusIndicator::SecondLine() const {
    return LineText(1);
}

QString StatusIndicator::ThirdLine() const {
    return LineText(2);
}

bool StatusIndicator::Fits() const {
    const bool replaying = !replay_.name.isEmpty();
    const QFontMetrics metrics(replaying ? replayFont_ : font_);
    const int width = replaying ? ReplayPlace.width() : Place.width();
    for (const auto& row : Lines()) {
        for (const Part& part : row) {
            if (part.cut) return false;
            if (!part.shortened && part.x + metrics.horizontalAdvance(part.text) > width) {
                return false;
            }
        }
    }
    return true;
}

void StatusIndicator::Refresh() {
    const bool replaying = !replay_.name.isEmpty();
    QStringList tip;
    // The replayed board comes and goes with the file: the replay's own words say it.
    if (!board_.reason.isEmpty() && !replaying) tip << board_.reason;
    if (!failure_.isEmpty()) {
        tip << QCoreApplication::translate("window::StatusIndicator", "Recording stopped: %1")
                   .arg(failure_);
    }
    // The fullest replay corners show recording as "●" alone.
    if (replaying && recording_) {
        tip << QCoreApplication::translate("window::StatusIndicator", "Recording (%1)")
                   .arg(Shown("● REC"));
    }
    if (replaying) tip << replay_.details;
    setToolTip(ToolTipText(tip));
    setGeometry(replaying ? ReplayPlace : Place);
    setFont(replaying ? replayFont_ : font_);
    setVisible(recording_ || held_ || !failure_.isEmpty() || !board_.word.isEmpty() ||
               !trigger_.isEmpty() || replaying);
    // A screen reader's name for it is what it says; Qt announces each change of it.
    QStringList said;
    for (const QString& line : {FirstLine(), SecondLine(), ThirdLine()}) {
        if (!line.isEmpty()) said << line;
    }
    const QString name = said.join(u' ').simplified();
    if (name != accessibleName()) setAccessibleName(name);
    update();
}

void StatusIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBack);
    const bool replaying = !replay_.name.isEmpty();
    const QFontMetrics metrics(replaying ? replayFont_ : font_);
    const int pitch = replaying ? kReplayLineHeight : kLineHeight;
    const auto lines = Lines();
    for (int row = 0; row < 3; ++row) {
        for (const Part& part : lines[static_cast<std::size_t>(row)]) {
            painter.setPen(part.color);
            QString text = part.text;
            // A reason longer than the corner ends in an ellipsis; the tooltip has all of it.
            if (!replaying) text = metrics.elidedText(text, Qt::ElideRight, width() - part.x);
            painter.drawText(part.x, row * pitch + metrics.ascent(), text);
        }
    }
}

}  // namespace window
