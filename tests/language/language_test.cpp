// SPDX-License-Identifier: GPL-3.0-or-later
// Which language is chosen (--lang, the locale's UI languages), the texts said in it without Qt
// (process::Translate, Filled), numbers as a Turkish or English reader types them, and files
// written in one language read back in the other.
#include "language/language.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <optional>
#include <string>
#include <vector>

#include "calibration/calibration.h"
#include "calibration/channel_settings.h"
#include "process/text.h"
#include "tests/recording/recording_files.h"

namespace language {
namespace {

// The list is walked in order and entries in other languages are passed over: de-DE, tr-TR, en-US
// gives Turkish, because tr-TR comes before en-US. A list with neither language in it, or with
// nothing in it at all, falls back to English.
TEST(Language, FromUiLanguagesTakesTheFirstTurkishOrEnglish) {
    const struct {
        QStringList ui;
        Language expected;
    } cases[] = {
        {{QStringLiteral("tr-TR")}, Language::Turkish},
        {{QStringLiteral("tr")}, Language::Turkish},
        {{QStringLiteral("de-DE"), QStringLiteral("tr-TR"), QStringLiteral("en-US")},
         Language::Turkish},
        {{QStringLiteral("en-GB"), QStringLiteral("tr-TR")}, Language::English},
        {{QStringLiteral("C")}, Language::English},
        {{QStringLiteral("de-DE")}, Language::English},
        {{}, Language::English},
        // Not Turkish though it starts with the letters.
        {{QStringLiteral("tru"), QStringLiteral("tr_TR")}, Language::Turkish},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FromUiLanguages(c.ui), c.expected) << c.ui.join(QLatin1Char(' ')).toStdString();
    }
}

// The rows fix the rules of the option: the value may follow as its own argument or after "=", the
// last of several wins (en, then tr, gives Turkish), and the value is matched by case, so TR is
// refused. A longer name such as --language is left alone and raises no problem. The first element
// stands for the program's name.
TEST(Language, LangOptionAmongTheArguments) {
    const struct {
        std::vector<std::string> arguments;
        std::optional<Language> language;
        const char* problemHas;  // nullptr: no problem
    } cases[] = {
        {{"pelidron"}, std::nullopt, nullptr},
        {{"pelidron", "--lang", "tr"}, Language::Turkish, nullptr},
        {{"pelidron", "--lang=en"}, Language::English, nullptr},
        {{"pelidron", "--record", "a.csv", "--lang", "tr", "--loop"}, Language::Turkish, nullptr},
        {{"pelidron", "--lang", "en", "--lang", "tr"}, Language::Turkish, nullptr},
        {{"pelidron", "--lang", "de"}, std::nullopt, "'de' is not a language"},
        {{"pelidron", "--lang=TR"}, std::nullopt, "'TR' is not a language"},
        {{"pelidron", "--lang="}, std::nullopt, "'' is not a language"},
        {{"pelidron", "--lang"}, std::nullopt, "--lang needs a language"},
        // After "--" nothing is an option.
        {{"pelidron", "--", "--lang", "de"}, std::nullopt, nullptr},
        {{"pelidron", "--language", "de"}, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        std::string all;
        for (const std::string& argument : c.arguments) all += argument + " ";
        const Choice choice = FromArguments(c.arguments);
        EXPECT_EQ(choice.language, c.language) << all;
        if (c.problemHas) {
            EXPECT_NE(choice.problem.find(c.problemHas), std::string::npos)
                << all << choice.problem;
            // A problem is a single line of text, so it may hold no line break.
            EXPECT_EQ(choice.problem.find('\n'), std::string::npos) << all;
        } else {
            EXPECT_EQ(choice.problem, "") << all;
        }
    }
}

// The text is gone through once. With "%2" and "b", "%1 and %2" must give "%2 and b"; replacing
// one placeholder after the other over the whole text would give "b and b". A placeholder without
// an argument, such as %3 or %0, stays as written, and so does a lone percent sign.
TEST(Language, FilledPutsEachArgumentOnce) {
    const struct {
        const char* text;
        std::vector<std::string> arguments;
        const char* expected;
    } cases[] = {
        {"cannot open %1: %2", {"a.csv", "no such file"}, "cannot open a.csv: no such file"},
        {"%2 dosyasına %1 yazılamadı", {"satır", "a.csv"}, "a.csv dosyasına satır yazılamadı"},
        // An argument's own placeholder is not filled again.
        {"%1 and %2", {"%2", "b"}, "%2 and b"},
        {"50%1 done, %3", {"%"}, "50% done, %3"},
        {"100%", {}, "100%"},
        {"%", {"x"}, "%"},
        {"%0 %1", {"x"}, "%0 x"},
    };
    for (const auto& c : cases) {
        // The views point into the strings of the table row, which outlive them.
        std::vector<std::string_view> views(c.arguments.begin(), c.arguments.end());
        std::string filled;
        // The length of a braced list is fixed when the code is compiled, so each number of
        // arguments needs its own call. The default case passes two; a row with three would need a
        // case of its own.
        switch (views.size()) {
            case 0:
                filled = process::Filled(c.text, {});
                break;
            case 1:
                filled = process::Filled(c.text, {views[0]});
                break;
            default:
                filled = process::Filled(c.text, {views[0], views[1]});
                break;
        }
        EXPECT_EQ(filled, c.expected) << c.text;
    }
}

// Two texts of the code as they are in translations/pelidron_tr.ts.
TEST(Language, TextsFollowTheLanguageInstalled) {
    Install(Language::Turkish);
    EXPECT_EQ(
        process::Translate("language", "--lang needs a language: tr (Turkish) or en (English)"),
        "--lang bir dil ister: tr (Türkçe) ya da en (İngilizce)");
    // The same Install must serve both ways of asking: process::Translate, which works without Qt,
    // and Translate, which gives a QString.
    EXPECT_EQ(Translate("pelidron-logger", "Show this help."),
              QStringLiteral("Bu yardımı gösterir."));
    // A QLocale made without arguments takes the program's default locale, so this shows that
    // Install sets that as well as the texts.
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    Install(Language::English);
    EXPECT_EQ(
        process::Translate("language", "--lang needs a language: tr (Turkish) or en (English)"),
        "--lang needs a language: tr (Turkish) or en (English)");
    EXPECT_EQ(Translate("pelidron-logger", "Show this help."), QStringLiteral("Show this help."));
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral("."));
}

// Each row checks two separate directions: c is a number in C form that must be displayed as
// shown, while typed is what a reader enters and must come out as read. The two need not be the
// same number: the row for 1000 pairs it with "1,000,5", which has two commas and is refused.
TEST(Language, NumbersAsTheLanguageWritesAndTypesThem) {
    const struct {
        Language language;
        const char* c;
        const char* shown;
        const char* typed;
        std::optional<double> read;
    } cases[] = {
        {Language::Turkish, "1.5", "1,5", "1,5", 1.5},
        {Language::Turkish, "-0.0196078", "-0,0196078", "-0,0196078", -0.0196078},
        {Language::Turkish, "2e-05", "2e-05", "2e-05", 2e-05},
        // A Turkish reader who types the point by habit still means one and a half.
        {Language::Turkish, "1.5", "1,5", "1.5", 1.5},
        {Language::Turkish, "1000", "1000", "1,000,5", std::nullopt},
        {Language::English, "1.5", "1.5", "1.5", 1.5},
        {Language::English, "1.5", "1.5", "1,5", std::nullopt},
    };
    for (const auto& c : cases) {
        Install(c.language);
        EXPECT_EQ(LocaleNumber(std::string_view(c.c)), QString::fromLatin1(c.shown)) << c.c;
        // CNumber first brings the typed text to C form, then ParseNumber reads it: "1,5" becomes
        // 1.5 in Turkish but is no number in English. The values can be compared exactly, since
        // the same decimal digits give the same double.
        EXPECT_EQ(calibration::ParseNumber(CNumber(QString::fromLatin1(c.typed))), c.read)
            << c.typed;
    }
    // The installed language outlasts the test, so English is put back for whatever runs next.
    Install(Language::English);
}

// The channels' settings and a recording's calibration lines are files: written while the
// program speaks one language, they read the same in the other.
TEST(Language, FilesReadTheSameInBothLanguages) {
    recording::testing::ScratchFolder folder;
    calibration::Channels channels;
    // The values are picked to be hard to keep: 1/51 has no finite decimal form, so it compares
    // equal after loading only if enough digits were written; 1e-7 may need an exponent, and the
    // degree sign is not ASCII. The channels not set here keep their defaults and are compared
    // too.
    channels[0] = {1.0 / 51.0, -0.25, "V"};
    channels[3] = {1.5, 1e-7, "°C"};
    channels[7] = {-0.001, 12.75, "bar"};
    for (const auto [writing, reading] : {std::pair{Language::Turkish, Language::English},
                                          std::pair{Language::English, Language::Turkish}}) {
        // The writing language is part of the name, so the second round cannot read the file left
        // by the first.
        const QString path =
            QString::fromStdString(folder.File(std::string("channels-") + Code(writing) + ".ini"));
        Install(writing);
        ASSERT_EQ(calibration::SaveSettings(path, channels), QString());
        // The comment texts must be made before the reading language is installed; made after it,
        // they would be written and read in one language and prove nothing.
        const std::vector<std::string> comments = calibration::CommentTexts(channels);
        Install(reading);
        const calibration::LoadedSettings loaded = calibration::LoadSettings(path);
        EXPECT_EQ(loaded.warning, QString()) << Code(writing);
        EXPECT_EQ(loaded.channels, channels) << Code(writing);
        for (int channel = 0; channel < calibration::kChannels; ++channel) {
            int read = -1;
            const auto parsed =
                calibration::ParseCommentText(comments[static_cast<std::size_t>(channel)], &read);
            // Stops the test before an empty result is dereferenced on the next line.
            ASSERT_TRUE(parsed) << comments[static_cast<std::size_t>(channel)];
            EXPECT_EQ(*parsed, channels[static_cast<std::size_t>(channel)]);
        }
    }
    Install(Language::English);
}

}  // namespace
}  // namespace language

// GoogleTest goes first and takes its own options out of argc and argv, so Qt sees only the rest.
// The application object is a local of main and so lives until the last test has run.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // QCoreApplication::translate, as the window's tr() does, once the application exists.
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
