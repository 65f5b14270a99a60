// SPDX-License-Identifier: GPL-3.0-or-later
// What the window offers the parts joined to it, beyond its original form: the right-button
// menu, the notice in the free corner, the fan-out of every report the handlers read, hold
// (Space, "Hold"), the window's calibration and what is replayed, and the file dialogs. Each
// part (recording, pictures, channels, export, the look back, the replay) is made after the
// host with the host, adds its menu section, keys and report observers, and listens to its
// signals; none of them needs another, nor a change here or in MainForm.
//
// Nothing of it shows until it is used: no control is added to the form; the menu is made on
// the first right click, the notice when there is something to say. While no board is read the
// notice says so (board_notice.h), and at start without a board one line on standard error says
// that the program waits for it.
//
// Every call, signal and hook runs on the GUI thread. Nothing here fails: a part that cannot do
// what it was asked says why itself (its notice, a line on stderr) and leaves the host as it
// was.
#pragma once

#include <QObject>
#include <QStandardPaths>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "acquisition/device_handlers.h"
#include "acquisition/report_fan_out.h"
#include "calibration/calibration.h"
#include "recording/recorder.h"

class MainForm;
class QAction;
class QKeySequence;
class QMenu;
class QShortcut;

namespace window {

class StatusIndicator;

class WindowHost final : public QObject, private acquisition::BoardStatusObserver {
    Q_OBJECT
  public:
    explicit WindowHost(MainForm& form);
    ~WindowHost() override;  // the form no longer reports here; made parts must be gone

    MainForm& Form() { return form_; }

    // A part of the menu: its section (separated from the next by a line, drawn top to bottom
    // by number) and its order within it. Taken today: 0 recording (0) and hold (10), 10
    // pictures, 20 channels (0) and export (10), 30 the look back, 40 the replay (0) and
    // watching a board (10), 50 the language.
    struct MenuPlace {
        int section = 0;
        int order = 0;
    };
    // `fill` adds the part's actions to the menu, once, when the menu is made (at once if it is
    // already); the host shows their shortcuts only, the keys being the window's (AddKey).
    void AddMenuPart(MenuPlace place, std::function<void(QMenu&)> fill);
    QMenu& Menu();  // made on first use; the Menu key and Shift+F10 open it too

    // A window-wide key (whichever control has the focus) that acts once per press, not at the
    // keyboard's repeat rate; owned by the form.
    QShortcut* AddKey(const QKeySequence& keys, std::function<void()> action);

    // Everything the window's handlers read goes here, to each observer in the order they were
    // added: the recording, then the history, then the replay.
    acquisition::ReportFanOut& Reports() { return reports_; }

    StatusIndicator& Notice();  // made on first use
    // The notice if it was made, else null.
    const StatusIndicator* Indicator() const { return indicator_; }
    StatusIndicator* Indicator() { return indicator_; }

    // "Hold", Space: the form's picture stands still while its clock runs on (MainForm::Held).
    void ToggleHold();
    bool Held() const;

    // The channels' calibration the window uses: the read-outs show it, recordings note it.
    // Defaults until a part sets it (ChannelsActions, from the settings file and the dialog).
    const calibration::Channels& Channels() const { return channels_; }
    void SetChannels(const calibration::Channels& channels);

    // The replayed recording the window reads, or none (a board): what is made of its reports
    // keeps the file's times and says whose they are.
    const std::optional<recording::ReplayedFile>& Replayed() const { return replayed_; }
    void SetReplayed(std::optional<recording::ReplayedFile> replayed);

    // Where the file dialogs are asked; replaceable, since a modal dialog cannot be answered
    // in a test. Arguments: caption, suggested path (or folder), filter; returns the chosen path
    // or empty. The save dialog asks before it replaces a file.
    std::function<QString(const QString&, const QString&, const QString&)> AskSaveFile;
    std::function<QString(const QString&, const QString&, const QString&)> AskOpenFile;
    // AskSaveFile with pelidron-YYYYMMDD-HHMMSS.`extension` in `folder` suggested.
    QString AskFile(const QString& caption, QStandardPaths::StandardLocation folder,
                    const QString& extension, const QString& filter);

  signals:
    // Hold was toggled; the form's Held() is already `held`.
    void HoldChanged(bool held);
    void ChannelsChanged();
    void ReplayedChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct MenuPart {
        MenuPlace place;
        std::function<void(QMenu&)> fill;
        std::vector<QAction*> actions;  // what `fill` added
        bool filled = false;
    };
    void LayMenu();  // the parts in their places, each filled once
    void OnBoardStatus(const acquisition::BoardStatus& status) override;

    MainForm& form_;
    acquisition::ReportFanOut reports_;
    StatusIndicator* indicator_ = nullptr;  // owned by the form
    QMenu* menu_ = nullptr;                 // owned by the form
    std::vector<MenuPart> menuParts_;       // in their places' order
    std::vector<QAction*> separators_;      // the menu's, between sections
    bool boardStatusKnown_ = false;
    calibration::Channels channels_{};
    std::optional<recording::ReplayedFile> replayed_;
};

}  // namespace window
