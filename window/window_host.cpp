// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/window_host.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QMenu>
#include <QShortcut>
#include <algorithm>

#include "display/MainForm.h"
#include "process/messages.h"
#include "window/board_notice.h"
#include "window/status_indicator.h"
#include "window/window_picture.h"

namespace window {

WindowHost::WindowHost(MainForm& form) : QObject(&form), form_(form) {
    AskSaveFile = [this](const QString& caption, const QString& suggested, const QString& filter) {
        // Qt's dialog asks before it replaces a file.
        return QFileDialog::getSaveFileName(&form_, caption, suggested, filter);
    };
    AskOpenFile = [this](const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(&form_, caption, folder, filter);
    };
    form_.SetReportObserver(&reports_);
    form_.SetBoardStatusObserver(this);
    form_.installEventFilter(this);

    // Space never reaches the slider, whose keys are the arrows and the page keys.
    AddKey(QKeySequence(Qt::Key_Space), [this] { ToggleHold(); });
    // As the Menu key: the keyboards without one have Shift+F10 for it.
    AddKey(QKeySequence(Qt::SHIFT | Qt::Key_F10), [this] {
        const QWidget* focus = form_.focusWidget() ? form_.focusWidget() : &form_;
        Menu().popup(focus->mapToGlobal(focus->rect().center()));
    });
    AddMenuPart({0, 10}, [this](QMenu& menu) {
        QAction* hold = menu.addAction(tr("&Hold"), this, &WindowHost::ToggleHold);
        hold->setCheckable(true);
        hold->setShortcut(QKeySequence(Qt::Key_Space));
        connect(&menu, &QMenu::aboutToShow, hold, [this, hold] { hold->setChecked(Held()); });
    });
}

WindowHost::~WindowHost() {
    form_.SetReportObserver(nullptr);
    form_.SetBoardStatusObserver(nullptr);
}

void WindowHost::AddMenuPart(MenuPlace place, std::function<void(QMenu&)> fill) {
    // After the parts of its place that came before it.
    const auto at = std::find_if(menuParts_.begin(), menuParts_.end(), [place](const MenuPart& p) {
        return p.place.section > place.section ||
               (p.place.section == place.section && p.place.order > place.order);
    });
    menuParts_.insert(at, MenuPart{place, std::move(fill), {}, false});
    if (menu_) LayMenu();
}

QMenu& WindowHost::Menu() {
    if (menu_) return *menu_;
    menu_ = new QMenu(&form_);
    menu_->setObjectName(QStringLiteral("WindowMenu"));
    LayMenu();
    return *menu_;
}

void WindowHost::LayMenu() {
    // Taken apart and laid again, without deleting what the parts made, when a part comes late.
    for (QAction* action : menu_->actions()) menu_->removeAction(action);
    for (QAction* separator : separators_) delete separator;
    separators_.clear();
    for (std::size_t i = 0; i < menuParts_.size(); ++i) {
        MenuPart& part = menuParts_[i];
        if (i > 0 && menuParts_[i - 1].place.section != part.place.section) {
            separators_.push_back(menu_->addSeparator());
        }
        if (part.filled) {
            for (QAction* action : part.actions) menu_->addAction(action);
            continue;
        }
        const qsizetype before = menu_->actions().size();
        part.fill(*menu_);
        part.filled = true;
        const QList<QAction*> all = menu_->actions();
        part.actions.assign(all.begin() + before, all.end());
        // The shortcuts are the window's own (AddKey); here they are only shown.
        for (QAction* action : part.actions) action->setShortcutContext(Qt::WidgetShortcut);
    }
}

QShortcut* WindowHost::AddKey(const QKeySequence& keys, std::function<void()> action) {
    auto* shortcut = new QShortcut(keys, &form_);
    shortcut->setContext(Qt::WindowShortcut);
    // A key held down acts once, not at the keyboard's repeat rate.
    shortcut->setAutoRepeat(false);
    connect(shortcut, &QShortcut::activated, this, std::move(action));
    return shortcut;
}

bool WindowHost::eventFilter(QObject* watched, QEvent* event) {
    // A right click anywhere the controls leave it to the window (the text boxes keep their
    // own menu).
    if (watched == &form_ && event->type() == QEvent::ContextMenu) {
        Menu().popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

StatusIndicator& WindowHost::Notice() {
    if (!indicator_) indicator_ = new StatusIndicator(&form_);
    return *indicator_;
}

void WindowHost::ToggleHold() {
    form_.SetHeld(!form_.Held());
    Notice().SetHeld(form_.Held());
    emit HoldChanged(form_.Held());
}

bool WindowHost::Held() const {
    return form_.Held();
}

void WindowHost::SetChannels(const calibration::Channels& channels) {
    channels_ = channels;
    emit ChannelsChanged();
}

void WindowHost::SetReplayed(std::optional<recording::ReplayedFile> replayed) {
    replayed_ = std::move(replayed);
    emit ReplayedChanged();
}

QString WindowHost::AskFile(const QString& caption, QStandardPaths::StandardLocation folder,
                            const QString& extension, const QString& filter) {
    const QString suggested = SuggestedFileName(QStandardPaths::writableLocation(folder),
                                                QDateTime::currentDateTime(), extension);
    return AskSaveFile(caption, suggested, filter);
}

void WindowHost::OnBoardStatus(const acquisition::BoardStatus& status) {
    // Once: a board plugged in later and unplugged again is waited for without another line.
    if (!boardStatusKnown_ && status.state == acquisition::BoardStatus::State::Absent) {
        process::Print(qPrintable(WaitingForBoardLine() + u'\n'));
    }
    boardStatusKnown_ = true;
    const BoardNotice notice = NoticeOf(status);
    // A board read from the start leaves the window as it always was: no notice is made.
    if (indicator_ || !notice.word.isEmpty()) Notice().SetBoardNotice(notice);
}

}  // namespace window
