// SPDX-License-Identifier: GPL-3.0-or-later
// The "Measurements" window's spectrum: worked out off the GUI thread and shown when its queued
// result comes, with the rate from the reports' times, an uneven span flagged, the peaks of the
// virtual board's sine and square wave where they belong; and the manual's picture of the window
// beside a held view with its two lines.
#include <QPainter>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>

#include "recording/recording_reader.h"
#include "tests/window/measurements_fixture.h"
#include "window/periodogram_pane.h"
#include "window/periodogram_plot.h"

namespace measurements_test {
namespace {

using window::SpectrumPane;

// The peak's frequency in a cell such as "50.049 Hz  -9.0 dBV".
double PeakHertz(const QString& cell) {
    return cell.section(QLatin1Char(' '), 0, 0).toDouble();
}

TEST_F(MeasurementsTest, TheSpectrumComesOffTheGuiThreadWithTheSineAndTheSquaresPeaks) {
    FillHistory(12.0);
    Window& w = Open();
    ASSERT_TRUE(w.Choose(Window::Choice::Whole));
    SpectrumPane& pane = w.Spectrum();
    measure::SpectrumOptions options;
    options.points = 4096;
    options.channels = 0b11;  // A's 50 Hz sine and B's 10 Hz square wave
    pane.SetOptions(options);
    EXPECT_FALSE(pane.Running()) << "no thread until a spectrum is asked for";
    QSignalSpy shown(&pane, &SpectrumPane::Displayed);
    w.ShowSpectrumTab();  // asks at once
    EXPECT_TRUE(pane.Running());
    EXPECT_EQ(pane.Shown(), nullptr) << "the result comes as a queued signal, never at once";
    ASSERT_TRUE(shown.wait(20'000));
    ASSERT_NE(pane.Shown(), nullptr);
    const measure::Spectrum& s = *pane.Shown();
    ASSERT_TRUE(s.Ok()) << s.problem;
    EXPECT_EQ(s.options, options);
    EXPECT_NEAR(s.grid.rateHz, 1000.0, 0.01);
    EXPECT_TRUE(pane.RateText().startsWith(
        QStringLiteral("Sampling rate 1000.0 Hz from the reports' times; 4096 points")))
        << pane.RateText().toStdString();
    EXPECT_EQ(pane.UnevenText(), QString());

    // The sine's peak within a bin of 50 Hz; the square wave's five highest at its odd
    // harmonics, 10, 30, 50, 70 and 90 Hz, highest first.
    const double bin = s.binHertz;
    EXPECT_NEAR(PeakHertz(pane.PeakText(0, 0)), 50.0, bin);
    for (int rank = 0; rank < 5; ++rank) {
        EXPECT_NEAR(PeakHertz(pane.PeakText(1, rank)), 10.0 * (2 * rank + 1), bin) << rank;
    }
    EXPECT_TRUE(pane.PeakText(0, 0).endsWith(QStringLiteral(" dBV")));
    auto* peaks = pane.findChild<QTableWidget*>(QStringLiteral("SpectrumPeaks"));
    ASSERT_EQ(peaks->rowCount(), 2) << "a row for each channel shown";
    EXPECT_EQ(peaks->verticalHeaderItem(1)->text(), QStringLiteral("KANAL B"));
    EXPECT_EQ(peaks->item(1, 2)->text(), pane.PeakText(1, 2));
    // The ideal 8-bit floor of each bin lies on the plot.
    EXPECT_LT(pane.Plot().Bottom(), s.channels[0].floorPerBin);
    EXPECT_GE(pane.Plot().Top(), s.channels[0].fullScale);
    // Its legend says how far under full scale: 49.9 dB over the band, and in a bin of 4096
    // with Hann's noise bandwidth of 1.5 bins 10 log10(4096 / 3) = 31.4 dB more.
    EXPECT_EQ(pane.Plot().Legend(),
              QStringLiteral("ideal 8-bit converter's noise in a bin: 81.2 dB under full scale "
                             "(49.9 dB over the band)"));
    w.resize(980, 700);
    w.repaint();
    EXPECT_TRUE(w.grab().toImage().save(
        QStringLiteral(PELIDRON_TEST_OUTPUT "/measurements-periodogram.png")));  // the manual's

    // An option changed asks again; the same span and options ask nothing.
    shown.clear();
    options.scale = measure::SpectrumScale::Linear;
    pane.SetOptions(options);
    ASSERT_TRUE(shown.wait(20'000));
    EXPECT_EQ(pane.Shown()->options.scale, measure::SpectrumScale::Linear);
    EXPECT_TRUE(pane.PeakText(0, 0).endsWith(QStringLiteral(" V")))
        << pane.PeakText(0, 0).toStdString();
    shown.clear();
    w.Refresh();
    EXPECT_FALSE(shown.wait(3 * Window::kRefreshMs)) << "nothing asked again";
}

TEST_F(MeasurementsTest, ASpectrumOverAnUnplugIsFlaggedUneven) {
    const std::int64_t now = Now();
    FillHistory(5.0, now - 3'000'000);
    look.History().AddMark(history::MarkKind::Unplugged, now - 3'000'000);
    look.History().AddMark(history::MarkKind::Plugged, now - 2'000'000);
    FillHistory(2.0, now);
    Window& w = Open();
    ASSERT_TRUE(w.Choose(Window::Choice::Whole));
    QSignalSpy shown(&w.Spectrum(), &SpectrumPane::Displayed);
    w.ShowSpectrumTab();
    ASSERT_TRUE(shown.wait(20'000));
    EXPECT_TRUE(w.Spectrum().UnevenText().startsWith(
        QStringLiteral("The span's reports are not evenly spaced (uneven: 2 marks")))
        << w.Spectrum().UnevenText().toStdString();

    // Fewer reports than N: why, and no peaks.
    w.SetLastSeconds(1);
    ASSERT_TRUE(w.Choose(Window::Choice::LastSeconds));
    measure::SpectrumOptions options;
    options.points = 65536;
    shown.clear();
    w.Spectrum().SetOptions(options);
    ASSERT_TRUE(shown.wait(20'000));
    EXPECT_TRUE(w.Spectrum().RateText().startsWith(QStringLiteral("No spectrum: the span holds")))
        << w.Spectrum().RateText().toStdString();
    EXPECT_EQ(w.Spectrum().PeakText(0, 0), QString());
}

// The manual's first picture: the example recording read into the history, held and zoomed in
// on 2.5 s of it with two lines, and the "Measurements" window measuring between them.
TEST_F(MeasurementsTest, ThePictureOfTheWindowBesideAHeldViewWithItsLines) {
    recording::RecordingFile file =
        recording::RecordingFile::Open(PELIDRON_SOURCE_DIR "/docs/recording-example.csv");
    ASSERT_TRUE(file.Ok()) << file.Error();
    const std::int64_t hold = Now() / 1000 * 1000;
    const std::int64_t start = hold - 6'500'000;  // the recording's 0 s
    recording::RecordingReader reader(file);
    recording::Line line;
    std::size_t rows = 0;
    while (reader.Next(line)) {
        using Kind = recording::Line::Kind;
        if (line.kind == Kind::Row) {
            look.History().AddReport(start + line.micros, line.levels);
            ++rows;
        } else if (line.kind == Kind::Missing) {
            look.History().AddMark(history::MarkKind::Dropped, start + line.micros, line.count);
        } else if (line.kind == Kind::Unplugged || line.kind == Kind::Plugged) {
            look.History().AddMark(line.kind == Kind::Plugged ? history::MarkKind::Plugged
                                                              : history::MarkKind::Unplugged,
                                   start + line.micros);
        }
    }
    ASSERT_GT(rows, 1000u);
    host.ToggleHold();
    view().Hold(hold, QDateTime(QDate(2026, 12, 22), QTime(6, 52, 22, 535), Qt::UTC), 5'000'000);
    view().ShowSpan({start + 4'500'000, 2'500'000});  // 2.0 s to 4.5 s of the recording
    view().FixCursorAt(61);
    view().FixSecondCursorAt(461);
    view().HoverAt(QPoint(763, 420));
    form.repaint();

    Window& w = Open();
    ASSERT_TRUE(w.Choose(Window::Choice::Cursors));
    EXPECT_GT(w.Shown().reports, 100u);
    w.resize(980, form.height());
    w.repaint();
    const QImage main = form.grab().toImage();
    const QImage side = w.grab().toImage();
    QImage both(main.width() + 12 + side.width(), std::max(main.height(), side.height()),
                QImage::Format_RGB32);
    both.fill(QColor(90, 90, 100));
    QPainter painter(&both);
    painter.drawImage(0, 0, main);
    painter.drawImage(main.width() + 12, 0, side);
    painter.end();
    EXPECT_TRUE(both.save(QStringLiteral(PELIDRON_TEST_OUTPUT "/measurements-window.png")));
}

}  // namespace
}  // namespace measurements_test
