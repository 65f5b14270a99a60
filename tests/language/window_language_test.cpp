// SPDX-License-Identifier: GPL-3.0-or-later
// The window in Turkish and in English: the right-button menu as a user reads it, each entry's
// underlined letter its own in both languages, the Channels dialog taking and showing "1,5" in
// Turkish (and refusing it in English, where the comma is no decimal point), and Qt's own
// buttons in the same language as ours.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "display/MainForm.h"
#include "hid/library_switch.h"
#include "language/language.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "window/channels_actions.h"
#include "window/channels_dialog.h"
#include "window/export_actions.h"
#include "window/language_actions.h"
#include "window/lookback.h"
#include "window/measurements_actions.h"
#include "window/picture_actions.h"
#include "window/recording_actions.h"
#include "window/recording_view.h"
#include "window/replay_window.h"
#include "window/trigger_actions.h"
#include "window/watch_window.h"
#include "window/window_host.h"

namespace {

using language::Language;

// Every part the program puts on the menu, made as the program makes them.
struct Window {
    // The order of these members matters: the switch takes the address of boards, the form is
    // built on the switch and the host on the form. Members are built from top to bottom and
    // destroyed from bottom to top, so each one outlives those that use it.
    hid::testing::FakeHidLibrary boards;
    hid::LibrarySwitch library{&boards};
    hid::testing::BoundLibrary bound{library};
    MainForm form{library};
    window::WindowHost host{form};
    // Owns the parts in the order they were made; the menu test picks some of them out by
    // position. A pointer made for a Part still destroys it as that Part, though it is held here
    // as a QObject.
    std::vector<std::shared_ptr<QObject>> parts;

    // Builds a part on this window's host and hands back a reference. The reference stays good as
    // more parts are added, because the vector moves its pointers and not the parts themselves.
    template <typename Part, typename... Args>
    Part& Make(Args&&... args) {
        auto part = std::make_shared<Part>(host, std::forward<Args>(args)...);
        parts.push_back(part);
        return *part;
    }
    Window() {
        Make<window::RecordingActions>();
        Make<window::PictureActions>();
        Make<window::ChannelsActions>();
        Make<window::ExportActions>();
        // The inner Make runs to its end before the outer one starts, so Lookback is stored first,
        // at parts[4], and MeasurementsActions after it at parts[5].
        Make<window::MeasurementsActions>(Make<window::Lookback>());
        Make<window::ReplayWindow>(library, boards);
    }
    // Takes the parts down from the last to the first, so that MeasurementsActions goes before the
    // Lookback it was given. A vector left to clear itself promises no such order. The host and
    // the form are still alive at this point.
    ~Window() {
        while (!parts.empty()) parts.pop_back();
    }
};

// Separators are left out, so the expected lists hold entries only. A submenu counts as one entry,
// under its own title.
QStringList Texts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator()) texts << action->text();
    }
    return texts;
}

// The letter after '&' in each entry, upper case; two entries on one letter fail.
void ExpectLettersOfTheirOwn(const QMenu& menu, const char* which) {
    QStringList letters;
    for (const QString& text : Texts(menu)) {
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        // A failure here leaves this function only; the test that called it goes on.
        ASSERT_GE(amp, 0) << which << ": no letter in " << text.toStdString();
        // Upper case makes "&Tut" and a lower-case "&t" elsewhere count as the same letter, as
        // they are on the keyboard. Letters such as Ç and C stay different.
        const QString letter = text.mid(amp + 1, 1).toUpper();
        EXPECT_FALSE(letters.contains(letter))
            << which << ": " << text.toStdString() << " takes " << letter.toStdString() << " again";
        letters << letter;
    }
}

// The index counts only entries that open a submenu, starting at 0, because it is lowered only
// when action->menu() is not null. For index 1 the first submenu brings it to 0 and the second is
// returned. With too few submenus the result is null, so callers check it.
const QMenu* Submenu(const QMenu& menu, int index) {
    for (const QAction* action : menu.actions()) {
        if (action->menu() && index-- == 0) return action->menu();
    }
    return nullptr;
}

