// SPDX-License-Identifier: GPL-3.0-or-later
// "Look at a recording…" in the window on the offscreen platform: a small recording opened in
// the held view, its one-report spikes drawn at every zoom, its gaps shaded, the notice's text,
// a file that grows followed and one cut short or replaced said.
#include "window/recording_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "display/MainForm.h"
#include "display/sample_clock.h"
#include "lookback/held_view.h"
#include "recording/csv_format.h"
#include "recording/recorder.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "tests/recording/recording_files.h"
#include "window/export_actions.h"
#include "window/lookback.h"
#include "window/trigger_actions.h"
#include "window/window_host.h"

namespace {

using Kind = recording::Entry::Kind;
using lookback::ViewSpan;

constexpr QColor kTrace = MainForm::TraceColor;
constexpr QColor kGap{110, 118, 150};
// The one-report spikes on channel C (255 over 128), in the file's µs.
constexpr std::int64_t kSpikes[] = {1'234'000, 9'876'000, 15'001'000, 19'999'000};

// 20 s at 1000 rows a second from 0 s; the board unplugged from 8 s to 9 s, 40 reports
// missing at 14 s, a possible loss at 17 s (no rows for 500 ms).
std::string Body(std::int64_t from, std::int64_t to) {
    std::string out;
    for (std::int64_t t = from; t < to; t += 1000) {
        recording::Entry e;
        if (t == 8'000'000) {
            e.kind = Kind::Unplugged;
            e.micros = t;
            recording::AppendEntry(out, e);
            e.kind = Kind::Plugged;
            e.micros = t + 1'000'000;
            recording::AppendEntry(out, e);
            t += 1'000'000;
        } else if (t == 14'000'000) {
            e.kind = Kind::Dropped;
            e.micros = t;
            e.count = 40;
            recording::AppendEntry(out, e);
        } else if (t == 17'000'000) {
            t += 500'000;
            e.kind = Kind::Silence;
            e.micros = t;
            e.count = 500'000;
            e.interval = 1000;
            recording::AppendEntry(out, e);
        }
        recording::Entry row;
        row.micros = t;
        for (int k = 0; k < 8; ++k) row.levels[k] = static_cast<std::uint8_t>(10 * (k + 1));
        row.levels[2] = 128;
        for (const std::int64_t spike : kSpikes) {
            if (t == spike) row.levels[2] = 255;
        }
        recording::AppendEntry(out, row);
    }
    return out;
}

class RecordingViewTest : public testing::Test {
  protected:
    RecordingViewTest() {
        form.findChild<SampleClock*>(QStringLiteral("Timer1"))->stop();
        form.findChild<QTimer*>(QStringLiteral("Timer2"))->stop();
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        const QDateTime started(QDate(2026, 12, 22), QTime(7, 1, 2), Qt::UTC);
        head = recording::FormatHeader(recording::HeaderStartedAt(started));
        Write(path, head + Body(0, 20'000'000));
        // Just written, it would be followed and its newest 64 lines wait: not unless a test
        // says so.
        viewer.follow = false;
    }
    static void Write(const std::string& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    QImage Grab() { return form.grab().toImage(); }
    bool RedAt(const QImage& image, int x, int y) {
        // The pen is two pixels wide: the row or the one beside it.
        return image.pixelColor(x, y) == kTrace || image.pixelColor(x, y + 1) == kTrace ||
               image.pixelColor(x, y - 1) == kTrace;
    }
    lookback::HeldView& view() { return look.View(); }
    // Opened and scanned whole, unless followed (`follow`).
    QString Open(const std::string& file) {
        const QString error = viewer.Open(file);
        if (error.isEmpty() && !viewer.follow.value_or(false)) viewer.WaitForScan();
        return error;
    }
    // Lets the scan's posts in until `done` or 5 s.
    bool Until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }

