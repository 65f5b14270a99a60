// SPDX-License-Identifier: GPL-3.0-or-later
// The "Measurements" window beside the main one: it opens from the menu and its key, reads the
// virtual board's waveforms over each span it offers and refuses the ones it cannot have, copies
// its figures as `pelidron --measure` prints them, costs nothing once closed, and leaves the main
// window's pixels as they were.
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>

#include "measure/statistics_csv.h"
#include "tests/window/measurements_fixture.h"
#include "window/periodogram_pane.h"

namespace measurements_test {
namespace {

TEST_F(MeasurementsTest, OpensFromTheMenuAndFromCtrlMAsAWindowOfItsOwn) {
    EXPECT_EQ(measurements.Window(), nullptr) << "made on first use";
    QAction* item = nullptr;
    for (QAction* action : host.Menu().actions()) {
        if (action->text() == QStringLiteral("&Measurements…")) item = action;
    }
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    item->trigger();
    Window* w = measurements.Window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(w->windowModality(), Qt::NonModal);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Measurements"));
    w->close();
    EXPECT_FALSE(w->isVisible());

    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(measurements.Window(), w) << "the same window again";
    EXPECT_TRUE(w->isVisible());
    // Its rows are the channels' names as the main window writes them.
    auto* table = w->findChild<QTableWidget*>(QStringLiteral("Figures"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 8);
    EXPECT_EQ(table->verticalHeaderItem(0)->text(), QStringLiteral("KANAL A"));
    EXPECT_EQ(table->verticalHeaderItem(7)->text(), QStringLiteral("KANAL H"));
    // The offscreen platform leaves the active window to the program, where a desktop gives it
    // to the window clicked.
    QApplication::setActiveWindow(w);
    table->setFocus();
    QTest::keyClick(table, Qt::Key_W, Qt::ControlModifier);  // as other windows of a desktop
    EXPECT_FALSE(w->isVisible());
}

TEST_F(MeasurementsTest, TheFiguresOfTheBoardsWaveformsInTheChannelsUnits) {
    FillHistory(72.0);
    Window& w = Open();
    // As many reports as lie in the 10 s before the window's now, taken between these two.
    const std::int64_t before = Now();
    w.SetLastSeconds(10);
    const std::int64_t after = Now();
    EXPECT_LE(w.Shown().reports, ReportsSince(before - 10'000'000));
    EXPECT_GE(w.Shown().reports, ReportsSince(after - 10'000'000));
    EXPECT_GT(w.Shown().reports, 9000u);
    EXPECT_TRUE(w.SpanLabel().startsWith(
        QStringLiteral("The last 10 s, live: %L1 reports over ").arg(w.Shown().reports)))
        << w.SpanLabel().toStdString();
    // A: the 50 Hz sine over the whole range, to 0.1 %; B: the square wave's 10 Hz and half
    // high; C flat: no frequency at all, said as such.
    EXPECT_NEAR(Number(w.CellText(0, Window::kFrequency)), 50.0, 0.05);
    EXPECT_TRUE(w.CellText(0, Window::kFrequency).endsWith(QStringLiteral(" Hz")));
    EXPECT_EQ(w.CellText(0, Window::kMinimum), QStringLiteral("0.000"));
    EXPECT_EQ(w.CellText(0, Window::kMaximum), QStringLiteral("5.000"));
    EXPECT_EQ(w.CellText(0, Window::kPeakToPeak), QStringLiteral("5.000"));
    EXPECT_NEAR(Number(w.CellText(0, Window::kMean)), 2.5, 0.01);
    EXPECT_NEAR(Number(w.CellText(0, Window::kAcRms)), 2.5 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(Number(w.CellText(1, Window::kFrequency)), 10.0, 0.01);
    EXPECT_NEAR(Number(w.CellText(1, Window::kDuty)), 50.0, 0.5);
    EXPECT_EQ(w.CellText(2, Window::kFrequency), QStringLiteral("none"));
    EXPECT_EQ(w.CellText(2, Window::kDuty), QStringLiteral("none"));
    EXPECT_EQ(w.CellText(2, Window::kAcRms), QStringLiteral("0.0000"));
    EXPECT_NEAR(Number(w.CellText(3, Window::kFrequency)), 4.0, 0.004);
    EXPECT_EQ(w.CellText(0, Window::kUnit), QStringLiteral("V"));
    EXPECT_EQ(w.CellText(0, Window::kCount), QStringLiteral("0.0196 V"));
    // The table shows what the cells say.
    auto* table = w.findChild<QTableWidget*>(QStringLiteral("Figures"));
    EXPECT_EQ(table->item(0, Window::kFrequency)->text(), w.CellText(0, Window::kFrequency));

    // A channel in its own unit: C as a temperature, 0.5 °C a count from -20 °C.
    calibration::Channels channels;
    channels[2] = {0.5, -20.0, "°C"};
    host.SetChannels(channels);
    w.Refresh();
    EXPECT_EQ(w.CellText(2, Window::kMean), QStringLiteral("44.000"));
    EXPECT_EQ(w.CellText(2, Window::kUnit), QStringLiteral("°C"));
    EXPECT_EQ(w.CellText(2, Window::kCount), QStringLiteral("0.5 °C"));

    // 2 s back: a fifth of the reports, the same frequency.
    w.SetLastSeconds(2);
    EXPECT_LE(w.Shown().reports, 2001u);
    EXPECT_GT(w.Shown().reports, 1000u);
    EXPECT_NEAR(Number(w.CellText(0, Window::kFrequency)), 50.0, 0.05);
    w.SetLastSeconds(100'000);
    EXPECT_EQ(w.findChild<QSpinBox*>(QStringLiteral("LastSeconds"))->value(), 600);
    EXPECT_TRUE(w.SpanLabel().startsWith(QStringLiteral("The last 10 min, live")));
    EXPECT_TRUE(w.Choose(Window::Choice::Whole));
    EXPECT_EQ(w.Shown().reports, 72'000u);
    EXPECT_EQ(w.SpanLabel(), QStringLiteral("The whole history: 72,000 reports over 71.999 s"));
}

// One count's size to three significant digits, as a person reads it; its exact value in the
// cell's tooltip, as the CSV's count_size keeps it for scripts.
TEST_F(MeasurementsTest, OneCountsSizeReadsToThreeDigitsAndItsExactValueIsInTheTooltip) {
    FillHistory(1.0);
    Window& w = Open();
    const struct {
        double gain;
        const char* shown;
        const char* exact;
    } cases[] = {
        {5.0 / 255.0, "0.0196 V", "0.0196078431372549 V per count"},
        {-2.0, "2 V", "2 V per count"},
        {0.5, "0.5 V", "0.5 V per count"},
        {1.0 / 3.0, "0.333 V", "0.3333333333333333 V per count"},
        {1234.5678, "1235 V", "1234.5678 V per count"},
        {2e-6, "2e-06 V", "2e-06 V per count"},
        {3.3e7, "3.3e+07 V", "3.3e+07 V per count"},
    };
    auto* table = w.findChild<QTableWidget*>(QStringLiteral("Figures"));
    for (const auto& c : cases) {
        calibration::Channels channels;
        channels[4] = {c.gain, 1.0, "V"};
        host.SetChannels(channels);
        w.Refresh();
        EXPECT_EQ(w.CellText(4, Window::kCount), QString::fromUtf8(c.shown)) << c.gain;
        EXPECT_EQ(table->item(4, Window::kCount)->toolTip(), QString::fromUtf8(c.exact)) << c.gain;
    }
    // The CSV keeps the exact step.
    EXPECT_NE(w.CsvText().indexOf(QStringLiteral(",V,3.3e+07,")), -1) << w.CsvText().toStdString();
    // A huge gain's figures in six significant digits, not dozens of digits.
    calibration::Channels huge;
    huge[4] = {1e27, 0.0, "Pa"};
    host.SetChannels(huge);
    w.Refresh();
    EXPECT_EQ(w.CellText(4, Window::kMaximum), QStringLiteral("8e+28")) << "E's level is 80";
    EXPECT_EQ(w.CellText(4, Window::kMean), QStringLiteral("8e+28"));
    EXPECT_EQ(w.CellText(4, Window::kCount), QStringLiteral("1e+27 Pa"));
}

TEST_F(MeasurementsTest, TheCursorsSpanIsRefusedUntilBothLinesAreSetAndTheHeldViewUntilHeld) {
    // The reports half a millisecond off the hold's whole milliseconds, so that no line falls
    // on one.
    const std::int64_t hold = Now() / 1000 * 1000 + 1'000'000;
    FillHistory(12.0, hold - 500);
    Window& w = Open();
    auto* cursors = w.findChildren<QRadioButton*>()[1];
    ASSERT_EQ(cursors->text(), QStringLiteral("Between the cursors"));
    EXPECT_FALSE(cursors->isEnabled());
    EXPECT_FALSE(w.Choose(Window::Choice::Cursors));
    EXPECT_FALSE(w.Choose(Window::Choice::HeldView)) << "not held";
    EXPECT_EQ(w.Chosen(), Window::Choice::LastSeconds);
    QTest::mouseClick(cursors, Qt::LeftButton);
    EXPECT_EQ(w.Chosen(), Window::Choice::LastSeconds) << "a click on it changes nothing";

    host.ToggleHold();
    view().Hold(hold, QDateTime::currentDateTime(), 5'000'000);
    ASSERT_TRUE(w.Choose(Window::Choice::HeldView));
    EXPECT_TRUE(w.SpanLabel().startsWith(
        QStringLiteral("The held view, -5.000 s to 0.000 s from the hold: ")))
        << w.SpanLabel().toStdString();
    view().ShowSpan({hold - 2'000'000, 1'000'000});  // -3 s to -2 s, 2 ms a column
    view().FixCursorAt(101);                         // column 100: to -2.798 s
    w.Refresh();
    EXPECT_FALSE(cursors->isEnabled()) << "one line";
    EXPECT_FALSE(w.Choose(Window::Choice::Cursors));
    view().FixSecondCursorAt(351);  // column 350: to -2.298 s; 0.5 s, 25 periods of A
    w.Refresh();
    EXPECT_TRUE(cursors->isEnabled());
    ASSERT_TRUE(w.Choose(Window::Choice::Cursors));
    EXPECT_EQ(w.Shown().reports, 500u);
    EXPECT_EQ(w.SpanLabel(), QStringLiteral("Between the cursors, -2.798 s to -2.298 s from the "
                                            "hold: 500 reports over 0.499 s"));
    EXPECT_NEAR(Number(w.CellText(0, Window::kFrequency)), 50.0, 0.05);

    // Leaving hold takes the lines: the choice stays, said to be empty, with no figures.
    host.ToggleHold();
    w.Refresh();
    EXPECT_EQ(w.Chosen(), Window::Choice::Cursors);
    EXPECT_TRUE(w.SpanLabel().startsWith(QStringLiteral("Between the cursors: not both set")));
    EXPECT_EQ(w.CellText(0, Window::kFrequency), QStringLiteral("-"));
    EXPECT_EQ(w.Shown().reports, 0u);
    EXPECT_TRUE(w.Choose(Window::Choice::LastSeconds));
    EXPECT_FALSE(cursors->isEnabled());
}

TEST_F(MeasurementsTest, ASpanWithAnUnplugOrMissingReportsSaysSoBesideTheFigures) {
    const std::int64_t now = Now();
    FillHistory(3.0, now - 2'000'000);
    look.History().AddMark(history::MarkKind::Unplugged, now - 2'000'000);
    look.History().AddMark(history::MarkKind::Plugged, now - 1'500'000);
    look.History().AddMark(history::MarkKind::Dropped, now - 1'500'000, 12);
    FillHistory(1.0, now);
    Window& w = Open();
    EXPECT_EQ(w.FlagsText(), QStringLiteral("In this span: unplugged; 12 reports missing"));
    EXPECT_TRUE(w.findChild<QLabel*>(QStringLiteral("FlagsLabel"))->isVisible());
    w.SetLastSeconds(1);  // after them: nothing to say
    EXPECT_EQ(w.FlagsText(), QString());
    EXPECT_FALSE(w.findChild<QLabel*>(QStringLiteral("FlagsLabel"))->isVisible());
}

TEST_F(MeasurementsTest, CopyAsCsvGivesTheHeaderAndEightRowsAsMeasurePrintsThem) {
    FillHistory(5.0);
    Window& w = Open();
    QApplication::clipboard()->clear();
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("CopyCsv")), Qt::LeftButton);
    const QString text = QApplication::clipboard()->text();
    EXPECT_EQ(text, QString::fromStdString(measure::CsvText(w.Shown())));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], QString::fromStdString(measure::CsvHeader()));
    const qsizetype fields = lines[0].count(QLatin1Char(',')) + 1;
    for (int k = 0; k < 8; ++k) {
        const QString& row = lines[k + 1];
        EXPECT_TRUE(row.startsWith(QLatin1Char('A' + k) + QStringLiteral(","))) << k;
        EXPECT_EQ(row.count(QLatin1Char(',')) + 1, fields) << row.toStdString();
    }
    // A's frequency as the window shows it; C's "none" as the CSV writes it.
    EXPECT_NEAR(lines[1].section(QLatin1Char(','), 10, 10).toDouble(),
                Number(w.CellText(0, Window::kFrequency)), 1e-3);
    EXPECT_EQ(lines[3].section(QLatin1Char(','), 10, 10), QStringLiteral("none"));
}

// What a closed window costs: no timer, no observer of the reports, no spectrum thread, and no
// figure worked out however many reports come.
TEST_F(MeasurementsTest, ClosedItCostsNothing) {
    const std::size_t observers = host.Reports().Count();
    auto timers = [](QObject* root) {
        std::size_t n = QAbstractEventDispatcher::instance()->registeredTimers(root).size();
        for (QObject* child : root->findChildren<QObject*>()) {
            n += QAbstractEventDispatcher::instance()->registeredTimers(child).size();
        }
        return n;
    };
    const std::size_t formTimers = timers(&form);
    FillHistory(2.0);
    Window& w = Open();
    EXPECT_TRUE(w.Refreshing());
    EXPECT_GT(timers(&w), 0u);
    w.ShowSpectrumTab();
    EXPECT_TRUE(w.Spectrum().Running());
    // Open, it measures again on its own as reports come: the whole history, one more second.
    ASSERT_TRUE(w.Choose(Window::Choice::Whole));
    EXPECT_EQ(w.Shown().reports, 2000u);
    FillHistory(1.0);
    for (int i = 0; i < 40 && w.Shown().reports == 2000u; ++i) QTest::qWait(50);
    EXPECT_EQ(w.Shown().reports, 3000u) << "refreshed by its timer";
    const std::uint64_t before = w.Shown().reports;

    w.close();
    EXPECT_FALSE(w.Refreshing());
    // The tables' layout passes that were due at the close (0 ms, once) run first.
    QTest::qWait(20);
    EXPECT_EQ(timers(&w), 0u);
    EXPECT_EQ(timers(&form), formTimers) << "the window is the form's child: none left there";
    EXPECT_FALSE(w.Spectrum().Running()) << "the spectrum's thread ended";
    EXPECT_EQ(host.Reports().Count(), observers) << "nothing added to the reports' fan-out";
    FillHistory(1.0);
    QTest::qWait(3 * Window::kRefreshMs);
    EXPECT_EQ(w.Shown().reports, before) << "nothing measured while closed";

    measurements.Open();  // and again as it was
    EXPECT_TRUE(w.Refreshing());
    EXPECT_GT(w.Shown().reports, before);
}

TEST_F(MeasurementsTest, TheMainWindowsPixelsStayAsTheyWereWithTheWindowOpen) {
    FillHistory(3.0);
    for (int k = 1; k <= 8; ++k) form.ChannelLevel[k] = static_cast<std::uint8_t>(20 * k);
    for (int i = 0; i < 80; ++i) form.Timer1Timer();
    const QImage before = form.grab().toImage();
    Window& w = Open();
    w.ShowSpectrumTab();
    QTest::qWait(3 * Window::kRefreshMs);  // a few refreshes
    EXPECT_TRUE(w.isVisible());
    const QImage with = form.grab().toImage();
    EXPECT_EQ(with, before);
    if (with != before) {
        with.save(QStringLiteral(PELIDRON_TEST_OUTPUT "/measurements_main_with.png"));
        before.save(QStringLiteral(PELIDRON_TEST_OUTPUT "/measurements_main_before.png"));
    }
}

}  // namespace
}  // namespace measurements_test