TEST(WindowLanguage, TheMenuInEachLanguage) {
    const struct {
        Language language;
        QStringList menu;
        QStringList replay;
    } cases[] = {
        {Language::Turkish,
         {"Kaydı &başlat…", "Kaydı &durdur", "&Tut", "&Resmi kaydet…", "Resmi k&opyala",
          "Ka&nallar…", "Kaydı dışa &aktar…", "&Görünümü CSV olarak kaydet…", "Ö&lçümler…",
          "Kayıt a&ç…", "&Yeniden oynatma"},
         {"&Hızlandır", "&Yavaşlat", "Bir rapor &ileri (duraklatılmışken)",
          "Bir rapor &geri (duraklatılmışken)", "10 s i&leri", "10 s g&eri", "&Başa", "&Sona",
          "&Zamana git…", "Kaydı &kapat"}},
        {Language::English,
         {"&Record…", "Stop recor&ding", "&Hold", "&Save picture…", "&Copy picture",
          "Cha&nnels…", "&Export recording…", "Save &view as CSV…", "&Measurements…",
          "&Open recording…", "Rep&lay"},
         {"&Faster", "&Slower", "&One report on (paused)", "One report &back (paused)",
          "10 s o&n", "10 s bac&k", "To the s&tart", "To the en&d", "&Go to…",
          "&Close recording"}},
    };
    for (const auto& c : cases) {
        // Installed before the window is made, so that entries worded while it is being built are
        // in this language.
        language::Install(c.language);
        Window w;
        const QMenu& menu = w.host.Menu();
        EXPECT_EQ(Texts(menu), c.menu) << language::Code(c.language);
        ExpectLettersOfTheirOwn(menu, language::Code(c.language));
        const QMenu* replay = Submenu(menu, 0);
        ASSERT_NE(replay, nullptr);
        EXPECT_EQ(Texts(*replay), c.replay) << language::Code(c.language);
        ExpectLettersOfTheirOwn(*replay, language::Code(c.language));
        // With every other part the program puts on the menu: the trigger's, watching a board
        // and the language.
        Window all;
        // These positions follow from the order in Window's constructor: Lookback is the fifth
        // part and ReplayWindow the last. Both must be fetched before the calls to Make below,
        // which put other parts at the end. Casting to a reference throws if the order has
        // changed, so a wrong part is not used by mistake.
        auto& look = dynamic_cast<window::Lookback&>(*all.parts[4]);
        auto& replaying = dynamic_cast<window::ReplayWindow&>(*all.parts.back());
        all.Make<window::TriggerActions>(look, nullptr, &replaying);
        all.Make<window::WatchWindow>(all.library, all.boards, watch::BrokerAddress{}, false);
        all.Make<window::LanguageActions>(QStringLiteral("/nonexistent/pelidron.conf"));
        all.Make<window::RecordingView>(look);
        const QMenu& whole = all.host.Menu();
        // The four parts added above bring nine entries between them, the language submenu
        // counting as one: 11 + 9 = 20. A part that gains or loses an entry changes this number.
        EXPECT_EQ(Texts(whole).size(), c.menu.size() + 9) << language::Code(c.language);
        ExpectLettersOfTheirOwn(whole, language::Code(c.language));
        // Index 1 is the second submenu, after the replay one.
        const QMenu* languages = Submenu(whole, 1);
        ASSERT_NE(languages, nullptr);
        // Each language is listed under its own name, whichever one the window is in, so a reader
        // can find theirs.
        EXPECT_EQ(Texts(*languages), QStringList({"&Türkçe", "&English"}));
    }
    // The next test looks for "Lang&uage" and for English messages, so it depends on English being
    // in use again.
    language::Install(Language::English);
}

// "Language" on the menu keeps the choice as the setting the next start reads, and says so; a
// setting that cannot be written is said and changes nothing.
TEST(WindowLanguage, TheMenusChoiceIsTheNextStartsSetting) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The rows must run in this order: the third needs a/pelidron.conf to exist as a file, and the
    // first row is what writes it. The folders a and b are not there at the start, so saving has
    // to create them.
    const struct {
        QString path;
        const char* entry;
        std::optional<Language> kept;
        // The start of the one message expected, or nullptr where nothing may be said.
        const char* told;
    } cases[] = {
        {folder.filePath(QStringLiteral("a/pelidron.conf")), "&Türkçe", Language::Turkish,
         "The window speaks Turkish from its next start."},
        {folder.filePath(QStringLiteral("b/pelidron.conf")), "&English", Language::English,
         nullptr},
        // A folder where a file is: nothing can be written under it.
        {folder.filePath(QStringLiteral("a/pelidron.conf/x.conf")), "&Türkçe", std::nullopt,
         "cannot keep the language: "},
    };
    for (const auto& c : cases) {
        Window w;
        window::LanguageActions languages(w.host, c.path);
        QStringList told;
        // Collects the messages so that their number and wording can be checked below.
        languages.Tell = [&told](const QString& text) { told << text; };
        QMenu* menu = nullptr;
        // Looked up by its title, because the replay submenu is on this menu too.
        for (QAction* action : w.host.Menu().actions()) {
            if (action->menu() && action->text() == QStringLiteral("Lang&uage"))
                menu = action->menu();
        }
        ASSERT_NE(menu, nullptr);
        QAction* entry = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == QString::fromUtf8(c.entry)) entry = action;
        }
        ASSERT_NE(entry, nullptr) << c.entry;
        entry->trigger();
        // Reads the setting back from the file, as the next start would. In the third row nothing
        // could be written, so there is no language to find.
        EXPECT_EQ(language::FromSetting(c.path), c.kept) << c.path.toStdString();
        if (c.told) {
            ASSERT_EQ(told.size(), 1) << c.entry;
            EXPECT_TRUE(told[0].startsWith(QString::fromUtf8(c.told))) << told[0].toStdString();
        } else {
            EXPECT_EQ(told, QStringList()) << c.entry;  // English is the language in use
        }
    }
}

