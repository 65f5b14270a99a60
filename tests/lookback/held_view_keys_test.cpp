// SPDX-License-Identifier: GPL-3.0-or-later
// The held view by the keyboard alone, typed at the slider (which has the focus at start): the
// keys scroll and zoom as the wheel does, move the line the mouse would and fix the two lines;
// the slider keeps its value, and without hold they leave the view alone.
#include <QSlider>

#include "tests/lookback/held_view_fixture.h"

namespace held_view_test {
namespace {

class HeldViewKeysTest : public HeldViewTest {
  protected:
    void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(slider(), key, modifiers);
    }
    QSlider* slider() { return form.findChild<QSlider*>(QStringLiteral("Slider1")); }
};

// From -11 s to -10 s (2 ms a column), each key once.
TEST_F(HeldViewKeysTest, KeysScrollAndZoomAsTheWheelDoes) {
    FillHistory();
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        ViewSpan expected;
    };
    const std::int64_t left = kHold - 11'000'000;
    const Case cases[] = {
        {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, {kHold - 10'100'000, 1'000'000}},
        {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, {kHold - 9'900'000, 1'000'000}},
        {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, {kHold - 11'000'000, 1'000'000}},
        {"Ctrl+PgDown", Qt::Key_PageDown, Qt::ControlModifier, {kHold - 9'000'000, 1'000'000}},
        // About the band's middle (column 250.5, left + 501 ms): it stays where it was.
        {"Ctrl+=", Qt::Key_Equal, Qt::ControlModifier, {left + 501'000 + 399'200, 800'000}},
        {"Ctrl++", Qt::Key_Plus, Qt::ControlModifier, {left + 501'000 + 399'200, 800'000}},
        {"Ctrl+-", Qt::Key_Minus, Qt::ControlModifier, {left + 501'000 + 623'750, 1'250'000}},
    };
    ASSERT_NE(slider(), nullptr);
    ASSERT_TRUE(slider()->hasFocus());
    const int pace = slider()->value();
    Hold();
    for (const Case& c : cases) {
        view().ShowSpan({kHold - 10'000'000, 1'000'000});
        Type(c.key, c.modifiers);
        EXPECT_EQ(view().Span(), c.expected) << c.name;
        EXPECT_EQ(slider()->value(), pace) << c.name << " reached the slider";
    }
    // On the frozen sweep Ctrl+Left leaves it, as a wheel notch does.
    Type(Qt::Key_0, Qt::ControlModifier);
    ASSERT_FALSE(view().Moved());
    Type(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(view().Span(), (ViewSpan{kHold - 500'000, kSweep}));

    // Running, the keys are the slider's again (Ctrl+Left moves it as Left does).
    host.ToggleHold();
    view().Release();
    for (const Case& c : cases) {
        Type(c.key, c.modifiers);
        EXPECT_FALSE(view().Moved()) << c.name;
    }
    Type(Qt::Key_Right, Qt::AltModifier);
    Type(Qt::Key_Return);
    Type(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(view().ReadOut().isEmpty());
    EXPECT_EQ(view().Cursors(), std::nullopt);
}

// The keys' line reads as the mouse's line in the same column; Return and Shift+Return fix the
// two lines there, which then mark the same stretch as a click and a Shift+click would.
TEST_F(HeldViewKeysTest, TheKeysLineReadsAndFixesAsTheMouseDoes) {
    FillHistory();
    Hold();
    view().ShowSpan({kHold - 10'000'000, 1'000'000});
    EXPECT_TRUE(view().ReadOut().isEmpty());
    Type(Qt::Key_Right, Qt::AltModifier);  // shows the line in the middle, column 250
    const QStringList byKeys = view().ReadOut();
    ASSERT_EQ(byKeys.size(), 9);
    view().HoverAt(QPoint(lookback::ColumnX(2, 250), 300));
    EXPECT_EQ(view().ReadOut(), byKeys);
    view().HoverAt(QPoint(-1, -1));

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int column;  // of the line afterwards
    };
    const Step steps[] = {
        // On from where the mouse left the line.
        {Qt::Key_Right, Qt::AltModifier, 251},  {Qt::Key_Right, Qt::AltModifier, 252},
        {Qt::Key_Left, Qt::AltModifier, 251},   {Qt::Key_PageDown, Qt::AltModifier, 301},
        {Qt::Key_PageUp, Qt::AltModifier, 251},
    };
    for (const Step& step : steps) {
        Type(step.key, step.modifiers);
        const QStringList lines = view().ReadOut();
        view().HoverAt(QPoint(lookback::ColumnX(1, step.column), 100));
        EXPECT_EQ(lines, view().ReadOut()) << "column " << step.column;
    }
    Type(Qt::Key_Return);
    for (int i = 0; i < 10; ++i) Type(Qt::Key_PageUp, Qt::AltModifier);  // stops at column 0
    Type(Qt::Key_Return, Qt::ShiftModifier);
    const auto cursors = view().Cursors();
    ASSERT_TRUE(cursors.has_value());
    EXPECT_EQ(cursors->fromMicros, kHold - 11'000'000 + 1 * 2000 - 1);
    EXPECT_EQ(cursors->toMicros, kHold - 11'000'000 + 252 * 2000 - 1);
    // Zoom about the line: column 0's time stays in column 0.
    Type(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(lookback::ColumnOf(view().Span(), kHold - 11'000'000 + 1000), 0);
    EXPECT_EQ(view().Span().spanMicros, 800'000);
}

// On the frozen sweep only the columns the sweep drew have a line; the keys' line goes on
// through the others to them.
TEST_F(HeldViewKeysTest, OnTheFrozenSweepTheKeysLineCrossesColumnsNothingDrew) {
    FillHistory();
    Tick(60, 50);  // columns 0 to 49 drawn
    Hold();
    Type(Qt::Key_Right, Qt::AltModifier);  // column 250: nothing drawn there
    EXPECT_TRUE(view().ReadOut().isEmpty());
    for (int i = 0; i < 4; ++i) Type(Qt::Key_PageUp, Qt::AltModifier);  // column 50
    EXPECT_TRUE(view().ReadOut().isEmpty());
    Type(Qt::Key_Left, Qt::AltModifier);  // column 49, the last the sweep drew
    const QStringList lines = view().ReadOut();
    EXPECT_EQ(lines.size(), 9);
    view().HoverAt(QPoint(lookback::ColumnX(1, 49), 100));
    EXPECT_EQ(view().ReadOut(), lines);
    EXPECT_FALSE(view().Moved());
}

}  // namespace
}  // namespace held_view_test
