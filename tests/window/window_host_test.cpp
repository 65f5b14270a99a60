// SPDX-License-Identifier: GPL-3.0-or-later
// The window's host with every part the program joins to it: the menu is the same whichever
// order the parts are made in, a part made after the menu was first shown takes its place in it,
// and the menu of the whole program is the one the manual describes.
#include "window/window_host.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSet>
#include <QShortcut>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "display/MainForm.h"
#include "hid/library_switch.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "window/channels_actions.h"
#include "window/export_actions.h"
#include "window/lookback.h"
#include "window/measurements_actions.h"
#include "window/picture_actions.h"
#include "window/recording_actions.h"
#include "window/replay_window.h"
#include "window/trigger_actions.h"
#include "window/watch_window.h"

namespace window {
namespace {

// The menu as a user reads it: "text|shortcut" for each entry, "-" for each line between parts.
QStringList Entries(QMenu& menu) {
    QStringList entries;
    for (const QAction* action : menu.actions()) {
        entries << (action->isSeparator() ? QStringLiteral("-")
                                          : action->text() + "|" + action->shortcut().toString());
    }
    return entries;
}

const QStringList kProgramsMenu{
    "&Record…|Ctrl+R",
    "Stop recor&ding|Ctrl+R",
    "&Hold|Space",
    "-",
    "&Save picture…|Ctrl+S",
    "&Copy picture|",
    "-",
    "Cha&nnels…|",
    "&Export recording…|",
    "-",
    "Save &view as CSV…|Ctrl+Shift+S",
    "-",
    "&Measurements…|Ctrl+M",
    "-",
    "&Open recording…|Ctrl+O",
    "Rep&lay|",
};

// Every part the program joins to its window, each made by a call of its own so that a test can
// make them in any order; gone in the reverse order, before the host.
struct Window {
    hid::testing::FakeHidLibrary boards;
    hid::LibrarySwitch library{&boards};
    hid::testing::BoundLibrary bound{library};
    MainForm form{library};
    WindowHost host{form};
    std::vector<std::shared_ptr<QObject>> parts;  // in the order made

    template <typename Part, typename... Args>
    Part& Make(Args&&... args) {
        auto part = std::make_shared<Part>(host, std::forward<Args>(args)...);
        parts.push_back(part);
        return *part;
    }
    ~Window() {
        while (!parts.empty()) parts.pop_back();
    }
};

using Maker = std::function<void(Window&)>;
const std::vector<Maker> kParts{
    [](Window& w) { w.Make<RecordingActions>(); },
    [](Window& w) { w.Make<PictureActions>(); },
    [](Window& w) { w.Make<ChannelsActions>(); },
    [](Window& w) { w.Make<ExportActions>(); },
    // The measurements read the look back's history: made with it, gone before it.
    [](Window& w) { w.Make<MeasurementsActions>(w.Make<Lookback>()); },
    [](Window& w) { w.Make<ReplayWindow>(w.library, w.boards); },
};

TEST(WindowHost, TheMenuIsTheSameWhicheverOrderThePartsAreMadeIn) {
    const std::vector<std::vector<int>> orders{
        {0, 1, 2, 3, 4, 5},  // as the program makes them
        {5, 4, 3, 2, 1, 0},
        {2, 5, 0, 4, 1, 3},
    };
    for (const std::vector<int>& order : orders) {
        Window w;
        for (int part : order) kParts[static_cast<std::size_t>(part)](w);
        EXPECT_EQ(Entries(w.host.Menu()), kProgramsMenu) << ::testing::PrintToString(order);
    }
}

TEST(WindowHost, APartMadeAfterTheMenuWasShownTakesItsPlaceAndTheOthersKeepTheirs) {
    Window w;
    for (std::size_t part : {0u, 2u, 4u, 5u}) kParts[part](w);
    QMenu& menu = w.host.Menu();
    // The parts' actions; the lines between them are the host's, made again with the menu.
    QList<QAction*> before;
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator()) before << action;
    }
    QAction* record = before.front();
    ASSERT_EQ(record->text(), QStringLiteral("&Record…"));
    kParts[1](w);  // pictures, between the recording's part and the channels'
    kParts[3](w);  // the export, after "Channels…"
    EXPECT_EQ(Entries(menu), kProgramsMenu);
    for (QAction* action : before) {
        EXPECT_TRUE(menu.actions().contains(action)) << action->text().toStdString();
    }
    // The parts' own actions were laid again, not made again: the first still records.
    int asked = 0;
    w.host.AskSaveFile = [&asked](const QString&, const QString&, const QString&) {
        ++asked;
        return QString();
    };
    record->trigger();
    EXPECT_EQ(asked, 1);
}

