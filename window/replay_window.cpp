// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/replay_window.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <limits>

#include "display/MainForm.h"
#include "hid_link/HIDDLLInterface.h"
#include "process/messages.h"
#include "replay/replay_text.h"
#include "window/status_indicator.h"
#include "window/window_host.h"
#include "winlayer/window_layer.h"

namespace window {

using replay::ReplayCommand;

namespace {
// The position moves on without any signal to the window, so the notice is polled while a replay
// is attached.
constexpr int kRefreshMs = 100;
constexpr std::int64_t kSeekMicros = 10000000;
// Greater than the time of any report; the E key and the answer "end" both send it as a SeekTo
// target.
constexpr std::int64_t kToTheEnd = std::numeric_limits<std::int64_t>::max();

// One row serves both a window shortcut (constructor) and a menu entry (AddMenu), so the two
// cannot drift apart. The text is only marked for translation here; AddMenu translates it.
struct Key {
    QKeySequence keys;
    const char* text;  // on the menu
    ReplayCommand::Kind kind;
    std::int64_t micros = 0;
};
// The order is the menu's order. SeekBy takes a signed distance, so J sends -10000000 µs; rows
// without a number send 0.
const Key kKeys[] = {
    {QKeySequence(Qt::Key_BracketRight), QT_TRANSLATE_NOOP("window::ReplayWindow", "&Faster"),
     ReplayCommand::Kind::Faster},
    {QKeySequence(Qt::Key_BracketLeft), QT_TRANSLATE_NOOP("window::ReplayWindow", "&Slower"),
     ReplayCommand::Kind::Slower},
    {QKeySequence(Qt::Key_Period),
     QT_TRANSLATE_NOOP("window::ReplayWindow", "&One report on (paused)"),
     ReplayCommand::Kind::StepForward},
    {QKeySequence(Qt::Key_Comma),
     QT_TRANSLATE_NOOP("window::ReplayWindow", "One report &back (paused)"),
     ReplayCommand::Kind::StepBack},
    {QKeySequence(Qt::Key_L), QT_TRANSLATE_NOOP("window::ReplayWindow", "10 s o&n"),
     ReplayCommand::Kind::SeekBy, kSeekMicros},
    {QKeySequence(Qt::Key_J), QT_TRANSLATE_NOOP("window::ReplayWindow", "10 s bac&k"),
     ReplayCommand::Kind::SeekBy, -kSeekMicros},
    {QKeySequence(Qt::Key_0), QT_TRANSLATE_NOOP("window::ReplayWindow", "To the s&tart"),
     ReplayCommand::Kind::SeekToStart},
    {QKeySequence(Qt::Key_E), QT_TRANSLATE_NOOP("window::ReplayWindow", "To the en&d"),
     ReplayCommand::Kind::SeekTo, kToTheEnd},
};
// Kept out of kKeys because it opens a question through GoTo instead of sending a command straight
// away.
const QKeySequence kGoToKeys(Qt::Key_G);

// A letter's key with Shift as well: "L" is what the menu and the README show.
QList<QKeySequence> WithShift(const QKeySequence& keys) {
    // Only the first combination of the sequence is looked at. L gives L and Shift+L; "]" and 0
    // are no letters and come back alone.
    const QKeyCombination key = keys[0];
    if (key.key() < Qt::Key_A || key.key() > Qt::Key_Z) return {keys};
    return {keys, QKeySequence(key.keyboardModifiers() | Qt::SHIFT | key.key())};
}
const QKeySequence kOpenKeys(Qt::CTRL | Qt::Key_O);
}  // namespace

// Control comes in by the keys, the menu and hold, and leaves as commands to the session's engine;
// reports come back through OnReport, and Refresh turns the engine's status into the notice. The
// default dialogs are set here and may be replaced afterwards.
ReplayWindow::ReplayWindow(WindowHost& host, hid::LibrarySwitch& library, hid::HidFunctions& boards,
                           std::unique_ptr<ReplaySession> session)
    : QObject(&host), host_(host), form_(host.Form()), library_(library), boards_(boards) {
    AskOpenFile = [this](const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(&form_, caption, folder, filter);
    };
    ShowError = [this](const QString& title, const QString& text) {
        QMessageBox::warning(&form_, title, text);
    };
    // Cancel gives nothing, which GoTo tells apart from an empty answer that was confirmed.
    AskTime = [this](const QString& now) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(
            &form_, tr("Go to"), tr("Time of the file (m:ss.s, seconds, or end):"),
            QLineEdit::Normal, now, &ok);
        if (!ok) return std::nullopt;
        return text;
    };
    // From here on the library must not be swapped or detached again; OpenRecording, Replay,
    // CloseRecording and the destructor look at this flag.
    connect(&form_, &MainForm::Unloaded, this, [this] { unloaded_ = true; });
    connect(&host_, &WindowHost::HoldChanged, this, &ReplayWindow::HoldChanged);
    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &ReplayWindow::Refresh);

    host_.AddKey(kOpenKeys, [this] { OpenRecording(); });
    auto* goTo = new QShortcut(&form_);
    goTo->setKeys(WithShift(kGoToKeys));
    goTo->setContext(Qt::WindowShortcut);
    // Holding G down must not ask again and again. The other keys keep Qt's repeat, so a held "."
    // goes on stepping.
    goTo->setAutoRepeat(false);
    goTo->setEnabled(false);
    connect(goTo, &QShortcut::activated, this, &ReplayWindow::GoTo);
    keys_.push_back(goTo);
    for (const Key& key : kKeys) {
        auto* shortcut = new QShortcut(&form_);
        shortcut->setKeys(WithShift(key.keys));
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setEnabled(false);  // only while replaying: the window as it was otherwise
        const ReplayCommand::Kind kind = key.kind;
        const std::int64_t micros = key.micros;
        connect(shortcut, &QShortcut::activated, this,
                [this, kind, micros] { Control(kind, micros); });
        keys_.push_back(shortcut);
    }
    host_.AddMenuPart({40, 0}, [this](QMenu& menu) { AddMenu(menu); });
    // Last, since Attach enables keys_ and starts refresh_. The window already reads this
    // session's library, so there is no SwapLibrary.
    if (session) Attach(std::move(session));
}

