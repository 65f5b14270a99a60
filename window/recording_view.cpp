// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/recording_view.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QStandardPaths>
#include <vector>

#include "display/MainForm.h"
#include "history/report_history.h"
#include "lookback/held_view.h"
#include "process/messages.h"
#include "recording/recording_reader.h"
#include "window/lookback.h"
#include "window/status_indicator.h"
#include "window/window_host.h"

namespace window {

namespace {

constexpr int kFollowMs = 1000;

QString Tr(const char* text) {
    return QCoreApplication::translate("RecordingView", text);
}

// The file's own clock: "1:02:03.456" (hours, minutes, seconds from its first row's zero).
QString FileClock(std::int64_t micros) {
    const bool negative = micros < 0;
    const std::int64_t ms = (negative ? -micros : micros) / 1000;
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(ms / 3'600'000)
        .arg(ms / 60'000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString Across(std::int64_t micros) {
    const double seconds = static_cast<double>(micros) / 1e6;
    if (seconds >= 3600) return Tr("%1 h across").arg(QLocale().toString(seconds / 3600, 'f', 2));
    if (seconds >= 60) return Tr("%1 min across").arg(QLocale().toString(seconds / 60, 'f', 2));
    return Tr("%1 s across").arg(QLocale().toString(seconds, 'f', 3));
}

bool StatOf(const QString& path, struct stat& st) {
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

std::optional<RecordingView::Opened> RecordingView::ReadWhole(const std::string& path,
                                                              std::string& error) {
    recording::RecordingFile file = recording::RecordingFile::Open(path);
    if (!file.Ok()) {
        error = file.Error();
        return std::nullopt;
    }
    std::vector<history::Report> rows;
    struct Pending {
        history::MarkKind kind;
        std::int64_t micros;
        std::uint64_t count;
        std::int64_t to;
        std::size_t before;
    };
    std::vector<Pending> marks;
    Opened opened;
    recording::RecordingReader reader(file);
    recording::Line line;
    while (reader.Next(line)) {
        using Kind = recording::Line::Kind;
        switch (line.kind) {
            case Kind::Row:
                rows.push_back({line.micros, line.levels});
                break;
            case Kind::Plugged:
                marks.push_back({history::MarkKind::Plugged, line.micros, 0, 0, rows.size()});
                break;
            case Kind::Unplugged:
                marks.push_back({history::MarkKind::Unplugged, line.micros, 0, 0, rows.size()});
                break;
            case Kind::Missing:
                marks.push_back(
                    {history::MarkKind::Dropped, line.micros, line.count, 0, rows.size()});
                break;
            case Kind::Jump:
                marks.push_back({history::MarkKind::Jump, line.micros, 0, line.to, rows.size()});
                break;
            case Kind::Note:
                if (recording::IsPossibleLoss(line.text)) {
                    marks.push_back({history::MarkKind::Silence, line.micros, 0, 0, rows.size()});
                }
                break;
            case Kind::Bad:
                // Told and passed over, as a replay does.
                if (line.error != recording::LineError::NoLineEnd) ++opened.badLines;
                break;
        }
    }
    if (!reader.ReadError().empty()) {
        error = reader.ReadError();
        return std::nullopt;
    }
    auto history = std::make_unique<history::ReportHistory>(std::max<std::size_t>(rows.size(), 1),
                                                            marks.size() + 1);
    std::size_t next = 0;
    for (std::size_t i = 0; i <= rows.size(); ++i) {
        for (; next < marks.size() && marks[next].before == i; ++next) {
            const Pending& m = marks[next];
            if (m.kind == history::MarkKind::Jump) {
                history->AddJump(m.micros, m.micros, m.to);
            } else {
                history->AddMark(m.kind, m.micros, m.count);
            }
        }
        if (i < rows.size()) history->AddReport(rows[i].micros, rows[i].levels);
    }
    opened.source = std::move(history);
    opened.head = file.Head();
    opened.bytes = reader.Here().offset;
    return opened;
}

RecordingView::RecordingView(WindowHost& host, Lookback& lookback)
    : QObject(&host), host_(host), lookback_(lookback) {
    host_.AddMenuPart({40, 20}, [this](QMenu& menu) {
        menu.addAction(Tr("&Look at a recording…"), this, &RecordingView::AskAndOpen);
    });
    connect(&host_, &WindowHost::HoldChanged, this, [this](bool held) {
        if (!held) Close();
    });
    follow_.setInterval(kFollowMs);
    connect(&follow_, &QTimer::timeout, this, &RecordingView::Follow);
}

RecordingView::~RecordingView() {
    Close();
}

void RecordingView::AskAndOpen() {
    if (!host_.AskOpenFile) return;
    const QString path =
        host_.AskOpenFile(Tr("Look at a recording"),
                          QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                          Tr("Recordings (*.csv *.csv.partial);;All files (*)"));
    if (path.isEmpty()) return;
    const QString error = Open(path);
    if (!error.isEmpty()) process::Say(qPrintable("cannot look at " + path + ": " + error));
}

QString RecordingView::Open(const QString& path) {
    std::string error;
    std::optional<Opened> opened = MakeSource(QFile::encodeName(path).toStdString(), error);
    if (!opened) return QString::fromStdString(error);
    if (opened->source->Empty()) return Tr("it holds no report");
    Close();
    opened_ = std::move(*opened);
    path_ = path;
    said_.clear();
    struct stat st {};
    if (StatOf(path, st)) {
        inode_ = st.st_ino;
        device_ = st.st_dev;
    }
    if (!host_.Held()) host_.ToggleHold();
    Show(true);
    follow_.start();
    return QString();
}

void RecordingView::Show(bool whole) {
    lookback::HeldView& view = lookback_.View();
    const history::ReportSource& source = *opened_.source;
    const std::int64_t first = source.ReportAt(source.Begin()).micros;
    const std::int64_t last = source.ReportAt(source.End() - 1).micros + 1;
    const lookback::ViewSpan kept = view.Span();
    const bool wasWhole = view.Moved() && kept.rightMicros >= view.Limits().latest &&
                          kept.LeftMicros() <= view.Limits().earliest;
    // The right edge may lie a column past the last report: the left bands' last column lies
    // under the right bands' first pixel (x 500) and is not drawn, and a spike in the last
    // report would not show with the view at the file's end.
    const std::int64_t across =
        std::max<std::int64_t>(last - first, 1) * lookback::kColumns / (lookback::kColumns - 1) + 1;
    const lookback::ViewSpan all{first + across, across};
    view.SetSource(source);
    if (!whole && view.Held()) {
        view.Extend(last, all);
        if (wasWhole) view.ShowSpan(all);
        return;
    }
    const QDateTime started =
        QDateTime::fromString(QString::fromStdString(opened_.head.startedAt), Qt::ISODateWithMs);
    lookback::HeldView::ReplayTimes times;
    times.file = {QFileInfo(path_).fileName().toStdString(), opened_.head.startedAt};
    times.started = started;
    times.fileMicros = [](std::int64_t micros) { return std::optional<std::int64_t>(micros); };
    view.SetReplayTimes(std::move(times));
    lookback::HeldView::TimeTexts texts;
    texts.place = [this](const lookback::ViewSpan& span) {
        return PlaceText(span.LeftMicros(), span.rightMicros, span.spanMicros);
    };
    texts.at = [](std::int64_t micros) { return FileClock(micros); };
    view.SetTimeTexts(std::move(texts));
    view.SetPastLatestColumns(1);
    view.SetSweepSpan(all);
    view.Hold(last,
              started.isValid() ? started.addMSecs(last / 1000) : QDateTime::currentDateTime(),
              all.spanMicros);
    view.ShowSpan(all);
}

QString RecordingView::PlaceText(std::int64_t leftMicros, std::int64_t rightMicros,
                                 std::int64_t spanMicros) const {
    QString text =
        Tr("%1: %2 to %3")
            .arg(QFileInfo(path_).fileName(), FileClock(leftMicros), FileClock(rightMicros));
    const QDateTime started =
        QDateTime::fromString(QString::fromStdString(opened_.head.startedAt), Qt::ISODateWithMs);
    if (started.isValid()) {
        const QString format = QStringLiteral("HH:mm:ss");
        text +=
            QStringLiteral(" ") + Tr("(%1 to %2)")
                                      .arg(started.addMSecs(leftMicros / 1000).toString(format),
                                           started.addMSecs(rightMicros / 1000).toString(format));
    }
    text += QStringLiteral(", ") + Across(spanMicros);
    if (!said_.isEmpty()) text += QStringLiteral("; ") + said_;
    return text;
}

void RecordingView::Close() {
    follow_.stop();
    if (!opened_.source) return;
    lookback::HeldView& view = lookback_.View();
    view.SetSource(lookback_.History());
    view.SetTimeTexts(std::nullopt);
    view.SetReplayTimes(std::nullopt);
    view.SetSweepSpan(std::nullopt);
    view.SetPastLatestColumns(0);
    // Still held (closed by the view's owner): the board's frozen sweep again.
    if (view.Held()) view.BackToSweep();
    opened_ = {};
    path_.clear();
}

void RecordingView::Follow() {
    if (!opened_.source) return;
    struct stat st {};
    QString said;
    if (!StatOf(path_, st)) {
        said = Tr("the file is gone");
    } else if (static_cast<std::uint64_t>(st.st_ino) != inode_ ||
               static_cast<std::uint64_t>(st.st_dev) != device_) {
        said = Tr("the file was replaced");
    } else if (static_cast<std::uint64_t>(st.st_size) < opened_.bytes) {
        said = Tr("the file was cut short");
    } else if (static_cast<std::uint64_t>(st.st_size) > opened_.bytes) {
        std::string error;
        std::optional<Opened> grown = MakeSource(QFile::encodeName(path_).toStdString(), error);
        if (grown && !grown->source->Empty()) {
            // The old source stays until the view draws from the new one.
            Opened old = std::exchange(opened_, std::move(*grown));
            Show(false);
        }
        return;
    }
    if (said.isEmpty() || said == said_) return;
    // What was read stays on view; the file is no longer followed.
    said_ = said;
    follow_.stop();
    process::Say(qPrintable(path_ + ": " + said));
    emit lookback_.View().PlaceChanged(lookback_.View().Place());
}

}  // namespace window