class ChannelsInLanguage : public testing::Test {
  protected:
    // Installs the language before building the dialog and may be called again in the same test,
    // when the new dialog replaces the one before. It waits until the window is exposed so that
    // the keys and clicks that follow have a shown window to go to.
    void Open(Language language) {
        language::Install(language);
        dialog = std::make_unique<window::ChannelsDialog>(calibration::Channels{}, nullptr);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    // Puts English back even when a failed ASSERT has ended the test early.
    ~ChannelsInLanguage() override { language::Install(Language::English); }
    // Finds the field by its object name, which does not change with the language. An unknown name
    // gives null.
    QLineEdit* Field(const char* name) {
        return dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    void Type(const char* name, const QString& text) {
        QLineEdit* field = Field(name);
        // With everything selected, the first key replaces the old text; otherwise the digits
        // would be added to the gain already shown.
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // Asks for the button by its role, since its text differs between languages.
    QPushButton* Button(QDialogButtonBox::StandardButton which) {
        return dialog->findChild<QDialogButtonBox*>()->button(which);
    }
    std::unique_ptr<window::ChannelsDialog> dialog;
};

TEST_F(ChannelsInLanguage, TurkishTakesAndShowsTheDecimalComma) {
    Open(Language::Turkish);
    // The gain of a default Channels, 1/51, written to 16 decimals with a comma.
    EXPECT_EQ(Field("gainA")->text(), QStringLiteral("0,0196078431372549"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kanallar"));
    // Qt's own buttons, from Qt's translations.
    EXPECT_EQ(Button(QDialogButtonBox::Cancel)->text(), QStringLiteral("İptal"));
    Type("gainA", QStringLiteral("1,5"));
    Type("offsetA", QStringLiteral("-0,25"));
    Type("gainB", QStringLiteral("2.5"));  // the point, typed by habit, still reads
    QTest::mouseClick(Button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(dialog->Problem(), QString());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // 1.5, -0.25 and 2.5 are exact in binary, so they can be compared without a tolerance.
    EXPECT_EQ(dialog->Result()[0].gain, 1.5);
    EXPECT_EQ(dialog->Result()[0].offset, -0.25);
    EXPECT_EQ(dialog->Result()[1].gain, 2.5);
}

// The rows cover two kinds of refusal: text that is no number in the language in use (a comma in
// English, two commas in Turkish), and 0, which is a number but cannot be a gain, because every
// level times 0 comes out the same.
TEST_F(ChannelsInLanguage, EachLanguageSaysWhatItRefusesInItsOwnWords) {
    const struct {
        Language language;
        const char* typed;
        const char* problem;
    } cases[] = {
        {Language::English, "1,5",
         "KANAL A: the gain is not a number with a decimal point (such as 0.5, -2 or 1e-3)"},
        {Language::Turkish, "1,5,3",
         "KANAL A: kazanç ondalık ayırıcılı bir sayı değil (0,5, -2 ya da 1e-3 gibi)"},
        {Language::Turkish, "0", "KANAL A: 0 kazanç her seviyeye aynı değeri verir"},
    };
    for (const auto& c : cases) {
        // Each row gets a new dialog, so no problem or typed text is carried over from the row
        // before.
        Open(c.language);
        Type("gainA", QString::fromUtf8(c.typed));
        QTest::mouseClick(Button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_EQ(dialog->Problem(), QString::fromUtf8(c.problem)) << c.typed;
        // A refused value must not close the dialog as accepted, even though OK was pressed.
        EXPECT_NE(dialog->result(), QDialog::Accepted) << c.typed;
    }
}

}  // namespace