// With no session the switch is left as it is. Otherwise the window lets go first, because
// session_ is destroyed only after this body and takes its library with it.
ReplayWindow::~ReplayWindow() {
    if (!session_) return;
    host_.Reports().Remove(this);
    // The window may still be attached (it is destroyed without being closed): it then reads
    // nothing from here on, and its own Unload finds no library to let go.
    if (!unloaded_) HIDDLLInterface::HidDetach();
    // The switch must not keep pointing at the library that goes with session_.
    library_.Choose(nullptr);
}

void ReplayWindow::AddMenu(QMenu& menu) {
    menu.addAction(tr("&Open recording…"), this, &ReplayWindow::OpenRecording)
        ->setShortcut(kOpenKeys);
    QMenu* controls = menu.addMenu(tr("Rep&lay"));
    for (const Key& key : kKeys) {
        const ReplayCommand::Kind kind = key.kind;
        const std::int64_t micros = key.micros;
        QAction* action = controls->addAction(tr(key.text), this,
                                              [this, kind, micros] { Control(kind, micros); });
        action->setShortcut(key.keys);
        // The action shows its key but does not listen window-wide; otherwise Qt would find it
        // ambiguous with the QShortcut for the same key and run neither.
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    QAction* goTo = controls->addAction(tr("&Go to…"), this, &ReplayWindow::GoTo);
    goTo->setShortcut(kGoToKeys);
    goTo->setShortcutContext(Qt::WidgetShortcut);
    controls->addSeparator();
    close_ = controls->addAction(tr("&Close recording"), this, &ReplayWindow::CloseRecording);
    replayActions_.push_back(controls->menuAction());
    // Looked at each time the menu opens, so the "Replay" part follows the session without Attach
    // or Detach touching the menu.
    connect(&menu, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : replayActions_) action->setVisible(Replaying());
    });
}

