// SPDX-License-Identifier: GPL-3.0-or-later
// The held view's drawing: the traces of the stretch on view (with its gaps) into a picture of
// its own, and over it or over the window's frozen surface the cursor lines and the read-out's
// box; the window shows that picture in its surface's place, or its own surface again when
// there is nothing over the frozen sweep. On the GUI thread; the window's own surface is only
// read.
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "acquisition/board.h"
#include "display/MainForm.h"
#include "lookback/held_view.h"
#include "lookback/held_view_bands.h"

namespace lookback {

namespace {

// Darker than the window by 3.4:1, the contrast WCAG asks of a graphic.
constexpr QColor kGap{110, 118, 150};
constexpr QColor kHoverLine{0, 0, 160};  // the notice's "HOLD" blue
constexpr QColor kFixedLine{0, 130, 0};
constexpr QColor kSecondLine{150, 0, 150};
constexpr QColor kReadOutBack{250, 250, 240};
constexpr QColor kReadOutText{0, 0, 0};
constexpr int kReadOutLine = 11;  // pixels a line

QFont ReadOutFont() {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(10);
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace

void HeldView::Render() {
    const qreal dpr = form_.Surface().DevicePixelRatio();
    if (picture_.DevicePixelRatio() != dpr) {
        picture_ = ChartSurface(MainForm::ClientSize, dpr, MainForm::BackColor);
        shown_ = ChartSurface(MainForm::ClientSize, dpr, MainForm::BackColor);
    }
    picture_.Clear();
    TraceSpan(*history_, span_, traces_);
    if (!traces_.gaps.empty()) {
        QPainter painter(&picture_.Canvas());
        for (const GapColumns& gap : traces_.gaps) {
            for (int channel = 1; channel <= acquisition::kChannels; ++channel) {
                const int row = RowOf(channel);
                painter.fillRect(ColumnX(channel, gap.first), kRowTop[row],
                                 gap.last - gap.first + 1, kRowBottom[row] - kRowTop[row], kGap);
            }
        }
    }
    const QPen pen(MainForm::TraceColor, MainForm::TracePenWidth, Qt::SolidLine, Qt::SquareCap,
                   Qt::MiterJoin);
    // A band's lines stay in its band: the 2-pixel pen of a line that ends at a band's edge
    // (its last column, or the line toward the report after the view) reached 2 pixels into
    // the band beside it, over the other channel's trace. The few lines near an edge are
    // drawn clipped to the band, the rest as the sweep's are.
    const int margin = ChartSurface::LineBounds(QLine(), pen).right();
    std::vector<QLine> lines;
    std::vector<std::pair<QLine, QRect>> atEdges;
    for (int channel = 1; channel <= acquisition::kChannels; ++channel) {
        const int start = SweepStartX(channel);
        const int row = RowOf(channel);
        const QRect band(start, kRowTop[row], SweepWidth, kRowBottom[row] - kRowTop[row] + 1);
        for (const TraceSegment& s : traces_.segments[channel - 1]) {
            const QLine line(s.x1, s.y1, s.x2, s.y2);
            if (std::min(s.x1, s.x2) - margin < start ||
                std::max(s.x1, s.x2) + margin >= start + SweepWidth) {
                atEdges.emplace_back(line, band);
            } else {
                lines.push_back(line);
            }
        }
    }
    picture_.DrawLines(lines, pen);
    if (atEdges.empty()) return;
    QPainter painter(&picture_.Canvas());
    painter.setPen(pen);
    for (const auto& [line, band] : atEdges) {
        painter.setClipRect(band);
        painter.drawLine(line);
    }
}

void HeldView::Compose() {
    if (!moved_ && !hover_ && !fixed_ && !second_) {
        // The frozen sweep with nothing over it: the window's own surface.
        form_.ShowInstead(nullptr);
        form_.update();
        return;
    }
    shown_.Canvas() = moved_ ? picture_.Image() : form_.Surface().Image();
    if (hover_ || fixed_ || second_) {
        QPainter painter(&shown_.Canvas());
        auto line = [&](const Cursor& cursor, QColor color) {
            const int column = cursor.column;
            if (column < 0 || column >= kColumns) return;
            for (int channel : {1, 2}) {
                painter.fillRect(ColumnX(channel, column), kRowTop[0], 1,
                                 kRowBottom[3] - kRowTop[0], color);
            }
        };
        if (second_) line(*second_, kSecondLine);
        if (fixed_) line(*fixed_, kFixedLine);
        if (hover_) line(*hover_, kHoverLine);
        const QStringList text = ReadOut();
        if (!text.isEmpty()) {
            // In the half of the window the mouse is in, beside the line, in a row of bands
            // the mouse is not over.
            painter.setFont(ReadOutFont());
            const QFontMetrics metrics(painter.font());
            int width = 0;
            for (const QString& t : text) width = std::max(width, metrics.horizontalAdvance(t));
            const QSize box(width + 8, static_cast<int>(text.size()) * kReadOutLine + 4);
            const int column = hover_->column;
            const int half = hoverX_ > SweepWidth ? 2 : 1;
            const int lineX = ColumnX(half, column);
            const int halfLeft = SweepStartX(half) + 2;
            const int halfRight = SweepStartX(half) + SweepWidth - 2;
            int x = lineX + 6;
            if (x + box.width() > halfRight) x = std::max(halfLeft, lineX - 6 - box.width());
            const int row = RowAtY(hoverY_) == 0 ? 1 : 0;
            const int y = kRowTop[row] + 3;
            painter.fillRect(QRect(QPoint(x, y), box), kReadOutBack);
            painter.setPen(kReadOutText);
            painter.drawRect(QRect(QPoint(x, y), box - QSize(1, 1)));
            for (int i = 0; i < text.size(); ++i) {
                painter.drawText(x + 4, y + 2 + i * kReadOutLine + metrics.ascent(), text[i]);
            }
        }
    }
    form_.ShowInstead(&shown_);
    form_.update();
}

}  // namespace lookback
