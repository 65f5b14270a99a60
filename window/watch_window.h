// SPDX-License-Identifier: GPL-3.0-or-later
// Watching a board another machine publishes, joined to the window: "Watch a board…" on the
// right-button menu and --watch put a remote board's HID library (watch/remote_board.h) in
// place of the system's (LibrarySwitch), as "Open recording…" puts a replay's, so the
// handlers, the sweep, hold, the look back and the recording take its reports as a board's,
// each at its source's time (a recording made then says "# replay of: MACHINE/BOARD (watched)" and
// the logger's start, so that its times read as the logger's file's). While watching the notice
// shows "WATCH" and the board's name
// ("OFFLINE" while the logger says so, "NO BROKER" while the broker cannot be reached); "Stop
// watching" goes back to the system's boards. Without a watch nothing of it shows or listens.
//
// Called on the GUI thread. A broker that cannot be reached or a board that is not there is
// told (a message box, a line on stderr) and what the window read before goes on.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hid/hid_library.h"
#include "hid/library_switch.h"
#include "watch/remote_board.h"
#include "watch/watch_target.h"

class MainForm;
class QAction;
class QMenu;
class QTimer;

namespace window {

class WindowHost;

// A remote board and the HID library that reads it. The library goes first, then the board.
class WatchSession {
  public:
    // Subscribes to `board`'s topics; null when the subscriber cannot be set up (`error` says
    // why). A broker that is not up yet is tried again; the notice says so meanwhile.
    static std::unique_ptr<WatchSession> Open(const watch::BrokerAddress& address,
                                              const watch::BoardTopics& board, std::string& error);
    ~WatchSession();

    hid::HidLibrary& Library() { return *library_; }
    watch::RemoteBoard& Board() { return *remote_; }
    const watch::BoardTopics& Topics() const { return topics_; }

  private:
    std::unique_ptr<watch::RemoteBoard> remote_;
    std::unique_ptr<hid::HidLibrary> library_;
    watch::BoardTopics topics_;
};

class WatchWindow final : public QObject {
    Q_OBJECT
  public:
    // `boards`: the library of the system's boards, which "Stop watching" goes back to.
    // `security`: TLS files, credentials and whether plain mqtt:// may leave this machine, as
    // the command line gave them; "Watch a board…" uses them for the broker it is given.
    // `session`: a board the window already watches (--watch), or none. Made after the
    // window's host; gone before it and before the window's library is let go.
    WatchWindow(WindowHost& host, hid::LibrarySwitch& library, hid::HidFunctions& boards,
                watch::BrokerAddress security, bool plainAllowed,
                std::unique_ptr<WatchSession> session = nullptr);
    ~WatchWindow() override;

    // "Watch a board…": asks for the broker's URL, lists the boards its retained statuses
    // name, asks which, and watches it (a message box says why not).
    void WatchBoard();
    // Watches `board` in place of what the window reads now; empty when it does, else why not.
    QString Watch(const watch::BrokerAddress& address, const watch::BoardTopics& board);
    // "Stop watching": back to the system's boards, the levels at 0.
    void StopWatching();
    bool Watching() const { return session_ != nullptr; }
    WatchSession* Session() { return session_.get(); }

    // Replaceable, since a modal dialog cannot be answered in a test. AskUrl: the suggested
    // URL; what was typed, or nothing when cancelled. AskBoard: the boards' names (with their
    // status); the index chosen, or nothing. ShowError: the message box's title and text.
    std::function<std::optional<QString>(const QString&)> AskUrl;
    std::function<std::optional<int>(const QStringList&)> AskBoard;
    std::function<void(const QString&, const QString&)> ShowError;
    // Called before the window watches a board: the program closes a replay there, and gives
    // the library's readers their priority; none by default.
    std::function<void(WatchSession&)> Prepare;

    // The notice's text now (also called ten times a second while watching).
    void Refresh();

  private:
    void Attach(std::unique_ptr<WatchSession> session);
    void SwapLibrary(hid::HidFunctions* library);
    void AddMenu(QMenu& menu);

    WindowHost& host_;
    MainForm& form_;
    hid::LibrarySwitch& library_;
    hid::HidFunctions& boards_;
    watch::BrokerAddress security_;
    bool plainAllowed_ = false;
    std::unique_ptr<WatchSession> session_;
    QString lastUrl_ = QStringLiteral("mqtt://localhost/pelidron");
    bool unloaded_ = false;
    QTimer* refresh_ = nullptr;
    std::string started_;  // the logger's start, as the recordings' head says it
    QAction* stop_ = nullptr;
};

}  // namespace window