// The window may close while the dialog is up, so Replay tests unloaded_ once more.
void ReplayWindow::OpenRecording() {
    if (unloaded_) return;
    const QString path = AskOpenFile(
        tr("Open recording"), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        tr("Recordings (*.csv);;All files (*)"));
    if (path.isEmpty()) return;
    const QString error = Replay(path);
    if (!error.isEmpty())
        ShowError(tr("Open recording"), tr("Cannot replay %1: %2").arg(path, error));
}

// The new file is opened before anything of the old replay is touched, so a failure leaves the
// window reading what it read.
QString ReplayWindow::Replay(const QString& path, replay::ReplayOptions options) {
    if (unloaded_) return tr("the window is closing");
    std::string error;
    std::unique_ptr<ReplaySession> session =
        ReplaySession::Open(path.toLocal8Bit().toStdString(), options, error);
    if (!session) {
        process::Say(
            qPrintable(tr("cannot replay %1: %2").arg(path, QString::fromStdString(error))));
        return QString::fromStdString(error);
    }
    // Must come before SwapLibrary, which attaches the window to the new library.
    if (Prepare) Prepare(*session);
    // Kept alive through the swap: the switch still points at the old session's library until
    // SwapLibrary has detached the window and chosen another.
    std::unique_ptr<ReplaySession> previous = std::move(session_);
    SwapLibrary(&session->Library());
    Attach(std::move(session));
    return QString();  // `previous` goes now, its library already let go
}

// The swap comes before Detach, which destroys the session and the library the window was reading.
void ReplayWindow::CloseRecording() {
    if (!session_ || unloaded_) return;
    SwapLibrary(&boards_);
    Detach();
    // As at a start without a board: the replayed levels were the file's, not a board's.
    for (int k = 1; k <= acquisition::kChannels; ++k) form_.ChannelLevel[k] = 0;
}

void ReplayWindow::GoTo() {
    if (!session_) return;
    const replay::ReplayStatus status = session_->Engine().Status();
    const std::optional<QString> answer = AskTime(QString::fromStdString(
        replay::ClockText(status.PositionAt(std::chrono::steady_clock::now()))));
    // The dialog runs its own event loop, in which the session can go, so it is tested again
    // before use.
    if (!answer || !session_) return;
    const QString text = answer->trimmed();
    if (text.compare(QStringLiteral("end"), Qt::CaseInsensitive) == 0) {
        Control(ReplayCommand::Kind::SeekTo, kToTheEnd);
        return;
    }
    // "1:23.4" and "83.4" name the same place, 83400000 µs from the start of the file.
    const std::optional<std::int64_t> micros = replay::ParseClockText(text.toStdString());
    if (!micros) {
        ShowError(tr("Go to"), tr("\"%1\" is not a time of the file: give m:ss.s (1:23.4), "
                                  "seconds (83.4), h:mm:ss or end")
                                   .arg(text));
        return;
    }
    Control(ReplayCommand::Kind::SeekTo, *micros);
}

// The order matters: detach while the old library is still chosen, let the handlers look for
// boards with none chosen, then choose the new library and attach the window to it.
void ReplayWindow::SwapLibrary(hid::HidFunctions* library) {
    HIDDLLInterface::HidDetach();
    // The handlers see the board go now; the next library's handles may be the same numbers.
    library_.Choose(nullptr);
    form_.OnChanged();
    library_.Choose(library);
    HIDDLLInterface::HidAttach(form_.Handle());
}

