// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/window_actions.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QShortcut>
#include <QStandardPaths>

#include "calibration/channel_settings.h"
#include "display/MainForm.h"
#include "process/messages.h"
#include "recording/record_file.h"
#include "window/board_notice.h"
#include "window/channels_dialog.h"
#include "window/status_indicator.h"
#include "window/window_picture.h"

// Carries out the window's menu actions and shortcuts: it asks for a file or a calibration, hands
// the work to the recorder, the exporter or the picture helpers, and shows the outcome in the
// notice, a message box or a line of output. The form's reports pass through the fan-out to the
// recorder, while board states arrive by the observer call at the end. Menu and notice are made on
// first use, so code that only updates the notice checks its pointer first. Recordings and exports
// end through signals, and the handlers for those put the display back in order.
WindowActions::WindowActions(MainForm& form) : QObject(&form), form_(form) {
    AskSaveFile = [this](const QString& caption, const QString& suggested, const QString& filter) {
        // Qt's dialog asks before it replaces a file.
        return QFileDialog::getSaveFileName(&form_, caption, suggested, filter);
    };
    AskOpenFile = [this](const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(&form_, caption, folder, filter);
    };
    // Connected once for the object's life, so one handler serves the end of each export; an
    // export that cannot start calls the same handler directly.
    connect(&exporter_, &sigrok_export::ExportJob::Finished, this, &WindowActions::ExportFinished);
    AskChannels = [this](const calibration::Channels& channels) {
        calibration::ChannelsDialog dialog(channels, &form_);
        return dialog.exec() == QDialog::Accepted
                   ? std::optional<calibration::Channels>(dialog.Result())
                   : std::nullopt;
    };
    // The default calibration is noted at once, so a recording started before any settings are
    // read still has header notes.
    recorder_.SetHeaderNotes(calibration::CommentTexts(channels_));
    // The recorder joins the fan-out before the form is given it, so the first report read already
    // reaches the recorder.
    reports_.Add(&recorder_);
    form_.SetReportObserver(&reports_);
    connect(&form_, &MainForm::Unloaded, &recorder_, &recording::Recorder::Finish);
    connect(&recorder_, &recording::Recorder::Stopped, this, &WindowActions::RecordingStopped);
    form_.SetBoardStatusObserver(this);
    form_.installEventFilter(this);

    // Window-wide, so they work whichever control has the focus; Space never reaches the
    // slider, whose keys are the arrows and the page keys.
    struct Key {
        QKeySequence keys;
        void (WindowActions::*action)();
    };
    const Key keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_R), &WindowActions::ToggleRecording},
        {QKeySequence(Qt::Key_Space), &WindowActions::ToggleHold},
        {QKeySequence(Qt::CTRL | Qt::Key_S), &WindowActions::SavePicture},
    };
    for (const Key& key : keys) {
        auto* shortcut = new QShortcut(key.keys, &form_);
        shortcut->setContext(Qt::WindowShortcut);
        // A key held down toggles once, not at the keyboard's repeat rate.
        shortcut->setAutoRepeat(false);
        // The member pointer serves directly as the slot, so a new key needs only a row in the
        // table above.
        connect(shortcut, &QShortcut::activated, this, key.action);
    }
}

// The form is detached before the recording is finished, so no report or board status can reach
// this object while it is being taken down.
WindowActions::~WindowActions() {
    form_.SetReportObserver(nullptr);
    form_.SetBoardStatusObserver(nullptr);
    recorder_.Finish();
}

QMenu& WindowActions::Menu() {
    if (menu_) return *menu_;
    menu_ = new QMenu(&form_);
    menu_->setObjectName(QStringLiteral("WindowMenu"));
    record_ = menu_->addAction(QStringLiteral("Record…"), this, &WindowActions::Record);
    record_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    stop_ = menu_->addAction(QStringLiteral("Stop recording"), this, &WindowActions::StopRecording);
    // Both entries show Ctrl+R because the one key starts or stops. Live in the whole window, two
    // actions with equal keys would be ambiguous to Qt and neither would fire, so their context is
    // narrowed below.
    stop_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    hold_ = menu_->addAction(QStringLiteral("Hold"), this, &WindowActions::ToggleHold);
    hold_->setCheckable(true);
    hold_->setShortcut(QKeySequence(Qt::Key_Space));
    menu_->addSeparator();
    QAction* save =
        menu_->addAction(QStringLiteral("Save picture…"), this, &WindowActions::SavePicture);
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    menu_->addAction(QStringLiteral("Copy picture"), this, &WindowActions::CopyPicture);
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Channels…"), this, &WindowActions::EditChannels);
    QAction* exportRecording = menu_->addAction(QStringLiteral("Export recording…"), this,
                                                &WindowActions::ExportRecording);
    // The shortcuts are the window's own (above); here they are only shown.
    for (QAction* action : menu_->actions()) action->setShortcutContext(Qt::WidgetShortcut);
    // The entries are brought up to date each time the menu opens, since keys, a failed write or a
    // finished export can change the state while it is closed. The export action is captured by
    // value because no member holds it.
    connect(menu_, &QMenu::aboutToShow, this, [this, exportRecording] {
        record_->setEnabled(!recorder_.Recording());
        stop_->setEnabled(recorder_.Recording());
        hold_->setChecked(form_.Held());
        exportRecording->setEnabled(!exporter_.Running());
    });
    return *menu_;
}

