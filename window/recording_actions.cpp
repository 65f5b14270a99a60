// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/recording_actions.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include "calibration/channel_settings.h"
#include "display/MainForm.h"
#include "process/messages.h"
#include "recording/record_file.h"
#include "window/status_indicator.h"
#include "window/window_host.h"

namespace window {

// Joins a recorder to the window. The constructor gives it the channels' notes, adds it to the
// host's report observers and finishes it when the form unloads; menu and key then start and stop
// it. Starting answers directly with an error text, while a stop comes back through the recorder's
// Stopped signal, and both end in the host's notice. The destructor has to take the recorder off
// the observers again.
RecordingActions::RecordingActions(WindowHost& host) : QObject(&host), host_(host) {
    const auto notes = [this] {
        recorder_.SetHeaderNotes(calibration::CommentTexts(host_.Channels()));
    };
    // Called once by hand for the settings already in place, as the signal tells only of later
    // changes.
    notes();
    connect(&host_, &WindowHost::ChannelsChanged, this, notes);
    connect(&host_, &WindowHost::ReplayedChanged, this,
            [this] { recorder_.SetReplayedFile(host_.Replayed()); });
    host_.Reports().Add(&recorder_);
    connect(&host_.Form(), &MainForm::Unloaded, &recorder_, &recording::Recorder::Finish);
    connect(&recorder_, &recording::Recorder::Stopped, this, &RecordingActions::RecordingStopped);

    const QKeySequence keys(Qt::CTRL | Qt::Key_R);
    host_.AddKey(keys, [this] { ToggleRecording(); });
    host_.AddMenuPart({0, 0}, [this, keys](QMenu& menu) {
        QAction* record =
            menu.addAction(tr("&Record…"), this, &RecordingActions::Record);
        record->setShortcut(keys);
        QAction* stop = menu.addAction(tr("Stop recor&ding"), this,
                                       &RecordingActions::StopRecording);
        stop->setShortcut(keys);
        // Read afresh at each opening of the menu, so that just one of the two entries, which
        // share a key, is enabled.
        connect(&menu, &QMenu::aboutToShow, this, [this, record, stop] {
            record->setEnabled(!recorder_.Recording());
            stop->setEnabled(recorder_.Recording());
        });
    });
}

RecordingActions::~RecordingActions() {
    // Off the observers first, so that no report is handed to a recorder that is finished and
    // about to be destroyed.
    host_.Reports().Remove(&recorder_);
    recorder_.Finish();
}

bool RecordingActions::StartRecording(int fd, const QString& path) {
    const QString error = recorder_.Start(fd, path);
    if (error.isEmpty()) {
        host_.Notice().SetRecording(true);
    } else {
        host_.Notice().SetRecordingFailure(error);
    }
    return error.isEmpty();
}

void RecordingActions::Record() {
    if (recorder_.Recording()) return;
    const QString path =
        host_.AskFile(tr("Record"), QStandardPaths::DocumentsLocation, QStringLiteral("csv"),
                      tr("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty()) return;
    // The dialog has asked whether to replace an existing file.
    const std::string name = path.toStdString();
    recording::OpenedFile file = recording::OpenRecordFile(name, true);
    // Nothing was opened, so there is no file to remove; the reason goes to the message and the
    // notice.
    if (file.fd < 0) {
        const QString reason = QString::fromStdString(file.error);
        process::Say(qPrintable(tr("cannot record to %1: %2").arg(path, reason)));
        host_.Notice().SetRecordingFailure(reason);
        return;
    }
    // When the start fails the descriptor is closed already, which leaves only the file itself to
    // clear away.
    if (!StartRecording(file.fd, path)) recording::RemoveUnwritten(name, file);
}

void RecordingActions::StopRecording() {
    if (recorder_.Recording()) {
        recorder_.Stop();
    } else if (host_.Indicator()) {
        host_.Notice().SetRecordingFailure(QString());  // the notice of the last failure goes
    }
}

void RecordingActions::ToggleRecording() {
    if (recorder_.Recording()) {
        StopRecording();
    } else {
        Record();
    }
}

// An empty reason is an ordinary stop, any other text is shown as a failure. Without an indicator
// no notice is set.
void RecordingActions::RecordingStopped(const QString& reason) {
    if (!host_.Indicator()) return;
    if (reason.isEmpty()) {
        host_.Notice().SetRecording(false);
    } else {
        host_.Notice().SetRecordingFailure(reason);
    }
}

}  // namespace window
