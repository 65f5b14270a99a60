// SPDX-License-Identifier: GPL-3.0-or-later
#include "language/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>
#include <memory>

#include "process/messages.h"
#include "process/text.h"

namespace language {

namespace {

// Chooses between Turkish and English, loads the translators for that choice and puts texts and
// numbers into the language. One state object holds the translators: Install fills it, the lookups
// read it, and InstallIntoApplication hands them to Qt once an application object exists. Until
// then lookups ask the held translators directly.
constexpr char kSettingKey[] = "language";

struct Loaded {
    Language language = Language::English;
    // Ours first: QCoreApplication asks the translator installed last first, and Qt's own texts
    // never share a context with ours.
    std::unique_ptr<QTranslator> ours;
    // Null for English, and when Qt's file did not load; ParserText then returns its text
    // unchanged.
    std::unique_ptr<QTranslator> qt;
    // Whether QCoreApplication has been given the translators: Install then takes them out again,
    // and Translate goes through Qt.
    bool inApplication = false;
};

// Made on the first call, so the order of static initialisation does not matter. Nothing locks
// later changes, hence Install belongs before other threads start.
Loaded& State() {
    static Loaded loaded;
    return loaded;
}

// Gives false and leaves `text` untouched when no translator is held or it has no entry for
// `source`.
bool TranslateForProcess(const char* context, const char* source, std::string& text) {
    const QTranslator* ours = State().ours.get();
    if (!ours) return false;
    const QString translated = ours->translate(context, source);
    if (translated.isEmpty()) return false;
    text = translated.toStdString();
    return true;
}

}  // namespace

// An exact match: "TR", "tr-TR" and an empty code all give no language.
std::optional<Language> FromCode(std::string_view code) {
    if (code == "tr") return Language::Turkish;
    if (code == "en") return Language::English;
    return std::nullopt;
}

const char* Code(Language language) {
    return language == Language::Turkish ? "tr" : "en";
}

Language FromUiLanguages(const QStringList& uiLanguages) {
    for (const QString& name : uiLanguages) {
        // Cuts at the first '-' or '_', so "tr-TR" and "tr_TR" both become "tr". The list's order
        // decides: "de-DE", "tr-TR", "en-US" gives Turkish.
        const QString base = name.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
        if (base.compare(QLatin1String("tr"), Qt::CaseInsensitive) == 0) return Language::Turkish;
        if (base.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0) return Language::English;
    }
    return Language::English;
}

// The last --lang wins, but the first faulty one ends the scan. `language` may still hold an
// earlier value when `problem` is set ("--lang tr --lang"), so callers check `problem` first.
Choice FromArguments(const std::vector<std::string>& arguments) {
    Choice choice;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") break;
        std::string code;
        if (argument == "--lang" || argument == "-lang") {
            if (i + 1 == arguments.size()) {
                choice.problem = process::Translate(
                    "language", "--lang needs a language: tr (Turkish) or en (English)");
                return choice;
            }
            // Takes the next argument whatever it is: a "--" here is refused as a code and does
            // not end the scan.
            code = arguments[++i];
        } else if (argument.rfind("--lang=", 0) == 0) {
            // 7 is the length of "--lang="; with nothing after it the code is empty and is refused
            // below.
            code = argument.substr(7);
        } else {
            continue;
        }
        choice.language = FromCode(code);
        if (!choice.language) {
            choice.problem = process::Filled(
                process::Translate("language",
                                   "--lang: '%1' is not a language of the program: tr (Turkish) "
                                   "or en (English)"),
                {code});
            return choice;
        }
    }
    return choice;
}

QString SettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/pelidron/pelidron.conf");
}

std::optional<Language> FromSetting(const QString& path) {
    const QSettings settings(path, QSettings::IniFormat);
    // A missing file or key reads as an empty string, which FromCode turns into no language.
    return FromCode(settings.value(QLatin1String(kSettingKey)).toString().toStdString());
}

QString SaveSetting(const QString& path, Language language) {
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QLatin1String(kSettingKey), QLatin1String(Code(language)));
    // Writes now, so that status() below tells of this write; otherwise it would wait until after
    // the check.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        return Translate("language", "%1 could not be written").arg(path);
    }
    return {};
}

