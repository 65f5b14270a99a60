// SPDX-License-Identifier: GPL-3.0-or-later
// The language on the right-button menu: "Language" ("Dil seçimi") with "Türkçe" and "English",
// each named in its own language so that a user who cannot read the other finds theirs. A
// choice is kept as the window's setting (language/language.h) and takes effect at the next
// start: the window's texts are made once, when it opens. A section of its own, the last.
//
// Called on the GUI thread. A setting that cannot be written is said in a message box and on
// standard error; the language in use stays as it is either way.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace window {

class WindowHost;

class LanguageActions final : public QObject {
    Q_OBJECT
  public:
    // `settingsPath`: where the choice is kept (language::SettingsPath() in the program).
    LanguageActions(WindowHost& host, QString settingsPath);

    // Tells the user what happened to a choice (a message box; a test replaces it).
    std::function<void(const QString& text)> Tell;

  private:
    void Choose(const char* code);

    WindowHost& host_;
    QString settingsPath_;
};

}  // namespace window
