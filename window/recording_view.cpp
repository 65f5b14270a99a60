// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/recording_view.h"

#include <sys/stat.h>

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QStandardPaths>
#include <ctime>

#include "display/MainForm.h"
#include "lookback/held_view.h"
#include "process/messages.h"
#include "window/lookback.h"
#include "window/status_indicator.h"
#include "window/window_host.h"

namespace window {

namespace {

// The file's own clock: "1:02:03.456" (hours, minutes, seconds from its first row's zero).
QString FileClock(std::int64_t micros) {
    // The sign is put in front and the fields are worked out from the magnitude, as / and % on a
    // negative value would put a minus in several of them. 3,723,456,000 µs is 3,723,456 ms, which
    // gives 1:02:03.456; what is under a millisecond is cut off.
    const bool negative = micros < 0;
    const std::int64_t ms = (negative ? -micros : micros) / 1000;
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(ms / 3'600'000)
        .arg(ms / 60'000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// The unit follows the size: 59.5 s stays in seconds with three decimals, 90 s becomes 1.50 min
// and 5400 s becomes 1.50 h.
QString Across(std::int64_t micros) {
    const double seconds = static_cast<double>(micros) / 1e6;
    if (seconds >= 3600)
        return QCoreApplication::translate("window::RecordingView", "%1 h across")
            .arg(QLocale().toString(seconds / 3600, 'f', 2));
    if (seconds >= 60)
        return QCoreApplication::translate("window::RecordingView", "%1 min across")
            .arg(QLocale().toString(seconds / 60, 'f', 2));
    return QCoreApplication::translate("window::RecordingView", "%1 s across")
        .arg(QLocale().toString(seconds, 'f', 3));
}

}  // namespace

RecordingView::RecordingView(WindowHost& host, Lookback& lookback)
    : QObject(&host), host_(host), lookback_(lookback) {
    host_.AddMenuPart({40, 20}, [this](QMenu& menu) {
        menu.addAction(tr("Look &at a recording…"), this, &RecordingView::AskAndOpen);
        QAction* exportView = menu.addAction(tr("Export the view as sigro&k session…"), this,
                                             &RecordingView::ExportView);
        QAction* replayFrom =
            menu.addAction(tr("Replay &from here"), this, &RecordingView::ReplayFromHere);
        // Hidden until the menu opens, then decided anew each time, because a recording may be
        // opened or closed after the menu was built.
        exportView->setVisible(false);
        replayFrom->setVisible(false);
        connect(&menu, &QMenu::aboutToShow, this, [this, exportView, replayFrom] {
            exportView->setVisible(Viewing() && ExportStretch != nullptr);
            replayFrom->setVisible(Viewing() && ReplayFrom != nullptr);
        });
    });
    // Leaving hold by whatever way closes the recording. Close does nothing when no source is
    // open, so a hold without a recording is not disturbed.
    connect(&host_, &WindowHost::HoldChanged, this, [this](bool held) {
        if (!held) Close();
    });
}

// Close reaches into the lookback's view when a recording is open, so the lookback has to be alive
// still.
RecordingView::~RecordingView() {
    Close();
}

// The view's edges are in the source's time; FileMicros turns them into the file's own, which
// exporting and replaying are given. There is no value without a source or before its first
// report.
std::optional<std::pair<std::int64_t, std::int64_t>> RecordingView::FileSpan() const {
    if (!source_ || source_->Empty()) return std::nullopt;
    const lookback::ViewSpan span = lookback_.View().Span();
    return std::pair{source_->FileMicros(span.LeftMicros()), source_->FileMicros(span.rightMicros)};
}

void RecordingView::ExportView() {
    const auto span = FileSpan();
    if (!span || !ExportStretch) return;
    ExportStretch(path_, span->first, span->second);
}

void RecordingView::ReplayFromHere() {
    const auto span = FileSpan();
    if (!span || !ReplayFrom) return;
    // A copy, because leaving hold runs Close, which clears path_. The span is a value already and
    // needs none.
    const std::string path = path_;
    // The replay is seen live: out of hold, which closes the view.
    if (host_.Held()) host_.ToggleHold();
    // For a view that was open without hold; after the toggle above has closed it, this returns at
    // once.
    Close();
    ReplayFrom(path, span->first);
}

void RecordingView::AskAndOpen() {
    if (!host_.AskOpenFile) return;
    const QString path =
        host_.AskOpenFile(tr("Look at a recording"),
                          QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                          tr("Recordings (*.csv *.csv.partial);;All files (*)"));
    if (path.isEmpty()) return;
    const QString error = Open(path);
    if (!error.isEmpty()) process::Say(qPrintable(tr("cannot look at %1: %2").arg(path, error)));
}

QString RecordingView::Open(const QString& path) {
    return Open(QFile::encodeName(path).toStdString());
}

// The new source is made and its error checked before the old one is closed, so a file that cannot
// be opened leaves the present view as it was. An empty text means success.
QString RecordingView::Open(const std::string& path) {
    file_view::Options options;
    // A set `follow` decides. Otherwise a file counts as still growing when its name ends in
    // .partial or it was changed less than kRecentSeconds ago; if stat fails, the name alone
    // decides.
    if (follow) {
        options.follow = *follow;
    } else {
        struct stat st {};
        options.follow =
            path.ends_with(".partial") ||
            (::stat(path.c_str(), &st) == 0 && ::time(nullptr) - st.st_mtime < kRecentSeconds);
    }
    // Posted from the scan's threads; a post still queued when this goes is dropped with it,
    // and the source (which the scan's threads call) is joined before that.
    auto source = std::make_unique<file_view::FileSource>(path, options, [this] {
        QMetaObject::invokeMethod(this, &RecordingView::TakeIn, Qt::QueuedConnection);
    });
    if (!source->Error().empty()) return QString::fromStdString(source->Error());
    Close();
    source_ = std::move(source);
    name_ = QFileInfo(QFile::decodeName(path.c_str())).fileName();
    path_ = path;
    said_.clear();
    shown_ = false;
    if (!host_.Held()) host_.ToggleHold();
    // The scan may have reports already, so they are taken at once; later ones come with the
    // posted calls.
    TakeIn();
    return QString();
}

// Blocks the caller until the scan is complete, then takes the result in directly instead of
// waiting for the event loop to deliver the post.
void RecordingView::WaitForScan() {
    if (!source_) return;
    source_->WaitComplete();
    TakeIn();
}

// Carries the scan's state to the view, both from the posted calls and from Open and WaitForScan.
// A post that arrives after Close finds no source and returns. One message is chosen: a change to
// the file goes before a read error, and that before a complete file without reports.
void RecordingView::TakeIn() {
    if (!source_) return;
    const recording::ScanProgress& progress = source_->Take();
    QString said;
    using Change = recording::ScanProgress::Change;
    switch (progress.change) {
        case Change::None:
            break;
        case Change::CutShort:
            said = tr("the file was cut short");
            break;
        case Change::Replaced:
            said = tr("the file was replaced");
            break;
        case Change::Gone:
            said = tr("the file is gone");
            break;
    }
    if (said.isEmpty() && !progress.error.empty()) {
        said = tr("cannot read it: %1").arg(QString::fromStdString(progress.error));
    }
    if (said.isEmpty() && progress.complete && source_->Empty()) said = tr("it holds no report");
    // said_ holds the last message, so a state that lasts over many calls is printed once.
    // PlaceText shows it as well.
    if (!said.isEmpty() && said != said_) {
        said_ = said;
        process::Say(qPrintable(name_ + QStringLiteral(": ") + said));
    }
    // The first report brings the full Show, a new revision the short one. With neither, a held
    // view still gets its place announced again, since that text carries the percentage read.
    if (!source_->Empty() && (!shown_ || source_->Revision() != shownRevision_)) {
        Show(!shown_);
        shown_ = true;
        shownRevision_ = source_->Revision();
    } else if (lookback_.View().Held()) {
        emit lookback_.View().PlaceChanged(lookback_.View().Place());
    }
}

// Needs at least one report, which TakeIn checks, because End() - 1 is read. The first showing
// sets up times, texts, sweep and hold; later ones with the view still held only extend it, so
// that a growing file does not move the reader away.
void RecordingView::Show(bool whole) {
    lookback::HeldView& view = lookback_.View();
    const history::ReportSource& source = *source_;
    const std::int64_t first = source.ReportAt(source.Begin()).micros;
    // One microsecond past the last report, so that even a single report has a span of 1 and not
    // 0.
    const std::int64_t last = source.ReportAt(source.End() - 1).micros + 1;
    const lookback::ViewSpan kept = view.Span();
    // Judged against the limits from before Extend. Whoever had the whole file in sight then gets
    // the whole longer file below.
    const bool wasWhole = view.Moved() && kept.rightMicros >= view.Limits().latest &&
                          kept.LeftMicros() <= view.Limits().earliest;
    // The right edge may lie a column past the last report: the left bands' last column lies
    // under the right bands' first pixel (x 500) and is not drawn, and a spike in the last
    // report would not show with the view at the file's end.
    const std::int64_t across =
        std::max<std::int64_t>(last - first, 1) * lookback::kColumns / (lookback::kColumns - 1) + 1;
    // The right edge is put `across` after the first report, so that the left edge falls on that
    // report.
    const lookback::ViewSpan all{first + across, across};
    view.SetSource(source);
    if (!whole && view.Held()) {
        view.Extend(last, all);
        if (wasWhole) view.ShowSpan(all);
        return;
    }
    const recording::RecordingHeader& head = source_->Head();
    const QDateTime started =
        QDateTime::fromString(QString::fromStdString(head.startedAt), Qt::ISODateWithMs);
    lookback::HeldView::ReplayTimes times;
    times.file = {name_.toStdString(), head.startedAt};
    times.started = started;
    // The callbacks keep this plain pointer, so they must be out of the view before the source is
    // freed; Close keeps that order.
    const file_view::FileSource* file = source_.get();
    times.fileMicros = [file](std::int64_t micros) {
        return std::optional<std::int64_t>(file->FileMicros(micros));
    };
    view.SetReplayTimes(std::move(times));
    lookback::HeldView::TimeTexts texts;
    texts.place = [this](const lookback::ViewSpan& span) { return PlaceText(span); };
    texts.at = [file](std::int64_t micros) { return FileClock(file->FileMicros(micros)); };
    view.SetTimeTexts(std::move(texts));
    // Goes with the extra column in `all`; Close sets it back to 0.
    view.SetPastLatestColumns(1);
    view.SetSweepSpan(all);
    // The moment of the last report is the file's start plus last / 1000 milliseconds; when the
    // head has no readable start, the present time is passed instead.
    view.Hold(last,
              started.isValid() ? started.addMSecs(last / 1000) : QDateTime::currentDateTime(),
              all.spanMicros);
    view.ShowSpan(all);
}

// Reads source_ unchecked: it is called through the text callback, which Close removes before the
// source goes. The times of day are left out when the head has no readable start.
QString RecordingView::PlaceText(const lookback::ViewSpan& span) const {
    const std::int64_t left = source_->FileMicros(span.LeftMicros());
    const std::int64_t right = source_->FileMicros(span.rightMicros);
    QString text = tr("%1: %2 to %3").arg(name_, FileClock(left), FileClock(right));
    const QDateTime started =
        QDateTime::fromString(QString::fromStdString(source_->Head().startedAt), Qt::ISODateWithMs);
    if (started.isValid()) {
        const QString format = QStringLiteral("HH:mm:ss");
        text += QStringLiteral(" ") + tr("(%1 to %2)")
                                          .arg(started.addMSecs(left / 1000).toString(format),
                                               started.addMSecs(right / 1000).toString(format));
    }
    text += QStringLiteral(", ") + Across(span.spanMicros);
    const recording::ScanProgress& progress = source_->Progress();
    // A total of 0 would divide by zero. 3,000 of 12,000 bytes reads as 25, with fractions cut
    // off.
    if (!progress.complete && progress.bytesTotal != 0) {
        text += QStringLiteral(", ") + tr("read %1%")
                                           .arg(QLocale().toString(static_cast<int>(
                                               progress.bytesRead * 100 / progress.bytesTotal)));
    }
    if (!said_.isEmpty()) text += QStringLiteral("; ") + said_;
    return text;
}

// Undoes in the view what Show set, and only then frees the source, which the view and its
// callbacks refer to until here. A second call finds no source and returns.
void RecordingView::Close() {
    if (!source_) return;
    lookback::HeldView& view = lookback_.View();
    view.SetSource(lookback_.History());
    view.SetTimeTexts(std::nullopt);
    view.SetReplayTimes(std::nullopt);
    view.SetSweepSpan(std::nullopt);
    view.SetPastLatestColumns(0);
    // Still held (closed by the view's owner): the board's frozen sweep again.
    if (view.Held()) view.BackToSweep();
    // Stops the scan and joins its threads.
    source_.reset();
    name_.clear();
    path_.clear();
}

}  // namespace window