bool WindowActions::eventFilter(QObject* watched, QEvent* event) {
    // A right click anywhere the controls leave it to the window (the text boxes keep their
    // own menu).
    if (watched == &form_ && event->type() == QEvent::ContextMenu) {
        Menu().popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        // Returning true ends the event here, so the form does not handle the same click again.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

StatusIndicator& WindowActions::Notice() {
    if (!indicator_) indicator_ = new StatusIndicator(&form_);
    return *indicator_;
}

// An empty text from the recorder means it started. The notice is made in either case, so it
// exists by the time the recording's end is reported.
bool WindowActions::StartRecording(int fd, const QString& path) {
    const QString error = recorder_.Start(fd, path);
    if (error.isEmpty()) {
        Notice().SetRecording(true);
    } else {
        Notice().SetRecordingFailure(error);
    }
    return error.isEmpty();
}

QString WindowActions::AskFile(const QString& caption, QStandardPaths::StandardLocation folder,
                               const QString& extension, const QString& filter) {
    // The name is built from the time of asking, so pictures or recordings made in different
    // seconds are offered different names.
    const QString suggested = SuggestedFileName(QStandardPaths::writableLocation(folder),
                                                QDateTime::currentDateTime(), extension);
    return AskSaveFile(caption, suggested, filter);
}

void WindowActions::Record() {
    // Ctrl+R and direct calls do not pass through the menu's disabled entry, so the check is
    // repeated here before the dialog opens.
    if (recorder_.Recording()) return;
    const QString path =
        AskFile(QStringLiteral("Record"), QStandardPaths::DocumentsLocation, QStringLiteral("csv"),
                QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty()) return;
    // The dialog has asked whether to replace an existing file.
    const std::string name = path.toStdString();
    recording::OpenedFile file = recording::OpenRecordFile(name, true);
    if (file.fd < 0) {
        const QString reason = QString::fromStdString(file.error);
        process::Say(qPrintable("cannot record to " + path + ": " + reason));
        Notice().SetRecordingFailure(reason);
        return;
    }
    // Opening may already have made the file. When the recorder then refuses to start, the file is
    // handed back for removal along with what opening it found out.
    if (!StartRecording(file.fd, path)) recording::RemoveUnwritten(name, file);
}

// A call without a running recording only clears an old failure. That happens on a direct call, or
// when the recording ends by itself while the open menu still offers the entry.
void WindowActions::StopRecording() {
    if (recorder_.Recording()) {
        recorder_.Stop();
    } else if (indicator_) {
        indicator_->SetRecordingFailure(QString());  // the notice of the last failure goes
    }
}

void WindowActions::ToggleRecording() {
    if (recorder_.Recording()) {
        StopRecording();
    } else {
        Record();
    }
}

// An empty reason is an ordinary stop and takes the recording notice away; any other text replaces
// it with the failure.
void WindowActions::RecordingStopped(const QString& reason) {
    if (!indicator_) return;
    if (reason.isEmpty()) {
        indicator_->SetRecording(false);
    } else {
        indicator_->SetRecordingFailure(reason);
    }
}

void WindowActions::OnBoardStatus(const acquisition::BoardStatus& status) {
    // Once: a board plugged in later and unplugged again is waited for without another line.
    if (!boardStatusKnown_ && status.state == acquisition::BoardStatus::State::Absent) {
        process::Print(qPrintable(WaitingForBoardLine() + u'\n'));
    }
    // Set by the first status, whatever it is: a program that starts with a board prints no
    // waiting line when that board is unplugged later.
    boardStatusKnown_ = true;
    // Once an indicator exists, an empty notice is passed on too; otherwise the word for a missing
    // board would stay after the board is found.
    const BoardNotice notice = NoticeOf(status);
    // A board read from the start leaves the window as it always was: no notice is made.
    if (indicator_ || !notice.word.isEmpty()) Notice().SetBoardNotice(notice);
}

void WindowActions::ToggleHold() {
    // The state is read back from the form for the notice and the signal, so both tell what the
    // form really holds.
    form_.SetHeld(!form_.Held());
    Notice().SetHeld(form_.Held());
    emit HoldChanged(form_.Held());
}

QImage WindowActions::Picture() const {
    // The indicator goes along so that it can be left out of the picture; it is null while no
    // notice has been made.
    return WindowPicture(form_, indicator_);
}

QString WindowActions::SavePictureTo(const QString& path) {
    return SavePng(Picture(), path);
}

void WindowActions::SavePicture() {
    // Taken now, not after the dialog, which the traces would have run on behind.
    const QImage picture = Picture();
    const QString path = AskFile(QStringLiteral("Save picture"), QStandardPaths::PicturesLocation,
                                 QStringLiteral("png"), QStringLiteral("PNG pictures (*.png)"));
    if (path.isEmpty()) return;
    const QString error = SavePng(picture, path);
    if (!error.isEmpty()) {
        process::Say(qPrintable("cannot save the picture to " + path + ": " + error));
    }
}

void WindowActions::CopyPicture() {
    QGuiApplication::clipboard()->setImage(Picture());
}

// The path is kept even when the file is damaged, so a later change is still saved there. Nothing
// is written here; the warning only sets the mark that SetChannels acts on.
void WindowActions::UseChannelSettings(const QString& path) {
    channelSettingsPath_ = path;
    const calibration::LoadedSettings loaded = calibration::LoadSettings(path);
    if (!loaded.warning.isEmpty()) process::Print(qPrintable(loaded.warning + u'\n'));
    channelSettingsDamaged_ = !loaded.warning.isEmpty();
    channels_ = loaded.channels;
    recorder_.SetHeaderNotes(calibration::CommentTexts(channels_));
}

void WindowActions::SetChannels(const calibration::Channels& channels) {
    // The new values take effect before anything is written, so they hold for this run even when
    // there is no path or saving fails.
    channels_ = channels;
    recorder_.SetHeaderNotes(calibration::CommentTexts(channels_));
    if (channelSettingsPath_.isEmpty()) return;
    if (channelSettingsDamaged_ && QFileInfo(channelSettingsPath_).isFile()) {
        // A hand-edited file with one slip in it still holds the other channels' lines.
        for (int n = 1; n < 100; ++n) {
            // With settings in "ch.ini" the names tried are "ch.ini.damaged", then
            // "ch.ini.damaged-2", "ch.ini.damaged-3" and so on; a name in use is passed over, so
            // earlier kept copies stay.
            const QString kept = channelSettingsPath_ + QStringLiteral(".damaged") +
                                 (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
            if (QFileInfo::exists(kept)) continue;
            if (QFile::rename(channelSettingsPath_, kept)) {
                process::Say(qPrintable("the damaged channel settings in " + channelSettingsPath_ +
                                        " are kept as " + kept));
            }
            break;
        }
    }
    // From here on the file is this program's own, and later changes write over it without setting
    // another copy aside.
    channelSettingsDamaged_ = false;
    const QString error = calibration::SaveSettings(channelSettingsPath_, channels_);
    if (error.isEmpty()) return;
    const QString line = QStringLiteral("cannot save the channel settings to ") +
                         channelSettingsPath_ + QStringLiteral(": ") + error +
                         QStringLiteral("; they hold until the program ends");
    process::Say(qPrintable(line));
    // Not exec(): nothing waits on the user's answer.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Channels"), line,
                                QMessageBox::Ok, &form_);
    box->setObjectName(QStringLiteral("ChannelSettingsNotSaved"));
    // open() returns at once, so the box must free itself when closed; if the form goes first, it
    // deletes the box as its child.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void WindowActions::EditChannels() {
    const std::optional<calibration::Channels> chosen = AskChannels(channels_);
    // A cancelled dialog gives no value, and then neither the calibration nor its file is touched.
    if (chosen) SetChannels(*chosen);
}

void WindowActions::ExportRecording() {
    // There is one job and one progress pointer, so a second export must wait for the first to
    // end.
    if (exporter_.Running()) return;
    const QString input =
        AskOpenFile(QStringLiteral("Export recording"),
                    QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                    QStringLiteral("Recordings (*.csv);;All files (*)"));
    if (input.isEmpty()) return;
    // Only the last suffix is dropped and the folder is kept: "run.2.csv" suggests "run.2.sr"
    // beside it.
    const QFileInfo read(input);
    const QString output =
        AskSaveFile(QStringLiteral("Export to a sigrok session file"),
                    read.absoluteDir().filePath(read.completeBaseName() + QStringLiteral(".sr")),
                    QStringLiteral("sigrok session files (*.sr)"));
    if (output.isEmpty()) return;
    sigrok_export::ExportRequest request;
    request.input = input.toStdString();
    request.output = output.toStdString();
    // The dialog asked before replacing a file that is there; OUT-2.sr and the others go with
    // it. A name that was free is not replaced when another program makes a file there meanwhile.
    request.overwrite = QFileInfo(output).exists();
    request.fromWindow = true;
    request.maxSamples = ExportMaxSamples;
    QString why;
    // The progress dialog is made only after a successful start, so on this path the shared
    // handler finds none to remove and just reports the reason.
    if (!exporter_.Start(request, &why)) {
        ExportFinished({}, QStringLiteral("cannot export ") + input + QStringLiteral(": ") + why);
        return;
    }
    exportProgress_ =
        new QProgressDialog(QStringLiteral("Exporting ") + read.fileName() + QStringLiteral("…"),
                            QStringLiteral("Cancel"), 0, 1000, &form_);
    exportProgress_->setObjectName(QStringLiteral("ExportProgress"));
    exportProgress_->setWindowTitle(QStringLiteral("Export recording"));
    // The window manager shows the title with the program's name after it ("Export recording —
    // MIRVOK 18F2550 PELIDRON"), and cut it to "Export…IDRON" over the dialog's own width; a
    // title bar's font is bold and often larger, and its buttons take some 150 pixels.
    QFont titleFont = exportProgress_->font();
    titleFont.setBold(true);
    const QString title = exportProgress_->windowTitle() + QStringLiteral(" \u2014 ") +
                          QGuiApplication::applicationDisplayName();
    // Whole-number arithmetic from left to right: a title measured at 400 pixels gives 400 * 5 / 4
    // + 150 = 650.
    exportProgress_->setMinimumWidth(QFontMetrics(titleFont).horizontalAdvance(title) * 5 / 4 +
                                     150);
    // Cleared for each run, because a cancel that came too late to stop the previous export leaves
    // it set.
    exportCancelled_ = false;
    exportProgress_->setMinimumDuration(500);  // a short export shows no dialog at all
    // By default the dialog resets and hides itself on reaching its maximum. With both settings
    // off it stays until ExportFinished removes it, even if the last share arrives before the work
    // is over.
    exportProgress_->setAutoClose(false);
    exportProgress_->setAutoReset(false);
    connect(exportProgress_, &QProgressDialog::canceled, &exporter_, [this] {
        // Set before the job is told, so the handler already knows of the user's choice however
        // soon the end is reported. Closing the dialog's window counts as Cancel too.
        exportCancelled_ = true;
        exporter_.Cancel();
    });
    // The dialog is the connection's context, so the connection ends with it; otherwise the next
    // export's progress would reach a deleted dialog. The pointer is copied because the member is
    // set to null earlier than that.
    connect(&exporter_, &sigrok_export::ExportJob::Progress, exportProgress_,
            [progress = exportProgress_](double share) {
                // The share is scaled to the dialog's 0 to 1000 and cut to a whole number: 0.3725
                // becomes 372.
                progress->setValue(static_cast<int>(share * 1000));
            });
    // The first label is captured once and each planned line is put under it, so a new line
    // replaces the last instead of piling up.
    connect(&exporter_, &sigrok_export::ExportJob::Planned, exportProgress_,
            [progress = exportProgress_, label = exportProgress_->labelText()](
                const QString& line) { progress->setLabelText(label + QLatin1Char('\n') + line); });
}

void WindowActions::ExportFinished(const QStringList& summary, const QString& error) {
    if (exportProgress_) {
        // Deleted later, not at once, since this may run inside a signal of the dialog itself when
        // Cancel was pressed.
        exportProgress_->deleteLater();
        exportProgress_ = nullptr;
    }
    // Both the mark and the error's ending are needed: an export that completed despite a late
    // cancel still shows its summary, and a different failure is still shown as one.
    if (exportCancelled_ && !error.isEmpty() && error.endsWith(QStringLiteral("cancelled"))) {
        // The user's own choice, not a failure: what was finished before it is kept.
        exportCancelled_ = false;
        process::Say("export cancelled; session files finished before it are kept");
        return;
    }
    // On failure the error stands alone and the summary is dropped; the box below shows the same
    // lines as the output.
    const QStringList lines = error.isEmpty() ? summary : QStringList{error};
    for (const QString& line : lines) process::Say(qPrintable(line));
    // Not exec(): nothing waits on the user's answer.
    auto* box = new QMessageBox(error.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                                QStringLiteral("Export recording"), lines.join(QLatin1Char('\n')),
                                QMessageBox::Ok, &form_);
    box->setObjectName(QStringLiteral("ExportSummary"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