// Expects the window to be on this session's library already. State left from an earlier replay is
// reset, since the counts and the plugged state belong to one engine.
void ReplayWindow::Attach(std::unique_ptr<ReplaySession> session) {
    if (!session_) host_.Reports().Add(this);
    session_ = std::move(session);
    name_ = QFileInfo(QString::fromLocal8Bit(session_->Path().c_str())).fileName();
    // Its reports keep the file's times; what is made of them says whose.
    host_.SetReplayed(
        recording::ReplayedFile{name_.toStdString(), session_->Engine().Head().startedAt});
    dropped_ = 0;
    drawStep_ = false;
    paused_ = false;
    plugged_ = false;
    // paused_ is set along with the command; left false, the later release of hold would look like
    // no change in HoldChanged and the replay would stay paused.
    if (form_.Held()) {  // a replay opened while held starts paused, as the window is
        paused_ = true;
        session_->Engine().Command({ReplayCommand::Kind::Pause});
    }
    for (QShortcut* key : keys_) key->setEnabled(true);
    refresh_->start();
    Refresh();
}

// Call only once the window no longer reads the session's library, as the reset destroys it. The
// empty name in SetReplay takes the replay off the notice.
void ReplayWindow::Detach() {
    host_.Reports().Remove(this);
    host_.SetReplayed(std::nullopt);
    session_.reset();
    for (QShortcut* key : keys_) key->setEnabled(false);
    refresh_->stop();
    host_.Notice().SetReplay({});
}

void ReplayWindow::Control(ReplayCommand::Kind kind, std::int64_t micros) {
    if (!session_) return;
    // A step needs drawing by hand only when held; otherwise the sweep shows it.
    if (kind == ReplayCommand::Kind::StepForward || kind == ReplayCommand::Kind::StepBack) {
        drawStep_ = form_.Held();
    }
    session_->Engine().Command({kind, micros});
    Refresh();
}

void ReplayWindow::HoldChanged(bool held) {
    // Only a change is passed on, so a replay that Attach has already paused is not paused twice.
    if (!session_ || held == paused_) return;
    paused_ = held;
    session_->Engine().Command({held ? ReplayCommand::Kind::Pause : ReplayCommand::Kind::Resume});
}

void ReplayWindow::OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>&,
                            const hid::ReportInfo& info) {
    // Adds up the file's own gaps and the queue's losses alike; Refresh separates them.
    dropped_ += info.droppedBefore;
    if (drawStep_ && form_.Held()) {
        // Held, the window draws nothing; a step shows as one sample of the sweep.
        drawStep_ = false;
        form_.SetHeld(false);
        form_.Timer1Timer();
        form_.SetHeld(true);
    }
}

void ReplayWindow::Refresh() {
    if (!session_) return;
    const replay::ReplayStatus status = session_->Engine().Status();
    // What the handlers were told was dropped, less the file's own gaps handed on with rows.
    const std::uint64_t queueDrops =
        dropped_ > status.missingSent ? dropped_ - status.missingSent : 0;
    const replay::ReplayNotice notice = replay::DescribeReplay(
        status, std::chrono::steady_clock::now(), queueDrops + status.notTaken, session_->Loop());
    StatusIndicator::Replay replay;
    replay.name = name_;
    replay.word = QString::fromStdString(notice.word);
    for (const std::string& part : notice.parts) replay.parts << QString::fromStdString(part);
    replay.details = tr("Replaying %1: %2")
                         .arg(QString::fromLocal8Bit(session_->Path().c_str()),
                              QString::fromStdString(notice.details));
    // Before the beginning, after the end and while paused the replay's own word stands.
    if (status.begun && !status.ended && !plugged_ && !status.clock.Paused()) {
        // The file says its board was unplugged here.
        replay.word = QStringLiteral("UNPLUGGED");
        replay.details += tr("; the recording's board is unplugged here");
    }
    host_.Notice().SetReplay(replay);
}

}  // namespace window
