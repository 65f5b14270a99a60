// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/watch_window.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include "display/MainForm.h"
#include "hid_link/HIDDLLInterface.h"
#include "process/messages.h"
#include "watch/logger_batches.h"
#include "window/status_indicator.h"
#include "window/window_host.h"
#include "winlayer/window_layer.h"

namespace window {

namespace {
// Refresh polls the board's counts at this period, so a lost broker or a new logger start shows in
// the notice up to 100 ms late.
constexpr int kRefreshMs = 100;
}  // namespace

// Builds the session in the order its parts depend on each other: the remote board first, then the
// library that reads through the device source taken from it. The constructor is not public, so a
// caller gets either a session with both parts or null with `error` passed on from the board's
// start.
std::unique_ptr<WatchSession> WatchSession::Open(const watch::BrokerAddress& address,
                                                 const watch::BoardTopics& board,
                                                 std::string& error) {
    auto session = std::unique_ptr<WatchSession>(new WatchSession);
    watch::RemoteBoard::Setup setup;
    setup.address = address;
    setup.board = board;
    setup.decode = &watch::DecodeLoggerBatch;
    setup.origin = &watch::OriginOfDescription;
    session->remote_ = watch::RemoteBoard::Start(std::move(setup), error);
    if (!session->remote_) return nullptr;
    session->library_ = std::make_unique<hid::HidLibrary>(session->remote_->TakeDeviceSource(),
                                                          &winlayer::PostMessageA);
    session->topics_ = board;
    return session;
}

WatchSession::~WatchSession() {
    // The subscriber first: an unplug it played after the library's reader had gone would wait
    // for that reader (up to a second) to take what is left in the socket.
    remote_.reset();
    // Null when Open gave up before making the library; the half-built session is still destroyed
    // through here.
    if (library_) library_->Disconnect();
}

WatchWindow::WatchWindow(WindowHost& host, hid::LibrarySwitch& library, hid::HidFunctions& boards,
                         watch::BrokerAddress security, bool plainAllowed,
                         std::unique_ptr<WatchSession> session)
    : QObject(&host),
      host_(host),
      form_(host.Form()),
      library_(library),
      boards_(boards),
      security_(std::move(security)),
      plainAllowed_(plainAllowed) {
    AskUrl = [this](const QString& suggested) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(
            &form_, tr("Watch a board"),
            tr("Broker and prefix (mqtt://host[:port]/prefix, mqtts:// for TLS):"),
            QLineEdit::Normal, suggested, &ok);
        if (!ok) return std::nullopt;
        return text;
    };
    AskBoard = [this](const QStringList& boards) -> std::optional<int> {
        bool ok = false;
        const QString chosen =
            QInputDialog::getItem(&form_, tr("Watch a board"), tr("Board:"), boards, 0, false, &ok);
        if (!ok) return std::nullopt;
        // The list is not editable, so the text returned is one of its entries and can be turned
        // back into an index.
        return static_cast<int>(boards.indexOf(chosen));
    };
    ShowError = [this](const QString& title, const QString& text) {
        QMessageBox::warning(&form_, title, text);
    };
    // Once the form has unloaded, watching can be neither started nor stopped from here, and the
    // destructor leaves out the detach.
    connect(&form_, &MainForm::Unloaded, this, [this] { unloaded_ = true; });
    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &WatchWindow::Refresh);
    host_.AddMenuPart({40, 10}, [this](QMenu& menu) { AddMenu(menu); });
    // Attach does not choose the library. The caller must already have put this session's library
    // in the switch, or the Refresh inside Attach takes it for replaced and drops the session.
    if (session) Attach(std::move(session));
}

WatchWindow::~WatchWindow() {
    if (!session_) return;
    if (!unloaded_) HIDDLLInterface::HidDetach();
    // The switch must let go of the library here, because session_, which owns it, is destroyed
    // only after this body ends.
    library_.Choose(nullptr);
}

void WatchWindow::AddMenu(QMenu& menu) {
    menu.addAction(tr("&Watch a board…"), this, &WatchWindow::WatchBoard);
    stop_ = menu.addAction(tr("Stop watchin&g"), this, &WatchWindow::StopWatching);
    // Watching can begin or end between two openings of the menu, so the entry's visibility is
    // settled each time it is about to show.
    connect(&menu, &QMenu::aboutToShow, this, [this] { stop_->setVisible(Watching()); });
}

void WatchWindow::WatchBoard() {
    if (unloaded_) return;
    const std::optional<QString> url = AskUrl(lastUrl_);
    if (!url || url->trimmed().isEmpty()) return;
    // Kept before it is parsed, so a mistyped URL is suggested again next time for correction.
    lastUrl_ = url->trimmed();
    const auto fail = [this](const std::string& why) {
        process::Say(why);
        ShowError(tr("Watch a board"), QString::fromStdString(why));
    };
    std::string error;
    std::optional<watch::WatchTarget> target =
        watch::ParseWatchUrl(lastUrl_.toStdString(), plainAllowed_, error);
    if (!target) return fail(error);
    // The URL decides only host, port and TLS; the rest, such as the credentials, stays as the
    // command line gave it.
    watch::BrokerAddress address = security_;
    address.host = target->address.host;
    address.port = target->address.port;
    address.tls = target->address.tls;
    const std::optional<std::vector<watch::ListedBoard>> boards =
        watch::ListBoards(address, target->Prefix(), error);
    if (!boards) {
        return fail(
            tr("cannot list the boards: %1").arg(QString::fromStdString(error)).toStdString());
    }
    if (boards->empty()) {
        return fail(
            tr("no board has published a status under %1 at %2")
                .arg(QString::fromStdString(target->Prefix()), QString::fromStdString(address.host))
                .toStdString());
    }
    QStringList names;
    for (const watch::ListedBoard& board : *boards) {
        names << QString::fromStdString(board.topics.Name()) +
                     (board.online ? tr(" (online)") : tr(" (offline)"));
    }
    const std::optional<int> chosen = AskBoard(names);
    // AskBoard is replaceable, so its index is checked before it is used: with two boards only 0
    // and 1 pass.
    if (!chosen || *chosen < 0 || *chosen >= names.size()) return;
    const QString why = Watch(address, (*boards)[static_cast<std::size_t>(*chosen)].topics);
    if (!why.isEmpty()) ShowError(tr("Watch a board"), why);
}

