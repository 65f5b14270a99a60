// SPDX-License-Identifier: GPL-3.0-or-later
// The "Channels…" dialog on the offscreen platform: it shows what it was given, OK takes the
// fields, a value that cannot be used keeps it open with the reason, two points set a channel,
// and the defaults come back with one button.
#include "window/channels_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace window {
namespace {

using namespace calibration;

// Each test gets a newly built dialog, already on screen before its body runs. The helpers find
// widgets by object name and drive them with keys and clicks, and the tests then read result(),
// Result() and Problem(). Renaming a widget in the dialog breaks these lookups.
class ChannelsDialogTest : public testing::Test {
  protected:
    ChannelsDialogTest() {
        dialog.show();
        // EXPECT and not ASSERT: a fatal assertion returns from its function, which a constructor
        // does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    QLineEdit* Field(const QString& name) {
        auto* field = dialog.findChild<QLineEdit*>(name);
        EXPECT_NE(field, nullptr) << name.toStdString();
        return field;
    }
    // Selecting first makes the keys replace the old text. An empty text sends no keys at all, so
    // Delete has to clear the selection.
    void Type(const QString& name, const QString& text) {
        QLineEdit* field = Field(name);
        field->selectAll();
        QTest::keyClicks(field, text);
        if (text.isEmpty()) QTest::keyClick(field, Qt::Key_Delete);
    }
    void Press(QDialogButtonBox::StandardButton which) {
        QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
    }

    // Channel B differs from the defaults in offset and unit, so a test can tell the channels
    // given from the default ones.
    static Channels Start() {
        Channels channels;
        channels[1] = {1.0, -50.0, "°C"};
        return channels;
    }

    // Must stay declared above the dialog: members are initialised in declaration order, and the
    // dialog is built from it.
    const Channels start = Start();
    ChannelsDialog dialog{start, nullptr};
};

TEST_F(ChannelsDialogTest, ShowsTheChannelsAndOkTakesWhatWasTyped) {
    // The default gain, 5 / 255, written with enough digits to read back as the same double.
    EXPECT_EQ(Field("gainA")->text(), "0.0196078431372549");
    EXPECT_EQ(Field("offsetB")->text(), "-50");
    EXPECT_EQ(Field("unitB")->text(), "°C");
    Type("gainH", "0.5");
    Type("offsetH", "-1e-3");
    Type("unitH", "bar");
    Press(QDialogButtonBox::Ok);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Starting from the given channels makes the comparison also prove that the seven not typed
    // into are unchanged.
    Channels expected = start;
    expected[7] = {0.5, -0.001, "bar"};
    EXPECT_EQ(dialog.Result(), expected);
    EXPECT_EQ(dialog.Problem(), "");
}

TEST_F(ChannelsDialogTest, AValueThatCannotBeUsedKeepsItOpenWithTheReason) {
    struct Case {
        const char* field;
        const char* text;
        const char* problem;
    };
    // Each problem is matched as a prefix. A gain of 1e29 is itself below 1e30, but level 255
    // would give about 2.55e31. 1e400 overflows a double, and 123456789 is nine characters, one
    // too many.
    const Case cases[] = {
        {"gainC", "abc", "KANAL C: the gain is not a number"},
        {"gainA", "", "KANAL A: the gain is not a number"},
        {"offsetD", "1,5",
         "KANAL D: the offset is not a number with a decimal point (such as 0.5, -2 or 1e-3)"},
        {"gainE", "0", "KANAL E: a gain of 0 gives every level the same value"},
        {"unitF", "123456789", "KANAL F: a unit has at most 8 characters"},
        {"unitG", "", "KANAL G: a unit is needed"},
        {"unitH", "m s", "KANAL H: a unit has no spaces"},
        {"gainB", "1e29", "KANAL B: values beyond ±1e30 cannot be stored"},
        {"gainB", "1e-310", "KANAL B: a gain of 1e-310 is too small"},
        {"gainC", "1e400", "KANAL C: the gain is out of range"},
        {"offsetA", "1e-40", "KANAL A: an offset of 1e-40 is too small"},
        {"unitH", "\u00a0V",
         "KANAL H: a unit has no spaces, control or invisible characters "
         "(U+00A0 is a space)"},
        {"unitD", "V\u200b",
         "KANAL D: a unit has no spaces, control or invisible characters "
         "(U+200B is an invisible format character)"},
    };
    for (const Case& c : cases) {
        // A new dialog for each case, so no bad text or message carries over from the one before.
        ChannelsDialog fresh(start, nullptr);
        fresh.show();
        // Active and not merely exposed: the application has no focus widget until one of its
        // windows is active, and the focus check below needs it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&fresh));
        QLineEdit* field = fresh.findChild<QLineEdit*>(c.field);
        ASSERT_NE(field, nullptr) << c.field;
        field->setText(QString::fromUtf8(c.text));
        fresh.accept();
        EXPECT_TRUE(fresh.isVisible()) << c.field;
        // An open dialog and a cancelled one both pass this, so the visibility check above is what
        // shows it stayed open.
        EXPECT_NE(fresh.result(), QDialog::Accepted);
        EXPECT_TRUE(fresh.Problem().startsWith(QString::fromUtf8(c.problem)))
            << fresh.Problem().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), field) << c.field;
        // The channels it was given are what it still answers.
        EXPECT_EQ(fresh.Result(), start);
    }
}