    hid::testing::FakeHidLibrary library;
    hid::testing::BoundLibrary bound{library};
    MainForm form{library};
    window::WindowHost host{form};
    window::Lookback look{host};
    window::RecordingView viewer{host, look};
    recording::testing::ScratchFolder folder;
    std::string path = folder.File("night.csv");
    std::string head;
};

TEST_F(RecordingViewTest, OpensWholeAndSaysWhichFileAndWhere) {
    ASSERT_EQ(Open(path), QString());
    EXPECT_TRUE(form.Held());
    EXPECT_TRUE(view().Moved());
    // The whole file, its last report left of the left bands' last column (x 500, the right
    // bands' first pixel): a column of 40 ms past it.
    EXPECT_EQ(view().Span().LeftMicros(), 0);
    EXPECT_EQ(lookback::ColumnOf(view().Span(), 19'999'000), 498);
    EXPECT_EQ(view().Place(),
              QStringLiteral("night.csv: 0:00:00.000 to 0:00:20.039 (07:01:02 to 07:01:22), "
                             "20.039 s across"));
    view().ShowSpan({4'000'000, 2'000'000});
    EXPECT_EQ(view().Place(),
              QStringLiteral("night.csv: 0:00:02.000 to 0:00:04.000 (07:01:04 to 07:01:06), "
                             "2.000 s across"));
    // The read-out's time is the file's, and its time of day the recording's.
    view().HoverAt(QPoint(lookback::ColumnX(1, 250), 100));
    const QStringList lines = view().ReadOut();
    ASSERT_FALSE(lines.isEmpty());
    // Column 250 stands for its last microsecond, 2 s + 251 x 4 ms - 1 µs.
    EXPECT_EQ(lines[0], QStringLiteral("0:00:03.003  07:01:05.003"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("C 128"))) << lines[3].toStdString();

    // Leaving hold goes back to the board's history.
    host.ToggleHold();
    EXPECT_FALSE(viewer.Viewing());
    EXPECT_EQ(&view().Source(), &look.History());

    EXPECT_FALSE(viewer.Open(folder.File("none.csv")).isEmpty());
    EXPECT_FALSE(form.Held());
}

TEST_F(RecordingViewTest, EveryOneReportSpikeAtEveryZoom) {
    ASSERT_EQ(Open(path), QString());
    // Down to one report a column (the view's least span, 500 of the file's mean interval).
    const std::int64_t spans[] = {20'000'000, 7'000'000, 2'000'000, 1'000'000, 400'000};
    for (const std::int64_t span : spans) {
        for (const std::int64_t spike : kSpikes) {
            // The spike at a third of the band, unless the file's ends keep it elsewhere.
            view().ShowSpan({spike + span * 2 / 3, span});
            const ViewSpan shown = view().Span();
            const int column = lookback::ColumnOf(shown, spike);
            ASSERT_GE(column, 0) << span << " " << spike;
            ASSERT_LT(column, lookback::kColumns) << span << " " << spike;
            const QImage image = Grab();
            // Three quarters of the way up: the lines near a band's edge are clipped to its
            // rows, which a full-scale level's top (y 184 for C) lies above.
            EXPECT_TRUE(RedAt(image, lookback::ColumnX(3, column), TraceY(3, 224)))
                << "spike at " << spike << " µs, " << shown;
        }
    }
}

TEST_F(RecordingViewTest, GapsAreShadedWhereTheFileSaysSo) {
    ASSERT_EQ(Open(path), QString());
    const QImage image = Grab();
    const ViewSpan whole = view().Span();
    struct Case {
        const char* what;
        std::int64_t micros;
        bool shaded;
    };
    const Case cases[] = {
        {"unplugged", 8'500'000, true},
        {"a possible loss", 17'250'000, true},
        {"reports go on", 5'000'000, false},
        {"reports go on", 12'000'000, false},
    };
    for (const Case& c : cases) {
        const int x = lookback::ColumnX(5, lookback::ColumnOf(whole, c.micros));
        // Between the bands' traces: channel E's band above its trace.
        EXPECT_EQ(image.pixelColor(x, TraceY(5, 250)) == kGap, c.shaded) << c.what;
    }
    // The missing reports at 14 s break the trace: one report a column shows the column shaded.
    view().ShowSpan({14'250'000, 500'000});
    const QImage near = Grab();
    const int x = lookback::ColumnX(5, lookback::ColumnOf(view().Span(), 14'000'000));
    EXPECT_EQ(near.pixelColor(x, TraceY(5, 250)), kGap);
}

TEST_F(RecordingViewTest, AGrowingFileIsFollowedAndOneCutShortOrReplacedIsSaid) {
    viewer.follow = true;
    ASSERT_EQ(Open(path), QString());
    // The newest 64 lines wait for the lines after them.
    ASSERT_TRUE(Until([&] { return view().Source().End() == 18'500u - 64; }))
        << view().Source().End();
    // Ten more seconds written: the whole view takes them in, and they are drawn.
    { std::ofstream(path, std::ios::app) << Body(20'000'000, 30'000'000); }
    // 30 s less the unplug's 1 s and the loss's 0.5 s, at 1000 a second.
    ASSERT_TRUE(Until([&] { return view().Source().End() == 28'500u - 64; }))
        << view().Source().End();
    EXPECT_EQ(view().Span().LeftMicros(), 0);
    EXPECT_EQ(lookback::ColumnOf(view().Span(), 29'999'000 - 64'000), 498);
    const QImage image = Grab();
    const int x = lookback::ColumnX(1, lookback::ColumnOf(view().Span(), 25'000'000));
    EXPECT_TRUE(RedAt(image, x, TraceY(1, 10)));
    EXPECT_EQ(viewer.Said(), QString());

    struct Case {
        const char* what;
        std::function<void()> change;
        QString said;
    };
    const std::string other = folder.File("other.csv");
    const Case cases[] = {
        {"cut short", [&] { ASSERT_EQ(::truncate(path.c_str(), 4000), 0); },
         QStringLiteral("the file was cut short")},
        {"replaced",
         [&] {
             Write(other, head + Body(0, 1'000'000));
             std::filesystem::rename(other, path);
         },
         QStringLiteral("the file was replaced")},
        {"removed", [&] { std::filesystem::remove(path); }, QStringLiteral("the file is gone")},
    };
    viewer.follow = false;
    for (const Case& c : cases) {
        Write(path, head + Body(0, 20'000'000));
        ASSERT_EQ(Open(path), QString()) << c.what;
        c.change();
        EXPECT_TRUE(Until([&] { return !viewer.Said().isEmpty(); })) << c.what;
        EXPECT_EQ(viewer.Said(), c.said) << c.what;
        EXPECT_TRUE(view().Place().endsWith(QStringLiteral("; ") + c.said)) << c.what;
        // What was read stays on view.
        EXPECT_EQ(lookback::ColumnOf(view().Span(), 19'999'000), 498)
            << c.what << " " << view().Span() << " " << view().Source().End();
    }
}

// "Export the view as sigrok session…" and "Replay from here": the file's rows from the view's
// left edge to its right edge (both in), a stretch per side of the unplug; the replay from the
// left edge, out of hold.
TEST_F(RecordingViewTest, TheViewIsExportedFromEdgeToEdgeAndReplayedFromItsLeftEdge) {
    window::ExportActions exporter(host);
    const std::string out = folder.File("view.sr");
    host.AskSaveFile = [&](const QString&, const QString&, const QString&) {
        return QString::fromStdString(out);
    };
    viewer.ExportStretch = [&](const std::string& file, std::int64_t from, std::int64_t to) {
        exporter.ExportStretch(QFile::decodeName(file.c_str()), from, to);
    };
    std::string replayed;
    std::optional<std::int64_t> replayFrom;
    viewer.ReplayFrom = [&](const std::string& file, std::int64_t from) {
        replayed = file;
        replayFrom = from;
    };
    QMenu& menu = host.Menu();
    const auto entry = [&](const QString& text) {
        emit menu.aboutToShow();
        for (QAction* action : menu.actions()) {
            if (action->text() == text) return action->isVisible();
        }
        ADD_FAILURE() << "no " << text.toStdString();
        return false;
    };
    const QString exportText = QStringLiteral("Export the view as sigro&k session…");
    const QString replayText = QStringLiteral("Replay &from here");
    EXPECT_FALSE(entry(exportText));
    EXPECT_FALSE(entry(replayText));
    ASSERT_EQ(Open(path), QString());
    EXPECT_TRUE(entry(exportText));
    EXPECT_TRUE(entry(replayText));

    struct Case {
        ViewSpan span;
        QStringList files;  // the summary's line for each file
    };
    const Case cases[] = {
        {{4'000'000, 2'000'000},
         {QString::fromStdString(out) +
          QStringLiteral(": 2001 samples from 2.000000 s to 4.000000 "
                         "s; the stretch asked for ends at 4.000000 s")}},
        // Across the unplug at 8 s (plugged in again at 9 s).
        {{9'500'000, 2'000'000},
         {QString::fromStdString(out) + QStringLiteral(": 500 samples from 7.500000 s to 7.999000 "
                                                       "s; the board was unplugged at 8.000000 s"),
          QString::fromStdString(folder.File("view-2.sr")) +
              QStringLiteral(": 501 samples from 9.000000 s to 9.500000 s; the stretch asked for "
                             "ends at 9.500000 s")}},
    };
    for (const Case& c : cases) {
        view().ShowSpan(c.span);
        QSignalSpy finished(&exporter.Exporter(), &sigrok_export::ExportJob::Finished);
        viewer.ExportView();
        ASSERT_TRUE(finished.count() == 1 || finished.wait(20000)) << c.span;
        const QStringList summary = finished.at(0).at(0).toStringList();
        EXPECT_EQ(finished.at(0).at(1).toString(), QString()) << c.span;
        ASSERT_GE(summary.size(), c.files.size() + 1) << summary.join('\n').toStdString();
        for (qsizetype i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(summary[i + 1], c.files[i]) << c.span;
        }
        EXPECT_TRUE(std::filesystem::exists(out));
    }

    view().ShowSpan({12'345'000, 1'000'000});
    viewer.ReplayFromHere();
    EXPECT_EQ(replayed, path);
    EXPECT_EQ(replayFrom, std::optional<std::int64_t>(11'345'000));
    EXPECT_FALSE(form.Held());
    EXPECT_FALSE(viewer.Viewing());
    EXPECT_FALSE(entry(exportText));
}

// "Save view as CSV" over a file on view: the file's own rows of the view, with their times in
// the file's time, and a head that says whose they are.
TEST_F(RecordingViewTest, SaveViewAsCsvWritesTheFilesRowsOfTheViewInItsTime) {
    const std::string saved = folder.File("saved.csv");
    host.AskSaveFile = [&](const QString&, const QString&, const QString&) {
        return QString::fromStdString(saved);
    };
    ASSERT_EQ(Open(path), QString());
    // The row lines (those that start with a digit) from `text` with a time in [from, to).
    const auto rows = [](const std::string& text, double from, double to) {
        std::vector<std::string> found;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line[0] < '0' || line[0] > '9') continue;
            const double t = std::stod(line.substr(0, line.find(',')));
            if (t >= from && t < to) found.push_back(line);
        }
        return found;
    };
    const std::string original = head + Body(0, 20'000'000);
    const ViewSpan spans[] = {{4'000'000, 2'000'000}, {9'500'000, 2'000'000}, {19'990'000, 20'000}};
    for (const ViewSpan& span : spans) {
        view().ShowSpan(span);
        std::filesystem::remove(saved);
        look.SaveView();
        ASSERT_EQ(view().FinishSaving(), QString()) << span;
        const std::string text = recording::testing::ReadAll(saved);
        EXPECT_NE(text.find("night.csv\n# started: 2026-12-22T07:01:02"), std::string::npos)
            << text.substr(0, 400);
        // The view's least span is 500 reports: the last one is widened to it.
        const ViewSpan shown = view().Span();
        const double from = static_cast<double>(shown.LeftMicros()) / 1e6;
        const double to = static_cast<double>(shown.rightMicros) / 1e6;
        const std::vector<std::string> expected = rows(original, from, to);
        EXPECT_FALSE(expected.empty()) << span;
        EXPECT_EQ(rows(text, -1e9, 1e9), expected) << span;
    }
}

// N over a file on view finds the crossings `pelidron --events` finds in the same file, in turn.
TEST_F(RecordingViewTest, NextEventOverAFileIsWhatEventsFinds) {
    FILE* pipe = ::popen((std::string(PELIDRON_PROGRAM) + " --events '" + path +
                          "' --trigger C,rising,3.75 2>/dev/null")
                             .c_str(),
                         "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::int64_t> listed;
    char line[256];
    while (std::fgets(line, sizeof line, pipe))
        listed.push_back(std::llround(std::stod(line) * 1e6));
    ::pclose(pipe);
    ASSERT_EQ(listed.size(), std::size(kSpikes));
    window::TriggerActions triggers(host, look, nullptr, nullptr);
    ASSERT_EQ(Open(path), QString());
    std::string why;
    ASSERT_TRUE(
        triggers.Start({2, trigger::Edge::Rising, 3.75, std::nullopt}, trigger::Mode::Normal, &why))
        << why;
    view().ShowSpan({1'000'000, 1'000'000});
    // The last spike lies within a view's width of the file's end, where the view stops.
    for (std::size_t i = 0; i + 1 < listed.size(); ++i) {
        triggers.GoToEvent(true);
        const ViewSpan span = view().Span();
        const std::int64_t at =
            span.LeftMicros() +
            std::llround(triggers.Sweep().Settings().preTrigger * span.spanMicros);
        EXPECT_EQ(at, listed[i]) << i;
    }
}

}  // namespace