// The new session is opened before anything of the present one is touched, so a failure returns
// its reason while the window goes on reading as before.
QString WatchWindow::Watch(const watch::BrokerAddress& address, const watch::BoardTopics& board) {
    if (unloaded_) return tr("the window is closing");
    std::string error;
    std::unique_ptr<WatchSession> session = WatchSession::Open(address, board, error);
    if (!session) {
        process::Say(qPrintable(
            tr("cannot watch %1: %2")
                .arg(QString::fromStdString(board.Name()), QString::fromStdString(error))));
        return QString::fromStdString(error);
    }
    if (Prepare) Prepare(*session);
    // The old session has to outlive SwapLibrary, which still detaches from its library. With
    // session_ empty meanwhile, a Refresh during the swap returns at once.
    std::unique_ptr<WatchSession> previous = std::move(session_);
    // Comes before Attach, whose Refresh compares the chosen library with the session's.
    SwapLibrary(&session->Library());
    Attach(std::move(session));
    return QString();  // `previous` goes now, its library already let go
}

// The swap comes before the reset because the window reads from the session's library until then.
// Does nothing when no board is watched.
void WatchWindow::StopWatching() {
    if (!session_ || unloaded_) return;
    SwapLibrary(&boards_);
    session_.reset();
    refresh_->stop();
    host_.SetReplayed(std::nullopt);
    host_.Notice().SetReplay({});
    // The last levels received would otherwise stand, with no more reports coming from that board.
    // Channels count from 1 here.
    for (int k = 1; k <= acquisition::kChannels; ++k) form_.ChannelLevel[k] = 0;
}

// Detaches, passes through a state with no library, then attaches to `library`. OnChanged has to
// run between the two Choose calls, while no library is chosen, for the old board to be seen
// leaving.
void WatchWindow::SwapLibrary(hid::HidFunctions* library) {
    HIDDLLInterface::HidDetach();
    // The handlers see the board go now; the next library's handles may be the same numbers.
    library_.Choose(nullptr);
    form_.OnChanged();
    library_.Choose(library);
    HIDDLLInterface::HidAttach(form_.Handle());
}

void WatchWindow::Attach(std::unique_ptr<WatchSession> session) {
    session_ = std::move(session);
    // Forgets the previous board's start, so the first Refresh that finds one reported passes it
    // on to the host.
    started_.clear();
    host_.SetReplayed(recording::ReplayedFile{session_->Topics().Name() + " (watched)", {}});
    refresh_->start();
    Refresh();
}

void WatchWindow::Refresh() {
    if (!session_) return;
    if (library_.Chosen() != &session_->Library()) {
        // Another part (a replay) took the window's library: its notice is that part's now.
        session_.reset();
        refresh_->stop();
        return;
    }
    const watch::RemoteBoard::Counts counts = session_->Board().Status();
    // The host is told only when the logger's start changes, not on every tick.
    if (counts.started != started_) {
        started_ = counts.started;
        host_.SetReplayed(
            recording::ReplayedFile{session_->Topics().Name() + " (watched)", started_});
    }
    StatusIndicator::Replay notice;
    notice.name = QString::fromStdString(session_->Topics().Name());
    // The connection is tested first: without a broker the word is NO BROKER even if `online` is
    // still true.
    notice.word = !counts.connected ? QStringLiteral("NO BROKER")
                  : counts.online   ? QStringLiteral("WATCH")
                                    : QStringLiteral("OFFLINE");
    QString details = tr("Watching %1").arg(QString::fromStdString(session_->Topics().Reports()));
    if (!counts.connected) {
        details += counts.refused.empty()
                       ? tr("; the broker cannot be reached, tried again")
                       : tr("; the broker refused: %1").arg(QString::fromStdString(counts.refused));
    } else if (!counts.online) {
        details += tr("; its logger says it is offline");
    }
    // The two fault counts appear only above zero: 3 bad and 0 lost add the single part "3 bad",
    // while the total of reports is always in the details.
    if (counts.badPayloads > 0) {
        notice.parts << tr("%1 bad").arg(counts.badPayloads);
        details += tr("; %1 messages that are not a batch, skipped").arg(counts.badPayloads);
    }
    if (counts.notTaken > 0) {
        notice.parts << tr("%1 lost").arg(counts.notTaken);
        details += tr("; %1 reports the window did not take in time").arg(counts.notTaken);
    }
    details += tr("; %1 reports").arg(counts.reports);
    notice.details = details;
    host_.Notice().SetReplay(notice);
}

}  // namespace window