// Every key the parts give the window, each once: two parts on one key would both act, or
// neither (Qt calls a key claimed twice ambiguous). Shift+letter is the replay's letter again.
TEST(WindowHost, NoTwoPartsShareAKey) {
    Window w;
    for (const Maker& make : kParts) make(w);
    // The trigger reads the look back and the replay: made after them, gone before them.
    Lookback* look = nullptr;
    ReplayWindow* replay = nullptr;
    for (const auto& part : w.parts) {
        if (auto* l = dynamic_cast<Lookback*>(part.get())) look = l;
        if (auto* r = dynamic_cast<ReplayWindow*>(part.get())) replay = r;
    }
    ASSERT_TRUE(look && replay);
    w.Make<TriggerActions>(*look, nullptr, replay);
    QStringList keys;
    for (const QShortcut* shortcut : w.form.findChildren<QShortcut*>()) {
        for (const QKeySequence& key : shortcut->keys()) keys << key.toString();
    }
    for (const char* key :
         {"Ctrl+M", "Ctrl+T",    "Ctrl+R",       "Ctrl+S",    "Ctrl+O",      "Space",
          "Esc",    "Ctrl+0",    "Ctrl+Shift+S", "L",         "Shift+L",     "0",
          "N",      "P",         "Shift+F10",    "Ctrl+Left", "Ctrl+PgDown", "Ctrl+=",
          "Ctrl+-", "Alt+Right", "Alt+PgUp",     "Return",    "Shift+Return"}) {
        EXPECT_EQ(keys.count(QString::fromLatin1(key)), 1) << key;
    }
    keys.sort();
    EXPECT_EQ(keys.size(), QSet<QString>(keys.begin(), keys.end()).size())
        << keys.join(' ').toStdString();
}

// The whole program's menu, its submenus too: every entry has a mnemonic, and no two entries of
// one menu the same letter (Alt+letter would then only move between them).
TEST(WindowHost, EveryMenuEntryHasALetterOfItsOwn) {
    Window w;
    for (const Maker& make : kParts) make(w);
    Lookback* look = nullptr;
    ReplayWindow* replay = nullptr;
    for (const auto& part : w.parts) {
        if (auto* l = dynamic_cast<Lookback*>(part.get())) look = l;
        if (auto* r = dynamic_cast<ReplayWindow*>(part.get())) replay = r;
    }
    ASSERT_TRUE(look && replay);
    w.Make<TriggerActions>(*look, nullptr, replay);
    w.Make<WatchWindow>(w.library, w.boards, watch::BrokerAddress{}, false);
    std::vector<QMenu*> menus{&w.host.Menu()};
    int entries = 0;
    for (std::size_t m = 0; m < menus.size(); ++m) {
        QMap<QString, QString> letters;  // letter, entry
        for (QAction* action : menus[m]->actions()) {
            if (action->isSeparator()) continue;
            if (action->menu()) menus.push_back(action->menu());
            ++entries;
            const QString text = action->text();
            const QKeySequence letter = QKeySequence::mnemonic(text);
            EXPECT_FALSE(letter.isEmpty()) << text.toStdString() << ": no letter";
            EXPECT_EQ(text.count(u'&'), 1) << text.toStdString();
            const QString key = letter.toString().toUpper();
            EXPECT_FALSE(letters.contains(key))
                << text.toStdString() << " and " << letters.value(key).toStdString() << ": "
                << key.toStdString();
            letters.insert(key, text);
        }
    }
    EXPECT_EQ(menus.size(), 2u) << "the main menu and the replay's";
    EXPECT_EQ(entries, 16 + 10);
}

// Shift+F10 opens the menu as the Menu key does, where the keyboard's focus is, for keyboards
// without the Menu key.
TEST(WindowHost, ShiftF10OpensTheMenuAtTheFocus) {
    Window w;
    w.form.show();
    w.form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.form));
    QWidget* focus = w.form.focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_F10, Qt::ShiftModifier);
    QMenu& menu = w.host.Menu();
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(QRect(focus->mapToGlobal(QPoint(0, 0)), focus->size()).contains(menu.pos()))
        << menu.pos().x() << "," << menu.pos().y();
    menu.hide();
    QTest::keyClick(focus, Qt::Key_F10);
    EXPECT_FALSE(menu.isVisible()) << "F10 alone is not the menu";
}

TEST(WindowHost, WithoutPartsTheMenuHoldsOnlyHold) {
    Window w;
    EXPECT_EQ(Entries(w.host.Menu()), QStringList{"&Hold|Space"});
    EXPECT_EQ(w.host.Indicator(), nullptr);
    w.host.ToggleHold();
    EXPECT_TRUE(w.form.Held());
    ASSERT_NE(w.host.Indicator(), nullptr);
}

}  // namespace
}  // namespace window