TEST_F(ChannelsDialogTest, TwoPointsSetTheChosenChannel) {
    dialog.findChild<QComboBox*>("pointChannel")->setCurrentIndex(3);
    Type("level1", "51");
    Type("value1", "1");
    Type("level2", "204");
    Type("value2", "4");
    QTest::mouseClick(dialog.findChild<QPushButton*>("setFromPoints"), Qt::LeftButton);
    EXPECT_EQ(dialog.Problem(), "");
    EXPECT_EQ(Field("offsetD")->text(), "0");
    Press(QDialogButtonBox::Ok);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const Channel& d = dialog.Result()[3];
    // The gain is (4 - 1) / (204 - 51) = 1/51 and the offset 1 - 51/51 = 0, so both points lie on
    // the line.
    EXPECT_DOUBLE_EQ(d.Value(51), 1.0);
    EXPECT_DOUBLE_EQ(d.Value(204), 4.0);
    // Points set the gain and offset only; the unit stays.
    EXPECT_EQ(d.unit, "V");
    EXPECT_EQ(dialog.Result()[2], start[2]);
}

TEST_F(ChannelsDialogTest, TwoPointsThatGiveNoLineAreRefusedAndChangeNothing) {
    struct Case {
        const char* level1;
        const char* value1;
        const char* level2;
        const char* value2;
        const char* problem;
    };
    // Equal levels would divide by zero, (2 - 1) / (100 - 100). Equal values give 0 / 255, the
    // zero gain that OK refuses too.
    const Case cases[] = {
        {"", "1", "2", "3", "the first level is not a number"},
        {"1", "x", "2", "3", "the first value is not a number"},
        {"1", "1", "2", "", "the second value is not a number"},
        {"100", "1", "100", "2", "the two levels are the same"},
        {"0", "3", "255", "3", "the two values are the same: a gain of 0"},
    };
    // One dialog serves all the cases, so each must overwrite all four fields and replace the last
    // message.
    for (const Case& c : cases) {
        Type("level1", c.level1);
        Type("value1", c.value1);
        Type("level2", c.level2);
        Type("value2", c.value2);
        QTest::mouseClick(dialog.findChild<QPushButton*>("setFromPoints"), Qt::LeftButton);
        EXPECT_EQ(dialog.Problem(), c.problem);
        EXPECT_EQ(Field("gainA")->text(), "0.0196078431372549");
        EXPECT_EQ(Field("offsetA")->text(), "0");
    }
}

TEST_F(ChannelsDialogTest, RestoreDefaultsPutsTheBoardsRangeBack) {
    // An unusable gain makes OK refuse, which leaves a message for the defaults to clear.
    Type("gainA", "abc");
    Press(QDialogButtonBox::Ok);
    ASSERT_FALSE(dialog.Problem().isEmpty());
    Press(QDialogButtonBox::RestoreDefaults);
    EXPECT_EQ(dialog.Problem(), "");
    EXPECT_EQ(Field("unitB")->text(), "V");
    Press(QDialogButtonBox::Ok);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Result(), Channels{});
}

TEST_F(ChannelsDialogTest, CancelKeepsWhatItWasGiven) {
    // A usable gain, so that it is Cancel and not a refusal that keeps it out of the result.
    Type("gainA", "3");
    Press(QDialogButtonBox::Cancel);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.Result(), start);
}

}  // namespace
}  // namespace window
