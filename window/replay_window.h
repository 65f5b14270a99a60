// SPDX-License-Identifier: GPL-3.0-or-later
// Replay, joined to the window: "Open recording…" (Ctrl+O) on the right-button menu and
// --replay put a replay's HID library in place of the system's (LibrarySwitch), so the
// handlers, the sweep, hold, the look back and the recording take the replayed board's reports
// as a board's. While a recording plays the notice shows "REPLAY", the file's name, the
// position and length and the speed; Space (hold) pauses it and resumes it; the keys below and
// a "Replay" part of the menu control it. Without a replay nothing of it shows or listens.
//
// Keys while replaying, none of them the slider's (arrows, page keys, Home, End), the look
// back's (Escape, Ctrl+0, Ctrl+Shift+S) or the window's (Space, Ctrl+R, Ctrl+S, Ctrl+O):
//   ]  faster   [  slower   (x1/4 to x16, in steps of two)
//   .  one report on   ,  one report back   (while paused)
//   L  10 s on   J  10 s back   0  to the start   E  to the end   G  "Go to…" a time
// The letters work with Shift too (the README and the menu write them upper-case).
//
// Called on the GUI thread. A file that cannot be replayed is told (a message box, a line on
// stderr) and what the window read before goes on.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/device_handlers.h"
#include "hid/hid_library.h"
#include "hid/library_switch.h"
#include "replay/replay_engine.h"
#include "window/replay_session.h"

class MainForm;
class QAction;
class QMenu;
class QShortcut;
class QTimer;

namespace window {

class WindowHost;

class ReplayWindow final : public QObject, public acquisition::ReportObserver {
    Q_OBJECT
  public:
    // `boards`: the library of the system's boards, which "Close recording" goes back to.
    // `session`: a replay the window already reads (--replay), or none. Made after the
    // window's host; gone before it and before the window's library is let go.
    ReplayWindow(WindowHost& host, hid::LibrarySwitch& library, hid::HidFunctions& boards,
                 std::unique_ptr<ReplaySession> session = nullptr);
    ~ReplayWindow() override;

    // "Open recording…": asks for a file, then replays it (a message box says why not).
    void OpenRecording();
    // Replays `path` in place of what the window reads now; empty when it plays, else why not.
    QString Replay(const QString& path, replay::ReplayOptions options = {});
    // "Close recording": back to the system's boards, as at a start without one (the levels
    // at 0, the traces on the bands' bottom lines).
    void CloseRecording();
    // "Go to…": asks for a time of the file (AskTime), then goes there; "end" goes to the end.
    void GoTo();
    bool Replaying() const { return session_ != nullptr; }
    ReplaySession* Session() { return session_.get(); }

    void Control(replay::ReplayCommand::Kind kind, std::int64_t micros = 0);

    // Replaceable, since a modal dialog cannot be answered in a test. AskOpenFile: caption,
    // folder, filter; the chosen path or empty. ShowError: the message box's title and text.
    std::function<QString(const QString&, const QString&, const QString&)> AskOpenFile;
    std::function<void(const QString&, const QString&)> ShowError;
    // "Go to…"'s question: the position now as the suggested answer; what was typed, or
    // nothing when cancelled.
    std::function<std::optional<QString>(const QString&)> AskTime;
    // Called for each replay opened here before the window reads it (the program gives its
    // library's readers and its thread their priority); none by default.
    std::function<void(ReplaySession&)> Prepare;

    // The notice's text now (also called ten times a second while replaying).
    void Refresh();

    void OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                  const hid::ReportInfo& info) override;
    void OnBoardPlugged(std::chrono::steady_clock::time_point,
                        std::optional<std::int64_t>) override {
        plugged_ = true;
    }
    void OnBoardUnplugged(std::chrono::steady_clock::time_point,
                          std::optional<std::int64_t>) override {
        plugged_ = false;
    }

  private:
    void Attach(std::unique_ptr<ReplaySession> session);
    void Detach();  // the window reads nothing (its library is let go or swapped)
    void SwapLibrary(hid::HidFunctions* library);
    void HoldChanged(bool held);
    void AddMenu(QMenu& menu);

    WindowHost& host_;
    MainForm& form_;
    hid::LibrarySwitch& library_;
    hid::HidFunctions& boards_;
    std::unique_ptr<ReplaySession> session_;
    QString name_;
    bool unloaded_ = false;      // the window has let its library go for good
    bool paused_ = false;        // asked of the replay, following hold
    bool drawStep_ = false;      // a step was asked while held: draw its report
    bool plugged_ = false;       // the replayed board, as the handlers were told
    std::uint64_t dropped_ = 0;  // droppedBefore of the reports read while replaying
    QTimer* refresh_ = nullptr;
    std::vector<QShortcut*> keys_;
    std::vector<QAction*> replayActions_;  // the menu's part shown while replaying
    QAction* close_ = nullptr;
};

}  // namespace window
