// SPDX-License-Identifier: GPL-3.0-or-later
// The held view in the window on the offscreen platform: the picture of a known history, the
// wheel, drag and keys, the notice, the cursors' read-out, and that leaving hold gives the
// window the pixels it would have had without any of it.
#include "tests/lib/contrast.h"
#include "tests/lookback/held_view_fixture.h"

namespace held_view_test {
namespace {

TEST_F(HeldViewTest, TheFrozenSweepStaysUntilScrolledThenTheBandsShowTheHistory) {
    FillHistory();
    Tick(60, 50);
    Hold();
    const QImage frozen = Grab();
    QTest::mouseMove(&form, QPoint(30, 100));  // a column the sweep drew: a line there
    EXPECT_NE(Grab(), frozen);
    QTest::mouseMove(&form, QPoint(300, 100));  // one it has not drawn yet: nothing
    EXPECT_EQ(Grab(), frozen) << "the traces stay as they froze";
    EXPECT_FALSE(view().Moved());

    Wheel(QPoint(300, 100), 120);  // one notch forward: a tenth of the band back
    ASSERT_TRUE(view().Moved());
    EXPECT_EQ(view().Span(), (ViewSpan{kHold - 500'000, kSweep}));
    EXPECT_EQ(host.Indicator()->FirstLine(), QStringLiteral("HOLD -0.50 s"));
    EXPECT_EQ(host.Indicator()->SecondLine(), QStringLiteral("5.00 s across"));

    QTest::keyClick(&form, Qt::Key_0, Qt::ControlModifier);
    EXPECT_FALSE(view().Moved());
    EXPECT_EQ(Grab(), frozen) << "Ctrl+0 brings back the frozen sweep";
    EXPECT_EQ(host.Indicator()->FirstLine(), QStringLiteral("HOLD"));
}

TEST_F(HeldViewTest, WheelDragAndCtrlWheelMoveAndZoomAboutTheMouse) {
    FillHistory();
    Hold();
    Wheel(QPoint(600, 400), -120);  // backward: later, but never past the moment of holding
    EXPECT_EQ(view().Span(), (ViewSpan{kHold, kSweep}));
    Wheel(QPoint(600, 400), 10 * 120);
    EXPECT_EQ(view().Span(), (ViewSpan{kHold - kSweep, kSweep}));

    // Column 99 (x 600 in the right bands) keeps its time through a zoom in.
    const std::int64_t before = lookback::ColumnStart(view().Span(), 99) + kSweep / 1000;
    Wheel(QPoint(600, 400), 120, Qt::ControlModifier);
    EXPECT_EQ(view().Span().spanMicros, 4'000'000);
    EXPECT_NEAR(lookback::ColumnStart(view().Span(), 99) + 4'000, before, 2);
    // Out to the whole history (from the oldest report, 20 s before the hold), in to one
    // report a column on average (the gap of a second makes that 1.05 ms).
    for (int i = 0; i < 30; ++i) Wheel(QPoint(600, 400), -120, Qt::ControlModifier);
    EXPECT_EQ(view().Span(), (ViewSpan{kHold, 20'000'000}));
    for (int i = 0; i < 30; ++i) Wheel(QPoint(600, 400), 120, Qt::ControlModifier);
    const std::int64_t perReport = (20'000'000 - 1000) / (20'000 - 1001 - 1);
    EXPECT_EQ(view().Span().spanMicros, perReport * 500);

    // Dragging 100 pixels right brings a fifth of the band's time in from the left.
    const ViewSpan dragged = view().Span();
    QTest::mousePress(&form, Qt::LeftButton, Qt::NoModifier, QPoint(300, 400));
    QTest::mouseMove(&form, QPoint(350, 400));
    QTest::mouseMove(&form, QPoint(400, 400));
    QTest::mouseRelease(&form, Qt::LeftButton, Qt::NoModifier, QPoint(400, 400));
    EXPECT_EQ(view().Span().rightMicros, dragged.rightMicros - 100 * dragged.spanMicros / 500);
    EXPECT_EQ(view().ReadOut().size(), 9) << "a drag fixes no cursor";
}

TEST_F(HeldViewTest, AKnownHistoryIsDrawnWithTheSweepsHeightsEnvelopesAndGaps) {
    FillHistory();
    Hold();
    // -14 s to -6 s: A's square wave, C's spike, the gap from -8 s to -7 s.
    view().ShowSpan({kHold - 6'000'000, 8'000'000});
    const QImage picture = view().Picture().Image();
    picture.save(QStringLiteral(PELIDRON_PICTURES "/held_view.png"));
    const QImage window = Grab();
    window.save(QStringLiteral(PELIDRON_PICTURES "/held_view_window.png"));

    // 16 ms a column: A's square wave of 200 ms shows its two levels, joined by vertical
    // lines at each change.
    const int level40 = TraceY(1, 40);
    const int level200 = TraceY(1, 200);
    int both = 0;
    for (int c = 0; c < 500; ++c) {
        const std::vector<int> rows = RedRows(picture, 1, lookback::ColumnX(1, c));
        if (c >= 375 && c <= 437) {  // the gap, -8 s to -7 s, and its edges
            continue;
        }
        ASSERT_FALSE(rows.empty()) << c;
        EXPECT_GE(rows.front(), level200 - 1) << c;
        EXPECT_LE(rows.back(), level40 + 1) << c;
        if (rows.front() <= level200 && rows.back() >= level40) ++both;
    }
    EXPECT_GE(both, 70) << "about one column in six holds a change";
    // C's one report at 255 among 128s: the envelope of its column reaches 255's height.
    const int spike = lookback::ColumnOf(view().Span(), kHold - 12'345'000);
    EXPECT_EQ(RedRows(picture, 3, lookback::ColumnX(3, spike)).front(), TraceY(3, 255) - 1);
    EXPECT_EQ(RedRows(picture, 3, lookback::ColumnX(3, spike + 3)).front(), TraceY(3, 128) - 1);
    // The gap: shaded in every band, no trace across it, the shade a graphic WCAG can tell
    // from the window (3:1).
    const int gap = lookback::ColumnOf(view().Span(), kHold - 7'500'000);
    for (int k = 1; k <= 8; ++k) {
        EXPECT_TRUE(RedRows(picture, k, lookback::ColumnX(k, gap)).empty()) << k;
        const QColor shade =
            picture.pixelColor(lookback::ColumnX(k, gap), TraceBaseline[k - 1] - 60);
        EXPECT_GE(contrast::Ratio(shade, MainForm::BackColor), 3.0) << shade.name().toStdString();
    }
    // The window shows the picture under its own lines, labels and level bars.
    EXPECT_EQ(window.pixelColor(lookback::ColumnX(3, spike + 3), TraceY(3, 128)), kTrace);
    EXPECT_EQ(window.pixelColor(300, 32), QColor(255, 0, 0));
}

TEST_F(HeldViewTest, CursorsReadLevelsVoltsAndDifferences) {
    FillHistory();
    Hold();
    view().ShowSpan({kHold - 10'000'000, 1'000'000});  // -11 s to -10 s, 2 ms a column
    // Column 99 ends at -10.800001 s: the report of -10.801 s (number 9199) is the latest at or
    // before it.
    view().FixCursorAt(100);
    view().HoverAt(QPoint(600, 400));  // column 99 of the right bands: the same time
    QStringList lines = view().ReadOut();
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], QStringLiteral("-10.800 s  07:00:51.545"));  // the hold at 07:01:02.345
    EXPECT_EQ(lines[1], QStringLiteral("Δt 0.000 s from -10.800 s"));
    EXPECT_EQ(lines[2], QStringLiteral("A 200  3.922 V  Δ +0 +0.000 V"));

    view().HoverAt(QPoint(401, 400));  // column 400: the report of -10.199 s, number 9801
    lines = view().ReadOut();
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], QStringLiteral("-10.198 s  07:00:52.147"));
    EXPECT_EQ(lines[1], QStringLiteral("Δt 0.602 s from -10.800 s"));
    // A's square wave went down at -10.2 s; B's ramp went from 9199 % 256 to 9801 % 256.
    EXPECT_EQ(lines[2], QStringLiteral("A  40  0.784 V  Δ -160 -3.137 V"));
    EXPECT_EQ(lines[3], QStringLiteral("B  73  1.431 V  Δ -166 -3.255 V"));
    EXPECT_EQ(lines[9], QStringLiteral("H  80  1.569 V  Δ +0 +0.000 V"));

    const QImage shown = view().Picture().Image();
    shown.save(QStringLiteral(PELIDRON_PICTURES "/held_view_cursors.png"));
    EXPECT_EQ(shown.pixelColor(401, 400), QColor(0, 0, 160)) << "the line under the mouse";
    EXPECT_EQ(shown.pixelColor(100, 400), QColor(0, 130, 0)) << "the fixed line";

    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(view().ReadOut().isEmpty());
    EXPECT_NE(view().Picture().Image().pixelColor(100, 400), QColor(0, 130, 0));
}

TEST_F(HeldViewTest, OnTheFrozenSweepACursorReadsTheReportEachColumnDrew) {
    // Each tick draws the report read just before it: levels 0, 3, 6, ... on A, B its double.
    library.handle = 1;
    for (int i = 0; i < 60; ++i) {
        const auto a = static_cast<std::uint8_t>(3 * i);
        const auto b = static_cast<std::uint8_t>(6 * i);
        library.reads.push_back(std::array<std::uint8_t, 9>{0, a, b, 7, 7, 7, 7, 7, 7});
        form.OnRead(1);
        form.Timer1Timer();
        look.SweepTicked();
    }
    host.ToggleHold();  // the moment of holding as the program takes it
    const QImage frozen = Grab();
    view().HoverAt(QPoint(41, 400));  // sample 41 of the sweep: the 41st report
    QStringList lines = view().ReadOut();
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[1], QStringLiteral("A 120  2.353 V"));
    EXPECT_EQ(lines[2], QStringLiteral("B 240  4.706 V"));
    EXPECT_EQ(lines[3], QStringLiteral("C   7  0.137 V"));
    view().FixCursorAt(511);  // sample 11 of the right bands: the 11th report
    view().HoverAt(QPoint(560, 400));
    lines = view().ReadOut();
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[2], QStringLiteral("A 177  3.471 V  Δ +147 +2.882 V"));
    EXPECT_EQ(lines[3], QStringLiteral("B  98  1.922 V  Δ +38 +0.745 V"));  // 354 % 256
    const QImage shown = Grab();
    EXPECT_EQ(shown.pixelColor(560, 400), QColor(0, 0, 160));
    EXPECT_EQ(shown.pixelColor(511, 400), QColor(0, 130, 0));
    EXPECT_EQ(shown.pixelColor(11, 400), QColor(0, 130, 0)) << "across all eight bands";

    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_EQ(Grab(), frozen) << "without lines, the frozen sweep as it was";
}

// A Shift+click fixes a second line, which stays when the mouse leaves: the stretch between the
// two is what the "Measurements" window can measure. It moves with the history, as the first.

TEST_F(HeldViewTest, AShiftClickFixesASecondLineAndTheTwoMarkAStretch) {
    FillHistory();
    Hold();
    view().ShowSpan({kHold - 10'000'000, 1'000'000});  // -11 s to -10 s, 2 ms a column
    EXPECT_EQ(view().Cursors(), std::nullopt);
    QTest::mouseClick(&form, Qt::LeftButton, Qt::NoModifier, QPoint(600, 400));  // column 99
    EXPECT_EQ(view().Cursors(), std::nullopt) << "one line marks no stretch";
    QTest::mouseClick(&form, Qt::LeftButton, Qt::ShiftModifier, QPoint(201, 400));  // column 200
    QTest::mouseMove(&form, QPoint(300, 5));  // off the bands: the line under the mouse goes
    const auto cursors = view().Cursors();
    ASSERT_TRUE(cursors.has_value());
    // Each line stands for its column's last microsecond; the earlier first.
    EXPECT_EQ(cursors->fromMicros, kHold - 11'000'000 + 100 * 2000 - 1);
    EXPECT_EQ(cursors->toMicros, kHold - 11'000'000 + 201 * 2000 - 1);
    EXPECT_EQ(view().ReadOut(), QStringList()) << "the read-out follows the mouse alone";
    const QImage shown = view().Picture().Image();
    EXPECT_EQ(shown.pixelColor(600, 400), QColor(0, 130, 0)) << "the first line";
    EXPECT_EQ(shown.pixelColor(201, 400), QColor(150, 0, 150)) << "the second line";
    EXPECT_EQ(shown.pixelColor(701, 100), QColor(150, 0, 150)) << "across all eight bands";

    view().ScrollBy(100);  // a fifth of the band later: the lines keep their times
    EXPECT_EQ(view().Cursors(), cursors);
    EXPECT_EQ(view().Picture().Image().pixelColor(101, 400), QColor(150, 0, 150));

    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_EQ(view().Cursors(), std::nullopt);
    EXPECT_NE(view().Picture().Image().pixelColor(101, 400), QColor(150, 0, 150));
    view().FixCursorAt(100);
    view().FixSecondCursorAt(300);
    ASSERT_TRUE(view().Cursors().has_value());
    host.ToggleHold();
    EXPECT_EQ(view().Cursors(), std::nullopt) << "no stretch once the window runs on";
}

// The frozen sweep of a replay spans the file's rows, from the first sample that drew one to
// the hold. A sample that ticked before the replay's first row came drew nothing of the file:
// stamped by the clock, 5 ms before the row, it made the span 5 ms longer than the file.

TEST_F(HeldViewTest, AReplaysFrozenSweepSpansTheFileFromItsFirstRow) {
    host.SetReplayed(recording::ReplayedFile{"run.csv", ""});
    Tick(0, 2);  // the sweep begins before the replay's first row
    const auto first = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    for (int i = 0; i < 100; ++i) {
        std::array<std::uint8_t, hid::kReadBufferSize> report{0, static_cast<std::uint8_t>(i)};
        hid::ReportInfo info;
        info.arrival = first + std::chrono::milliseconds(10 * i);
        info.sourceMicros = 500'000 + 10'000 * i;
        look.Feed().OnReport(report, info);
        Tick(static_cast<std::uint8_t>(i), 1);
    }
    host.ToggleHold();
    EXPECT_FALSE(view().Moved());
    EXPECT_EQ(view().Span().spanMicros, 990'000) << "the file's 0.5 s to 1.49 s";
    host.ToggleHold();
}

TEST_F(HeldViewTest, CursorsReadEachChannelInItsCalibratedUnit) {
    FillHistory();
    calibration::Channels channels;
    channels[1] = {1.0, -50.0, "°C"};    // B: a temperature sensor, 1 °C a count
    channels[7] = {-0.001, 2.0, "bar"};  // H: falling, 1 mbar a count
    host.SetChannels(channels);
    Hold();
    view().ShowSpan({kHold - 10'000'000, 1'000'000});
    view().FixCursorAt(100);
    view().HoverAt(QPoint(401, 400));  // as above: B 73 from 239, H 80 from 80
    const QStringList lines = view().ReadOut();
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[2], QStringLiteral("A  40  0.784 V  Δ -160 -3.137 V"));
    EXPECT_EQ(lines[3], QStringLiteral("B  73   23.0 °C  Δ -166 -166.0 °C"));
    EXPECT_EQ(lines[9], QStringLiteral("H  80 1.9200 bar  Δ +0 +0.0000 bar"));
}

TEST(HeldViewHistoryTest, AFixedLineWhoseReportTheHistoryDroppedWhileHeldReadsNothing) {
    // A history of 100 reports, which goes on taking reports while held.
    hid::testing::FakeHidLibrary library;
    hid::testing::BoundLibrary bound{library};
    MainForm form{library};
    form.findChild<SampleClock*>(QStringLiteral("Timer1"))->stop();
    window::WindowHost host{form};
    window::RecordingActions recording{host};
    window::Lookback look{host, 100};
    library.handle = 1;
    auto read = [&](std::uint8_t a) {
        library.reads.push_back(std::array<std::uint8_t, 9>{0, a, 7, 7, 7, 7, 7, 7, 7});
        form.OnRead(1);
    };
    for (int i = 0; i < 60; ++i) {
        read(static_cast<std::uint8_t>(3 * i));
        form.Timer1Timer();
        look.SweepTicked();
    }
    host.ToggleHold();
    lookback::HeldView& view = look.View();
    view.FixCursorAt(11);           // sample 11: report 10, A at 30
    view.HoverAt(QPoint(41, 400));  // sample 41: report 40, A at 120
    ASSERT_EQ(view.ReadOut().size(), 10);
    EXPECT_EQ(view.ReadOut()[2], QStringLiteral("A 120  2.353 V  Δ +90 +1.765 V"));
    for (int i = 0; i < 51; ++i) read(250);  // report 10's place now holds report 110
    view.HoverAt(QPoint(42, 400));           // report 41, still held
    ASSERT_EQ(view.ReadOut().size(), 10);
    EXPECT_EQ(view.ReadOut()[2], QStringLiteral("A 123  2.412 V")) << "no change from report 110";
}

TEST(HeldViewHistoryTest, WithNoHistoryAHoldSaysSoAndOffersNoViewToSave) {
    // --history 0.
    hid::testing::FakeHidLibrary library;
    hid::testing::BoundLibrary bound{library};
    MainForm form{library};
    form.findChild<SampleClock*>(QStringLiteral("Timer1"))->stop();
    window::WindowHost host{form};
    window::RecordingActions recording{host};
    window::Lookback look{host, 0};
    int asked = 0;
    host.AskSaveFile = [&](const QString&, const QString&, const QString&) {
        ++asked;
        return QString();
    };
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    for (int i = 0; i < 60; ++i) form.Timer1Timer();
    host.ToggleHold();
    const QImage frozen = form.grab().toImage();
    QWheelEvent wheel(QPointF(300, 100), form.mapToGlobal(QPointF(300, 100)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&form, &wheel);
    EXPECT_FALSE(look.View().Moved());
    EXPECT_EQ(host.Indicator()->FirstLine(), QStringLiteral("HOLD"));
    EXPECT_EQ(host.Indicator()->SecondLine(), QStringLiteral("no history kept"));
    EXPECT_EQ(form.grab().toImage(), frozen) << "the frozen sweep stays";
    QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(asked, 0) << "Ctrl+Shift+S asked for a file";
    host.Menu().popup(QPoint(0, 0));
    for (const QAction* action : host.Menu().actions()) {
        EXPECT_FALSE(action->isVisible() && action->text().startsWith("Save &view"))
            << "the menu offers " << action->text().toStdString();
    }
    host.Menu().hide();
}

TEST_F(HeldViewTest, LeavingHoldGivesTheWindowItsLivePixels) {
    FillHistory();
    Tick(90, 120);
    Hold();
    Tick(200, 30);                             // what the clock does while held: nothing shows
    QTest::mouseMove(&form, QPoint(60, 400));  // a line on the frozen sweep
    Wheel(QPoint(300, 100), 3 * 120);
    Wheel(QPoint(300, 100), 120, Qt::ControlModifier);
    QTest::mouseClick(&form, Qt::LeftButton, Qt::NoModifier, QPoint(200, 400));
    QTest::mouseMove(&form, QPoint(250, 400));
    ASSERT_EQ(view().ReadOut().size(), 10);
    host.ToggleHold();
    EXPECT_FALSE(host.Indicator()->isVisible());
    Tick(30, 40);
    const QImage after = Grab();

    // The same ticks in a window whose hold was only a hold.
    form.hide();
    hid::testing::FakeHidLibrary otherLibrary;
    MainForm plain(otherLibrary);
    StopClock(plain);
    window::WindowHost plainHost(plain);
    window::RecordingActions plainRecording(plainHost);
    plain.show();
    plain.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&plain));
    for (int k = 1; k <= 8; ++k) plain.ChannelLevel[k] = 90;
    for (int i = 0; i < 120; ++i) plain.Timer1Timer();
    plainHost.ToggleHold();
    for (int i = 0; i < 30; ++i) plain.Timer1Timer();
    plainHost.ToggleHold();
    for (int k = 1; k <= 8; ++k) plain.ChannelLevel[k] = 30;
    for (int i = 0; i < 40; ++i) plain.Timer1Timer();
    const QImage live = plain.grab().toImage();
    EXPECT_EQ(after, live);
    if (after != live) {
        after.save(QStringLiteral(PELIDRON_PICTURES "/leaving_hold_after.png"));
        live.save(QStringLiteral(PELIDRON_PICTURES "/leaving_hold_live.png"));
    }
}

