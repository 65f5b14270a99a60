// SPDX-License-Identifier: GPL-3.0-or-later
// What the window offers beyond its original form, all reached from its right-button menu and
// shortcuts: recording (Ctrl+R), hold (Space), saving (Ctrl+S) and copying a picture. Nothing
// of it shows until it is used: no control is added to the form, only a notice appears while
// recording or holding.
//
// The recording is fed by the window's device handlers with every report read, and ends with
// the window's Unload, so closing the window (or a signal that closes it) leaves the file
// complete.
//
// While no board is read, the notice says so (see board_notice.h), and at start without a board
// one line on standard error says that the program waits for it.
#pragma once

#include <QImage>
#include <QObject>
#include <QStandardPaths>
#include <QString>
#include <functional>
#include <optional>

#include "acquisition/device_handlers.h"
#include "acquisition/report_fan_out.h"
#include "calibration/calibration.h"
#include "recording/recorder.h"
#include "sigrok_export/export_job.h"

class MainForm;
class QAction;
class QMenu;
class QProgressDialog;
class StatusIndicator;

class WindowActions final : public QObject, private acquisition::BoardStatusObserver {
    Q_OBJECT
  public:
    explicit WindowActions(MainForm& form);
    ~WindowActions() override;  // the recording ends; the form no longer reports to it

    // Starts recording into an opened file (--record); `path` names it in messages. False when
    // it could not start (the notice and a line on stderr say why; `fd` is closed then).
    bool StartRecording(int fd, const QString& path);

    // The menu's actions.
    void Record();           // "Record…": asks for a file, then records into it
    void StopRecording();    // "Stop recording"
    void ToggleRecording();  // Ctrl+R
    void ToggleHold();       // "Hold", Space
    void SavePicture();      // "Save picture…", Ctrl+S: asks for a file
    void CopyPicture();      // "Copy picture"

    void EditChannels();     // "Channels…": the channels' calibration
    void ExportRecording();  // "Export recording…": a recording to sigrok session files

    // Reads the channels' calibration from the settings file at `path` (a damaged one gives
    // the defaults and a line on stderr), and keeps it there when it is changed. Until then the
    // defaults hold and nothing is saved.
    void UseChannelSettings(const QString& path);
    // Takes a new calibration: recordings started from now on note it, and it is saved.
    void SetChannels(const calibration::Channels& channels);
    const calibration::Channels& Channels() const { return channels_; }

    // Saves Picture() as PNG; an empty text when it was saved, else why not.
    QString SavePictureTo(const QString& path);
    // The window as it is now, without the notice.
    QImage Picture() const;

    // Where the file dialogs are asked; replaceable, since a modal dialog cannot be answered
    // in a test. Arguments: caption, suggested path, filter; returns the chosen path or empty.
    std::function<QString(const QString&, const QString&, const QString&)> AskSaveFile;

    // Where the channels are asked (ChannelsDialog); replaceable as AskSaveFile is. Returns the
    // accepted calibration, or nothing when the dialog was cancelled.
    std::function<std::optional<calibration::Channels>(const calibration::Channels&)> AskChannels;

    // Where a file to read is asked, as AskSaveFile: caption, suggested folder, filter.
    std::function<QString(const QString&, const QString&, const QString&)> AskOpenFile;

    // The most samples "Export recording…" writes; 0: the export's own bound (tests make it
    // small).
    std::uint64_t ExportMaxSamples = 0;

    // The export started by "Export recording…"; its Finished follows each run.
    sigrok_export::ExportJob& Exporter() { return exporter_; }

    recording::Recorder& Recorder() { return recorder_; }
    // Everything the window's handlers read goes here: the recording, then whoever else adds
    // itself (the history).
    acquisition::ReportFanOut& Reports() { return reports_; }
    const StatusIndicator* Indicator() const { return indicator_; }
    StatusIndicator& Notice();  // created on first use
    QMenu& Menu();              // built on first use

  signals:
    // Hold was toggled (Space or the menu); the form's Held() is already `held`.
    void HoldChanged(bool held);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // AskSaveFile with pelidron-YYYYMMDD-HHMMSS.`extension` in `folder` suggested.
    QString AskFile(const QString& caption, QStandardPaths::StandardLocation folder,
                    const QString& extension, const QString& filter);
    void RecordingStopped(const QString& reason);
    void OnBoardStatus(const acquisition::BoardStatus& status) override;
    void ExportFinished(const QStringList& summary, const QString& error);

    MainForm& form_;
    recording::Recorder recorder_;
    acquisition::ReportFanOut reports_;
    StatusIndicator* indicator_ = nullptr;  // owned by the form
    QMenu* menu_ = nullptr;
    QAction* record_ = nullptr;
    QAction* stop_ = nullptr;
    QAction* hold_ = nullptr;
    bool boardStatusKnown_ = false;
    calibration::Channels channels_{};
    QString channelSettingsPath_;  // empty: not saved
    // The file there could not be read: it is moved aside before it is first saved over.
    bool channelSettingsDamaged_ = false;
    sigrok_export::ExportJob exporter_;
    QProgressDialog* exportProgress_ = nullptr;  // while an export runs
    bool exportCancelled_ = false;               // by the dialog's Cancel
};
