// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookback/held_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "acquisition/board.h"
#include "display/MainForm.h"
#include "history/history_csv.h"
#include "lookback/channel_value.h"
#include "recording/record_file.h"
#include "recording/recorder.h"

namespace lookback {

namespace {

// The red lines above and below each row of two bands; a band's baseline is its lower line.
constexpr int kRowTop[] = {32, 192, 344, 504};
constexpr int kRowBottom[] = {160, 312, 472, 632};
constexpr QColor kGap{188, 194, 214};    // a shade darker than the window
constexpr QColor kHoverLine{0, 0, 160};  // the notice's "HOLD" blue
constexpr QColor kFixedLine{0, 130, 0};
constexpr QColor kReadOutBack{250, 250, 240};
constexpr QColor kReadOutText{0, 0, 0};
constexpr int kReadOutLine = 11;  // pixels a line
// A wheel notch (120 eighths of a degree) moves a tenth of the band; Ctrl zooms by 1.25.
constexpr double kColumnsPerNotch = kColumns / 10.0;
constexpr double kZoomPerNotch = 1.25;
// A press and release closer than this is a click, not a drag.
constexpr int kClickSlop = 3;
// A saved view is written at once, so the recording's 3 s for a FIFO reader that takes nothing
// more would run from the save on and cut a long view short for a reader that is merely slow.
// It gets until the next save or the window's end instead, whose wait for it is bounded.
constexpr std::chrono::hours kSaveDrainLimit{24 * 365};

// Where a view for the regular file (or free name) `name` is written until it is whole: a new
// file beside it, so that the file there stays as it was if the save fails or the window's end
// cuts it short (that one is then left beside it). -1 for a FIFO, a device or a link, which
// are written as they are, or where the folder takes no new file.
int OpenBeside(const std::string& name, std::string& written) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 ? !S_ISREG(st.st_mode) : errno != ENOENT) return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        written = name + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        const int fd =
            ::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

int RowOf(int channel) {
    return (channel - 1) / 2;
}

int RowAtY(int y) {
    for (int r = 0; r < 4; ++r) {
        if (y > kRowTop[r] && y < kRowBottom[r]) return r;
    }
    return -1;
}

bool OnBands(QPoint p) {
    return ColumnAtX(p.x()) >= 0 && p.y() > kRowTop[0] && p.y() < kRowBottom[3];
}

QFont ReadOutFont() {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(10);
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace

HeldView::HeldView(MainForm& form, const history::ReportHistory& history, const SweepTicks& ticks,
                   const calibration::Channels& channels)
    : QObject(&form),
      form_(form),
      history_(history),
      ticks_(ticks),
      channels_(channels),
      picture_(MainForm::ClientSize, form.Surface().DevicePixelRatio(), MainForm::BackColor),
      shown_(MainForm::ClientSize, form.Surface().DevicePixelRatio(), MainForm::BackColor) {
    form_.installEventFilter(this);
    struct Key {
        QKeySequence keys;
        std::function<void()> action;
    };
    // None of them is a key of the slider (arrows, page keys, Home, End).
    const Key keys[] = {
        {QKeySequence(Qt::Key_Escape), [this] { ClearCursors(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_0), [this] { BackToSweep(); }},
    };
    for (const Key& key : keys) {
        auto* shortcut = new QShortcut(key.keys, &form_);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setEnabled(false);
        connect(shortcut, &QShortcut::activated, this, key.action);
        keys_.push_back(shortcut);
    }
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
    dragFromX_.reset();
    form_.setMouseTracking(true);
    for (QShortcut* key : keys_) key->setEnabled(true);
    emit PlaceChanged(Place());
}

void HeldView::Release() {
    if (!held_) return;
    held_ = false;
    moved_ = false;
    hover_.reset();
    fixed_.reset();
    dragFromX_.reset();
    form_.setMouseTracking(false);
    for (QShortcut* key : keys_) key->setEnabled(false);
    form_.ShowInstead(nullptr);
    form_.update();
    emit PlaceChanged(QString());
}

ViewSpan HeldView::SweepSpan() const {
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
                tick->historyEnd - 1 < history_.Begin() ||
                replayTimes_->fileMicros(history_.At(tick->historyEnd - 1).micros);
            if (replayed) return {holdMicros_, holdMicros_ - tick->micros};
        }
    }
    return {holdMicros_, sweepSpan_};
}

ViewLimits HeldView::Limits() const {
    ViewLimits limits;
    limits.latest = holdMicros_;
    limits.earliest = history_.Empty() ? holdMicros_ : history_.At(history_.Begin()).micros;
    // Down to one report per column (on average over the history), but no further in than the
    // sweep's own scale where reports come more slowly than the sweep samples.
    std::int64_t perReport = 1000;
    if (history_.End() - history_.Begin() >= 2) {
        const std::int64_t across =
            history_.At(history_.End() - 1).micros - history_.At(history_.Begin()).micros;
        perReport = std::max<std::int64_t>(
            1, across / static_cast<std::int64_t>(history_.End() - history_.Begin() - 1));
    }
    limits.minSpan = std::min(sweepSpan_, perReport * kColumns);
    limits.maxSpan = std::max(sweepSpan_, limits.latest - limits.earliest);
    return limits;
}

void HeldView::ShowSpan(const ViewSpan& span) {
    // With --history 0 there is nothing to look back at: the frozen sweep stays.
    if (!held_ || history_.Capacity() == 0) return;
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
    form_.ShowInstead(nullptr);
    form_.update();
    emit PlaceChanged(Place());
}

void HeldView::ClearCursors() {
    if (!hover_ && !fixed_) return;
    hover_.reset();
    fixed_.reset();
    Compose();
}

std::optional<HeldView::Cursor> HeldView::CursorAt(int column) const {
    if (column < 0 || column >= kColumns) return std::nullopt;
    if (moved_) return Cursor{ColumnStart(span_, column + 1) - 1, column, false, std::nullopt};
    // The frozen sweep: the tick that drew the column, and the report it drew.
    const std::optional<SweepTicks::Tick> tick = ticks_.At(column + 1);
    if (!tick) return std::nullopt;
    std::optional<std::uint64_t> report;
    if (tick->historyEnd > history_.Begin() && tick->historyEnd <= history_.End()) {
        report = tick->historyEnd - 1;
    }
    return Cursor{tick->micros, column, true, report};
}

std::optional<std::uint64_t> HeldView::ReportOf(const Cursor& cursor) const {
    if (!cursor.frozen) return LatestAtOrBefore(history_, cursor.micros);
    // The history goes on while held: a line fixed long enough ago may name a report it has
    // dropped, whose place a newer one now holds.
    if (cursor.report && *cursor.report < history_.Begin()) return std::nullopt;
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

QString HeldView::SecondsText(std::int64_t micros, int decimals) const {
    QString text = QString::number(static_cast<double>(micros) / 1e6, 'f', decimals);
    // -0.00 says nothing a plain 0.00 does not.
    if (text.startsWith(QLatin1Char('-')) && text.count(QLatin1Char('0')) == text.size() - 2) {
        text.remove(0, 1);
    }
    return text + QStringLiteral(" s");
}

QDateTime HeldView::WallAt(std::int64_t micros) const {
    if (replayTimes_ && replayTimes_->started.isValid() && replayTimes_->fileMicros) {
        if (const auto file = replayTimes_->fileMicros(micros)) {
            return replayTimes_->started.addMSecs(*file / 1000);
        }
    }
    return holdWall_.addMSecs((micros - holdMicros_) / 1000);
}

QString HeldView::Place() const {
    if (held_ && history_.Capacity() == 0) return QStringLiteral(", no history kept");
    if (!held_ || !moved_) return QString();
    return SecondsText(span_.rightMicros - holdMicros_, 2) + QStringLiteral(", ") +
           SecondsText(span_.spanMicros, 2) + QStringLiteral(" across");
}

QStringList HeldView::ReadOut() const {
    QStringList lines;
    if (!hover_) return lines;
    const std::int64_t at = hover_->micros;
    const QDateTime wall = WallAt(at);
    lines << SecondsText(at - holdMicros_, 3) + QStringLiteral("  ") +
                 wall.toString(QStringLiteral("HH:mm:ss.zzz"));
    const std::optional<std::uint64_t> here = ReportOf(*hover_);
    std::optional<std::uint64_t> there;
    if (fixed_) {
        there = ReportOf(*fixed_);
        lines << QStringLiteral("Δt ") + SecondsText(at - fixed_->micros, 3) +
                     QStringLiteral(" from ") + SecondsText(fixed_->micros - holdMicros_, 3);
    }
    for (int k = 1; k <= acquisition::kChannels; ++k) {
        QString line = QChar(u'A' + (k - 1));
        if (!here) {
            lines << line + QStringLiteral("   -");
            continue;
        }
        const std::uint8_t level = history_.At(*here).levels[k - 1];
        const calibration::Channel& channel = channels_[static_cast<std::size_t>(k - 1)];
        const ChannelValue value = ValueOfLevel(channel, level);
        line += QStringLiteral(" %1 %2 %3")
                    .arg(level, 3)
                    .arg(value.value, 6, 'f', value.decimals)
                    .arg(QString::fromUtf8(value.unit));
        if (there) {
            const std::uint8_t from = history_.At(*there).levels[k - 1];
            const ChannelValue fromValue = ValueOfLevel(channel, from);
            const int delta = int{level} - int{from};
            const double change = value.value - fromValue.value;
            line += QStringLiteral("  Δ %1%2 %3%4 %5")
                        .arg(delta >= 0 ? QStringLiteral("+") : QString())
                        .arg(delta)
                        .arg(change >= 0 ? QStringLiteral("+") : QString())
                        .arg(change, 0, 'f', value.decimals)
                        .arg(QString::fromUtf8(value.unit));
        }
        lines << line;
    }
    return lines;
}

void HeldView::Render() {
    const qreal dpr = form_.Surface().DevicePixelRatio();
    if (picture_.DevicePixelRatio() != dpr) {
        picture_ = ChartSurface(MainForm::ClientSize, dpr, MainForm::BackColor);
        shown_ = ChartSurface(MainForm::ClientSize, dpr, MainForm::BackColor);
    }
    picture_.Clear();
    TraceSpan(history_, span_, traces_);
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
    if (!moved_ && !hover_ && !fixed_) {
        // The frozen sweep with nothing over it: the window's own surface.
        form_.ShowInstead(nullptr);
        form_.update();
        return;
    }
    shown_.Canvas() = moved_ ? picture_.Image() : form_.Surface().Image();
    if (hover_ || fixed_) {
        QPainter painter(&shown_.Canvas());
        auto line = [&](const Cursor& cursor, QColor color) {
            const int column = cursor.column;
            if (column < 0 || column >= kColumns) return;
            for (int channel : {1, 2}) {
                painter.fillRect(ColumnX(channel, column), kRowTop[0], 1,
                                 kRowBottom[3] - kRowTop[0], color);
            }
        };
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

void HeldView::Changed() {
    Render();
    // A cursor keeps its time, now read from the history; the one under the mouse goes when
    // it scrolled off the band (the next move of the mouse brings it back).
    for (std::optional<Cursor>* cursor : {&hover_, &fixed_}) {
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
            if (!dragged_) FixCursorAt(mouse->position().toPoint().x());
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

QString HeldView::SaveViewTo(const QString& path) {
    FinishSaving();
    const ViewSpan span = moved_ ? span_ : SweepSpan();
    // A replay's view keeps the file's times, as a recording of the replay does.
    const bool ofReplay = replayTimes_ && replayTimes_->fileMicros &&
                          replayTimes_->fileMicros(span.LeftMicros()).has_value();
    std::vector<recording::Entry> entries =
        history::SpanEntries(history_, span.LeftMicros(), span.rightMicros,
                             ofReplay ? replayTimes_->fileMicros : history::FileTimeFn{});
    const std::string name = path.toLocal8Bit().toStdString();
    recording::RecordWriter::Options options;
    recording::OpenedFile file;
    std::string beside;
    file.fd = OpenBeside(name, beside);
    if (file.fd >= 0) {
        options.renameFrom = beside;
        options.renameTo = name;
        options.replaceWhenWhole = true;
    } else {
        file = recording::OpenRecordFile(name, true);
        if (file.fd < 0) return QString::fromStdString(file.error);
    }
    const QDateTime start = WallAt(span.LeftMicros());
    options.capacity = entries.size() + 1;
    savingTo_ = path;
    recording::RecordingHeader header = ofReplay
                                            ? recording::HeaderOfReplay(replayTimes_->file, start)
                                            : recording::HeaderStartedAt(start);
    header.notes = calibration::CommentTexts(channels_);  // as a recording notes them
    std::string error;
    saver_ = recording::RecordWriter::Start(
        file.fd, recording::FormatHeader(header),
        [path](const std::string& reason) {
            // On the writer's thread; one line, as for a picture that cannot be saved.
            if (!reason.empty()) {
                std::fprintf(stderr, "pelidron: cannot save the view to %s: %s\n", qPrintable(path),
                             reason.c_str());
            }
        },
        options, error);
    if (!saver_) {
        if (!beside.empty() && options.replaceWhenWhole) {
            ::unlink(beside.c_str());
        } else {
            recording::RemoveUnwritten(name, file);
        }
        return QString::fromStdString(error);
    }
    for (const recording::Entry& entry : entries) saver_->Add(entry);
    saver_->RequestStop(kSaveDrainLimit);
    return QString();
}

QString HeldView::FinishSaving() {
    if (!saver_) return QString();
    saver_->Finish();
    const QString reason = QString::fromStdString(saver_->FinalReason());
    // Its own line comes from the writer's thread, except for a writer left behind.
    if (saver_->LeftBehind()) {
        std::fprintf(stderr, "pelidron: cannot save the view to %s: %s\n", qPrintable(savingTo_),
                     qPrintable(reason));
    }
    saver_.reset();
    return reason;
}

}  // namespace lookback