// The README's picture: a recording of the virtual board read into the history, zoomed in on
// 1.2 s of it with two cursors; the read-out gives the rows of the file at the lines.

TEST_F(HeldViewTest, ARecordingReadIntoTheHistoryReadsBackItsRowsAtTheCursors) {
    std::ifstream file(PELIDRON_SOURCE_DIR "/docs/recording-example.csv");
    ASSERT_TRUE(file) << "docs/recording-example.csv";
    std::vector<std::pair<std::int64_t, std::string>> rows;  // time from the hold, the levels
    std::string line;
    constexpr std::int64_t kStart = kHold - 6'500'000;  // the recording's 0 s
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("time_s", 0) == 0) continue;
        const std::size_t comma = line.find(',');
        const auto micros =
            static_cast<std::int64_t>(std::llround(std::stod(line.substr(0, comma)) * 1e6));
        Levels levels;
        std::istringstream fields(line.substr(comma + 1));
        for (auto& level : levels) {
            int value = 0;
            fields >> value;
            fields.ignore(1);
            level = static_cast<std::uint8_t>(value);
        }
        look.History().AddReport(kStart + micros, levels);
        rows.emplace_back(kStart + micros, line.substr(comma + 1));
    }
    ASSERT_GT(rows.size(), 1000u);
    Hold();
    view().ShowSpan({kStart + 3'200'000, 1'200'000});  // 2.0 s to 3.2 s of the recording
    view().FixCursorAt(141);
    view().HoverAt(QPoint(763, 420));
    form.repaint();
    const QImage window = Grab();
    window.save(QStringLiteral(PELIDRON_PICTURES "/held_view_recording.png"));

    const QStringList lines = view().ReadOut();
    ASSERT_EQ(lines.size(), 10);
    // Each channel's level at the line under the mouse is the file's last row at or before it.
    const std::int64_t at = lookback::ColumnStart(view().Span(), 263) - 1;
    auto row = std::upper_bound(rows.begin(), rows.end(), at,
                                [](std::int64_t t, const auto& r) { return t < r.first; });
    ASSERT_NE(row, rows.begin());
    --row;
    QStringList levels;
    for (int k = 0; k < 8; ++k) levels << lines[2 + k].mid(2, 3).trimmed();
    EXPECT_EQ(levels.join(QLatin1Char(',')).toStdString(), row->second);
}

