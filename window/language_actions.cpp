// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/language_actions.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMessageBox>
#include <optional>
#include <utility>

#include "display/MainForm.h"
#include "language/language.h"
#include "process/messages.h"
#include "window/window_host.h"

namespace window {

// Adds a submenu of checkable languages to the window's menu and keeps the picked one in the
// settings file. Choose saves first and then reports through Tell, which the constructor fills
// with a message box that does not block and deletes itself when closed. The language of the
// running window is not switched here.
LanguageActions::LanguageActions(WindowHost& host, QString settingsPath)
    : QObject(&host), host_(host), settingsPath_(std::move(settingsPath)) {
    Tell = [this](const QString& text) {
        auto* box = new QMessageBox(QMessageBox::Information, tr("Language"), text, QMessageBox::Ok,
                                    &host_.Form());
        box->setObjectName(QStringLiteral("LanguageChosen"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    host_.AddMenuPart({50, 0}, [this](QMenu& menu) {
        QMenu* languages = menu.addMenu(tr("Lang&uage"));
        auto* group = new QActionGroup(languages);
        // Each in its own language, whatever the window speaks.
        const struct {
            const char* code;
            QString name;
        } kChoices[] = {{"tr", QStringLiteral("&Türkçe")}, {"en", QStringLiteral("&English")}};
        // The saved choice goes before the language in use, so after a pick the check mark sits on
        // the language of the next start; with nothing saved it falls back to the one in use.
        const std::optional<language::Language> kept = language::FromSetting(settingsPath_);
        const language::Language shown = kept ? *kept : language::Current();
        for (const auto& choice : kChoices) {
            QAction* action = languages->addAction(choice.name);
            action->setCheckable(true);
            action->setChecked(language::FromCode(choice.code) == shown);
            group->addAction(action);
            // Captured by value: it points to a string literal, which outlives kChoices, gone by
            // the time the action fires.
            const char* code = choice.code;
            connect(action, &QAction::triggered, this, [this, code] { Choose(code); });
        }
    });
}

void LanguageActions::Choose(const char* code) {
    const std::optional<language::Language> chosen = language::FromCode(code);
    if (!chosen) return;
    const QString problem = language::SaveSetting(settingsPath_, *chosen);
    if (!problem.isEmpty()) {
        const QString line = tr("cannot keep the language: %1").arg(problem);
        process::Say(qPrintable(line));
        Tell(line);
        return;
    }
    // Compared after saving, so that picking the language in use still overwrites an earlier pick
    // of the other one.
    if (*chosen == language::Current()) return;
    Tell(*chosen == language::Language::Turkish
             ? tr("The window speaks Turkish from its next start.")
             : tr("The window speaks English from its next start."));
}

}  // namespace window
