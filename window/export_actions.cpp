// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/export_actions.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>

#include "display/MainForm.h"
#include "process/messages.h"
#include "window/window_host.h"

namespace window {

ExportActions::ExportActions(WindowHost& host) : QObject(&host), host_(host) {
    connect(&exporter_, &sigrok_export::ExportJob::Finished, this, &ExportActions::ExportFinished);
    host_.AddMenuPart({20, 10}, [this](QMenu& menu) {
        QAction* exportRecording =
            menu.addAction(tr("&Export recording…"), this, &ExportActions::ExportRecording);
        connect(&menu, &QMenu::aboutToShow, this,
                [this, exportRecording] { exportRecording->setEnabled(!exporter_.Running()); });
    });
}

void ExportActions::ExportRecording() {
    if (exporter_.Running()) return;
    const QString input = host_.AskOpenFile(
        tr("Export recording"), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        tr("Recordings (*.csv);;All files (*)"));
    if (input.isEmpty()) return;
    Start(input, std::nullopt, std::nullopt);
}

void ExportActions::ExportStretch(const QString& input, std::int64_t fromMicros,
                                  std::int64_t toMicros) {
    if (exporter_.Running()) return;
    Start(input, fromMicros, toMicros);
}

void ExportActions::Start(const QString& input, std::optional<std::int64_t> fromMicros,
                          std::optional<std::int64_t> toMicros) {
    const QFileInfo read(input);
    const QString output = host_.AskSaveFile(
        tr("Export to a sigrok session file"),
        read.absoluteDir().filePath(read.completeBaseName() + QStringLiteral(".sr")),
        tr("sigrok session files (*.sr)"));
    if (output.isEmpty()) return;
    sigrok_export::ExportRequest request;
    request.input = input.toStdString();
    request.output = output.toStdString();
    // The dialog asked before replacing a file that is there; OUT-2.sr and the others go with
    // it. A name that was free is not replaced when another program makes a file there meanwhile.
    request.overwrite = QFileInfo(output).exists();
    request.fromWindow = true;
    request.maxSamples = ExportMaxSamples;
    request.fromMicros = fromMicros;
    request.toMicros = toMicros;
    QString why;
    if (!exporter_.Start(request, &why)) {
        ExportFinished({}, tr("cannot export %1: %2").arg(input, why));
        return;
    }
    progress_ = new QProgressDialog(tr("Exporting %1…").arg(read.fileName()), tr("Cancel"), 0, 1000,
                                    &host_.Form());
    progress_->setObjectName(QStringLiteral("ExportProgress"));
    progress_->setWindowTitle(tr("Export recording"));
    // The window manager shows the title with the program's name after it ("Export recording —
    // MIRVOK 18F2550 PELIDRON"), and cut it to "Export…IDRON" over the dialog's own width; a
    // title bar's font is bold and often larger, and its buttons take some 150 pixels.
    QFont titleFont = progress_->font();
    titleFont.setBold(true);
    const QString title = progress_->windowTitle() + QStringLiteral(" \u2014 ") +
                          QGuiApplication::applicationDisplayName();
    progress_->setMinimumWidth(QFontMetrics(titleFont).horizontalAdvance(title) * 5 / 4 + 150);
    cancelled_ = false;
    progress_->setMinimumDuration(500);  // a short export shows no dialog at all
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    connect(progress_, &QProgressDialog::canceled, &exporter_, [this] {
        cancelled_ = true;
        exporter_.Cancel();
    });
    connect(&exporter_, &sigrok_export::ExportJob::Progress, progress_,
            [progress = progress_](double share) {
                progress->setValue(static_cast<int>(share * 1000));
            });
    connect(&exporter_, &sigrok_export::ExportJob::Planned, progress_,
            [progress = progress_, label = progress_->labelText()](const QString& line) {
                progress->setLabelText(label + QLatin1Char('\n') + line);
            });
}

void ExportActions::ExportFinished(const QStringList& summary, const QString& error) {
    if (progress_) {
        progress_->deleteLater();
        progress_ = nullptr;
    }
    if (cancelled_ && !error.isEmpty() && exporter_.Cancelled()) {
        // The user's own choice, not a failure: what was finished before it is kept.
        cancelled_ = false;
        process::Say(qPrintable(tr("export cancelled; session files finished before it are kept")));
        return;
    }
    const QStringList lines = error.isEmpty() ? summary : QStringList{error};
    for (const QString& line : lines) process::Say(qPrintable(line));
    // Not exec(): nothing waits on the user's answer.
    auto* box = new QMessageBox(error.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                                tr("Export recording"), lines.join(QLatin1Char('\n')),
                                QMessageBox::Ok, &host_.Form());
    box->setObjectName(QStringLiteral("ExportSummary"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace window