TEST_F(HeldViewTest, EachBandsTracesStayInTheirBand) {
    // E noise between 0 and 255 at every report, F at level 0 on its baseline: nothing of E
    // may reach F's band (x 500 on; E's last columns, 498 and 499, lie right of the divider at
    // 495-497), nor the header strip above.
    history::ReportHistory& history = look.History();
    for (std::int64_t i = 0; i < 20'000; ++i) {
        Levels levels{};
        levels[4] = i % 2 ? 255 : 0;
        history.AddReport(kHold - 20'000'000 + i * 1000, levels);
    }
    // E's red in F's band: the rows between the band's red lines (y 344 and 472), x 500 to 510.
    const int fBase = TraceBaseline[5];
    auto intoF = [&](const QImage& image) {
        std::vector<int> columns;
        for (int x = 500; x <= 510; ++x) {
            for (int y = 346; y < fBase - 2; ++y) {
                if (image.pixelColor(x, y) == kTrace) {
                    columns.push_back(x);
                    break;
                }
            }
        }
        return columns;
    };
    Hold();
    // The view's right edge at the hold and 2 s before it (a line toward the report after the
    // view), across 0.5 s, 5 s and the whole history.
    for (const std::int64_t span : {kSweep, std::int64_t{500'000}, std::int64_t{20'000'000}}) {
        for (const std::int64_t back : {std::int64_t{0}, std::int64_t{2'000'000}}) {
            view().ShowSpan({kHold - back, span});
            const QImage window = Grab();
            EXPECT_EQ(intoF(window), std::vector<int>{})
                << span << " us across, " << back << " back";
            // Nor above E's band, over the header strip of E and F (y 313 to 343).
            for (int x = 0; x < 494; ++x) {
                for (int y = 314; y < 342; ++y) {
                    if (window.pixelColor(x, y) == kTrace) {
                        ADD_FAILURE() << "red at " << x << "," << y << ", " << span << " us across";
                        x = 494;
                        break;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace held_view_test
