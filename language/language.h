// SPDX-License-Identifier: GPL-3.0-or-later
// Which language the programs speak, Turkish or English, and the translations that make them:
// ours (translations/pelidron_*.ts, built into the program), Qt's own for its dialogs and
// buttons (qtbase_*.qm where Qt's translations are installed) and the numbers a person reads
// or types (QLocale's default). QtCore only, so that the logger takes it as the window does.
//
// The language is, first found: --lang, the window's setting (language= in
// ~/.config/pelidron/pelidron.conf), the first of QLocale's UI languages that is Turkish or
// English, else English (LANG=C is English). The main window's own texts (the caption, "KANAL A"
// and the read-outs' labels) are not translated at all.
//
// Threads: Install on the main thread, before any other thread starts and again once the
// application object exists (InstallIntoApplication); Translate from any thread. A translation
// that cannot be loaded leaves the English texts and is said once (process/messages.h).
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace language {

enum class Language { English, Turkish };

// "tr" or "en", as --lang and the setting take them.
std::optional<Language> FromCode(std::string_view code);
const char* Code(Language language);

// The first of `uiLanguages` (as QLocale::uiLanguages() gives them, "tr-TR", "en-GB", "C") that
// is Turkish or English; English where none is.
Language FromUiLanguages(const QStringList& uiLanguages);

// What --lang says among `arguments` (argv, the program's name first; the option's forms
// "--lang tr", "--lang=tr", up to a "--"): no language when it is not given, else the language,
// or the one line saying what is wrong ("--lang: 'de' is not a language of pelidron: tr or en").
struct Choice {
    std::optional<Language> language;
    std::string problem;
};
Choice FromArguments(const std::vector<std::string>& arguments);

// The window's setting, where it keeps it; no language when it has none (or one it does not know).
QString SettingsPath();
std::optional<Language> FromSetting(const QString& path);
// Writes language= to the settings; the reason when it could not.
QString SaveSetting(const QString& path, Language language);

// Loads the translations of `language` and makes them the ones in use: process::Translate,
// language::Translate, QLocale() and, once there is an application object, tr(). Call once
// before the application object exists (its texts are then already in the language) and
// InstallIntoApplication right after it is made.
void Install(Language language);
void InstallIntoApplication();
Language Current();

// Install() of the language asked for: --lang among `arguments`, else the setting in
// `settingsPath` (none when empty: the logger has no settings), else QLocale's UI languages.
// False when --lang names none; `problem` is then the line to say, in the language installed
// from the setting or locale.
bool InstallChosen(const std::vector<std::string>& arguments, const QString& settingsPath,
                   std::string& problem);

// `source` in `context` in the language installed, also before the application object exists
// (QCoreApplication::translate answers only once it does). lupdate reads these calls as it reads
// translate().
QString Translate(const char* context, const char* source, const char* disambiguation = nullptr,
                  int n = -1);

// QCommandLineParser's own lines in the language installed: its help's "Usage: %1",
// "[options]", "Options:" and "Arguments:", and its errors ("Unknown option '%1'."). It says them
// through tr(), which answers in English before the application object exists, as it does
// when both programs read their arguments; Qt's translations have them.
QString ParserText(const QString& english);

// A number written in the C locale ("1.5", as calibration::FormatNumber writes it) as the
// language writes it ("1,5"), and back: a typed number in the C locale's form for the Qt-free
// parsers. The decimal point is both the language's and '.', so a Turkish "1.5" still reads as one
// and a half; no group separators.
QString LocaleNumber(std::string_view cNumber);
QString LocaleNumber(QString cNumber);
std::string CNumber(const QString& typed);

}  // namespace language