void Install(Language language) {
    Loaded& state = State();
    // Taken out of the application while the objects still exist, before the resets below delete
    // them.
    if (state.inApplication && QCoreApplication::instance()) {
        if (state.ours) QCoreApplication::removeTranslator(state.ours.get());
        if (state.qt) QCoreApplication::removeTranslator(state.qt.get());
    }
    // Process texts bypass TranslateForProcess while the translators are being swapped; it is set
    // again near the end.
    process::SetTranslator(nullptr);
    state.ours.reset();
    state.qt.reset();
    // Without this the InstallIntoApplication call at the end would return early and the new
    // translators would never reach the application.
    state.inApplication = false;
    state.language = language;
    const QString code = QLatin1String(Code(language));
    // English is the texts' own language; its file holds only the forms of %n ("1 file", "2
    // files").
    auto ours = std::make_unique<QTranslator>();
    if (ours->load(QStringLiteral(":/i18n/pelidron_") + code + QStringLiteral(".qm"))) {
        state.ours = std::move(ours);
    } else {
        process::Say("the program's translations are missing from it (:/i18n/pelidron_" +
                     code.toStdString() + ".qm)");
    }
    // Qt's own are in a package of their own (qt6-translations-l10n), and only a language other
    // than English needs them: without them the dialogs' buttons stay English.
    if (language != Language::English) {
        auto qt = std::make_unique<QTranslator>();
        if (qt->load(QStringLiteral("qtbase_") + code,
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            state.qt = std::move(qt);
        }
    }
    // Every QLocale() made without arguments follows this, which is where Translate and the number
    // functions below get their digits and decimal point.
    QLocale::setDefault(language == Language::Turkish
                            ? QLocale(QLocale::Turkish, QLocale::Turkey)
                            : QLocale(QLocale::English, QLocale::UnitedStates));
    process::SetTranslator(&TranslateForProcess);
    InstallIntoApplication();
}

void InstallIntoApplication() {
    Loaded& state = State();
    // Does nothing without an application object or when already done, so Install can always call
    // it and the program can call it again.
    if (state.inApplication || !QCoreApplication::instance()) return;
    if (state.qt) QCoreApplication::installTranslator(state.qt.get());
    if (state.ours) QCoreApplication::installTranslator(state.ours.get());
    state.inApplication = true;
}

bool InstallChosen(const std::vector<std::string>& arguments, const QString& settingsPath,
                   std::string& problem) {
    std::optional<Language> language;
    if (!settingsPath.isEmpty()) language = FromSetting(settingsPath);
    // Installed before the arguments are read, so that their error line has a language: with the
    // setting "tr", "--lang de" is refused in Turkish, and Turkish stays installed.
    Install(language ? *language : FromUiLanguages(QLocale::system().uiLanguages()));
    const Choice choice = FromArguments(arguments);
    if (!choice.problem.empty()) {
        problem = choice.problem;
        return false;
    }
    if (choice.language && *choice.language != Current()) Install(*choice.language);
    return true;
}

Language Current() {
    return State().language;
}

QString Translate(const char* context, const char* source, const char* disambiguation, int n) {
    if (QCoreApplication::instance() && State().inApplication) {
        return QCoreApplication::translate(context, source, disambiguation, n);
    }
    QString text;
    if (const QTranslator* ours = State().ours.get())
        text = ours->translate(context, source, disambiguation, n);
    if (text.isEmpty()) text = QString::fromUtf8(source);
    // QTranslator picks the plural form but leaves %n in the text, unlike
    // QCoreApplication::translate, which fills it. A negative n means there is no count.
    if (n >= 0) text.replace(QLatin1String("%n"), QLocale().toString(n));
    return text;
}

QString ParserText(const QString& english) {
    const QTranslator* qt = State().qt.get();
    if (!qt) return english;
    const auto qtText = [qt](const char* source) {
        const QString text = qt->translate("QCommandLineParser", source);
        return text.isEmpty() ? QString::fromLatin1(source) : text;
    };
    QString text = english;
    // Goes before the patterns, so that an "[options]" in the usage line is already translated
    // when the rest of that line is captured.
    for (const char* heading : {"Options:", "Arguments:", "[options]"}) {
        text.replace(QLatin1String(heading), qtText(heading));
    }
    // Each of these has one '%1' in quotes or after the colon.
    static const struct {
        const char* source;
        const char* pattern;
    } kWithName[] = {
        {"Usage: %1", R"(^Usage: ([^\n]*))"},
        {"Unknown option '%1'.", R"(^Unknown option '([^']*)'\.)"},
        {"Unknown options: %1.", R"(^Unknown options: (.*)\.$)"},
        {"Missing value after '%1'.", R"(^Missing value after '([^']*)'\.)"},
        {"Unexpected value after '%1'.", R"(^Unexpected value after '([^']*)'\.)"},
    };
    for (const auto& known : kWithName) {
        // MultilineOption lets ^ and $ match at each line, so the usage line is found inside a
        // longer help text.
        const QRegularExpression pattern(QLatin1String(known.pattern),
                                         QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = pattern.match(text);
        if (!match.hasMatch()) continue;
        // Replaces the first match only and carries the captured name over: "Unknown option 'x'."
        // puts x into the translated sentence.
        text.replace(match.capturedStart(), match.capturedLength(),
                     qtText(known.source).arg(match.captured(1)));
    }
    return text;
}

QString LocaleNumber(std::string_view cNumber) {
    return LocaleNumber(QString::fromUtf8(cNumber.data(), static_cast<qsizetype>(cNumber.size())));
}

QString LocaleNumber(QString text) {
    const QString point = QLocale().decimalPoint();
    // Replaces every '.', so the text should hold just a number: "1.5" becomes "1,5" in Turkish
    // and stays as it is in English.
    if (point != QLatin1String(".")) text.replace(QLatin1Char('.'), point);
    return text;
}

// The way back: in Turkish both "1,5" and "1.5" give "1.5". Nothing checks that the text is a
// number; that is left to the parser.
std::string CNumber(const QString& typed) {
    QString text = typed;
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String(".")) text.replace(point, QLatin1String("."));
    return text.toStdString();
}

}  // namespace language
