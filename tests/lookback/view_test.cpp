// SPDX-License-Identifier: GPL-3.0-or-later
// The held view's arithmetic without a screen: times on the band's columns against the live
// sweep's pixels, zoom and scroll within their bounds, the traces of a stretch (heights,
// envelopes that keep a one-report spike at every zoom, gaps broken and listed) and the value
// a cursor reads.
#include <gtest/gtest.h>

#include "history/report_history.h"
#include "lookback/channel_value.h"
#include "lookback/span_traces.h"
#include "lookback/view_span.h"
#include "tests/history/fake_file_source.h"

namespace {

using history::Levels;
using history::ReportHistory;
using lookback::ViewSpan;

constexpr std::int64_t kT0 = 5'000'000'000;  // some moment on the monotonic clock, in µs

Levels Same(std::uint8_t level) {
    Levels levels;
    levels.fill(level);
    return levels;
}

TEST(ViewSpanTest, ColumnsFallWhereTheSweepDrawsItsSamples) {
    // The sweep draws its n-th sample (n = 1..500) of channel k at x = start + n; column c is
    // sample c + 1.
    TraceStates traces;
    acquisition::ChannelLevels levels;
    for (int n = 1; n <= SweepWidth; ++n) {
        const SweepStep step = AdvanceSweep(traces, levels);
        for (int k = 1; k <= 8; ++k) {
            ASSERT_EQ(step.segments[k - 1].x2, lookback::ColumnX(k, n - 1)) << k << " " << n;
            ASSERT_EQ(lookback::ColumnAtX(step.segments[k - 1].x2), n - 1);
        }
    }
    EXPECT_EQ(lookback::ColumnAtX(0), -1);
    EXPECT_EQ(lookback::ColumnAtX(1001), -1);
}

TEST(ViewSpanTest, TimesMapToColumnsAndBack) {
    struct Case {
        std::int64_t span;
        std::int64_t offset;  // from the left edge
        int column;
    };
    const Case cases[] = {
        {500'000, 0, 0},
        {500'000, 999, 0},
        {500'000, 1000, 1},
        {500'000, 499'999, 499},
        {500'000, 500'000, 500},
        {500'000, -1, -1},
        {5'000'000, 9'999, 0},
        {5'000'000, 10'000, 1},
        {600'000'000, 1'199'999, 0},
        {777, 776, 499},
        {777, 1, 0},
        {777, 2, 1},
    };
    for (const Case& c : cases) {
        const ViewSpan view{kT0 + c.span, c.span};
        const std::int64_t at = view.LeftMicros() + c.offset;
        EXPECT_EQ(lookback::ColumnOf(view, at), c.column) << c.span << " " << c.offset;
        if (c.column >= 0 && c.column < lookback::kColumns) {
            EXPECT_LE(lookback::ColumnStart(view, c.column), at);
            EXPECT_GT(lookback::ColumnStart(view, c.column + 1), at);
        }
    }
}

TEST(ViewSpanTest, ZoomKeepsTheTimeUnderTheMouseWithinItsBounds) {
    const lookback::ViewLimits limits{kT0 - 600'000'000, kT0, 500'000, 600'000'000};
    const ViewSpan sweep{kT0, 5'000'000};
    const double column = 123.5;
    const auto timeAt = [&](const ViewSpan& v) {
        return v.LeftMicros() + static_cast<std::int64_t>(column * v.spanMicros / 500);
    };
    const ViewSpan in = lookback::Zoom(lookback::Scroll(sweep, -2000, limits), 0.5, column, limits);
    const ViewSpan scrolled = lookback::Scroll(sweep, -2000, limits);
    EXPECT_EQ(in.spanMicros, 2'500'000);
    EXPECT_NEAR(timeAt(in), timeAt(scrolled), 1);
    // No further in than one report a column, no further out than the whole history, never
    // after the moment of holding nor before the oldest report.
    EXPECT_EQ(lookback::Zoom(sweep, 1e-6, column, limits).spanMicros, 500'000);
    const ViewSpan all = lookback::Zoom(sweep, 1e6, column, limits);
    EXPECT_EQ(all, (ViewSpan{kT0, 600'000'000}));
    EXPECT_EQ(lookback::Scroll(sweep, 100, limits), sweep);
    EXPECT_EQ(lookback::Scroll(sweep, -1e9, limits).LeftMicros(), limits.earliest);
}

TEST(ViewSpanTest, ScrollStepsByTheSpanTheViewGetsWhenNarrowerThanItsLeast) {
    // A frozen sweep held 3 samples into its sweep (3 ms of 1 ms samples), the least span the
    // sweep's 500 ms: a tenth of the band back is 50 ms of the 500 ms shown, not 0.3 ms.
    const lookback::ViewLimits limits{kT0 - 3'000'000, kT0, 500'000, 3'000'000};
    const ViewSpan narrow{kT0, 3'000};
    EXPECT_EQ(lookback::Scroll(narrow, -50, limits), (ViewSpan{kT0 - 50'000, 500'000}));
    EXPECT_EQ(lookback::Scroll(narrow, -500, limits), (ViewSpan{kT0 - 500'000, 500'000}));
}

// A history of reports one millisecond apart from kT0 on.
ReportHistory Evenly(std::size_t count, const std::function<Levels(std::size_t)>& levels) {
    ReportHistory history(count);
    for (std::size_t i = 0; i < count; ++i) {
        history.AddReport(kT0 + static_cast<std::int64_t>(i) * 1000, levels(i));
    }
    return history;
}

TEST(SpanTracesTest, OneReportAColumnIsTheLiveSweepsTrace) {
    auto wave = [](std::size_t i) {
        Levels levels;
        for (std::size_t k = 0; k < 8; ++k) levels[k] = static_cast<std::uint8_t>(i * (k + 3));
        return levels;
    };
    const ReportHistory history = Evenly(2000, wave);
    // Reports 700..1199 on the columns 0..499.
    const ViewSpan view{kT0 + 1200 * 1000, 500 * 1000};
    lookback::SpanTraces traces;
    lookback::TraceSpan(history, view, traces);
    EXPECT_EQ(traces.from, 700u);
    EXPECT_EQ(traces.to, 1200u);
    EXPECT_TRUE(traces.gaps.empty());

    TraceStates sweep;
    for (int n = 1; n <= SweepWidth; ++n) {
        acquisition::ChannelLevels levels;
        for (int k = 1; k <= 8; ++k) levels[k] = wave(700 + n - 1)[k - 1];
        const SweepStep step = AdvanceSweep(sweep, levels);
        // The sweep's first segment starts at its baseline; the view's at the report before.
        if (n == 1) continue;
        for (int k = 1; k <= 8; ++k) {
            ASSERT_EQ(traces.segments[k - 1][n - 1], step.segments[k - 1]) << k << " " << n;
        }
    }
    for (const auto& segments : traces.segments) {
        // One join a column and no envelope; the last column lies on the band's edge, so
        // nothing more goes toward the report after the view.
        EXPECT_EQ(segments.size(), 500u);
    }
}

TEST(SpanTracesTest, ASpikeOfOneReportShowsAtEveryZoom) {
    constexpr std::size_t kReports = 600'000;  // ten minutes at 1000 a second
    constexpr std::size_t kSpike = 345'678;
    const ReportHistory history =
        Evenly(kReports, [](std::size_t i) { return Same(i == kSpike ? 255 : 40); });
    // The same reports as a file answers them, coarse (its scan going on) and sharp.
    history_testing::FakeFileSource coarse(history);
    history_testing::FakeFileSource sharp(history);
    sharp.Sharpen();
    const std::pair<const char*, const history::ReportSource*> sources[] = {
        {"history", &history}, {"coarse file", &coarse}, {"sharp file", &sharp}};
    const std::int64_t spikeAt = kT0 + static_cast<std::int64_t>(kSpike) * 1000;
    struct Case {
        std::int64_t span;
        std::int64_t right;
    };
    const Case cases[] = {
        {600'000'000, kT0 + 600'000'000},  // the whole history
        {60'000'000, spikeAt + 1'000},     // a minute, the spike at the right edge
        {60'000'000, spikeAt + 59'999'000}, {5'000'000, spikeAt + 2'345'678},
        {500'000, spikeAt + 250'000},  // one report a column
    };
    for (const auto& [what, source] : sources) {
        for (const Case& c : cases) {
            const ViewSpan view{c.right, c.span};
            lookback::SpanTraces traces;
            lookback::TraceSpan(*source, view, traces);
            const int column = lookback::ColumnOf(view, spikeAt);
            ASSERT_GE(column, 0);
            ASSERT_LT(column, lookback::kColumns);
            for (int k = 1; k <= 8; ++k) {
                const int x = lookback::ColumnX(k, column);
                bool reaches = false;
                std::int16_t highest = TraceBaseline[k - 1];  // the least y drawn anywhere
                for (const TraceSegment& s : traces.segments[k - 1]) {
                    highest = std::min({highest, s.y1, s.y2});
                    if ((s.x1 == x || s.x2 == x) && std::min(s.y1, s.y2) == TraceY(k, 255)) {
                        reaches = true;
                    }
                }
                EXPECT_TRUE(reaches) << what << " span " << c.span << " channel " << k;
                EXPECT_EQ(highest, TraceY(k, 255)) << what;
            }
        }
    }
}

TEST(SpanTracesTest, EachChannelIsDrawnWithinItsOwnBand) {
    // A stream of 50 reports a second with a silence of 1 s that nothing marks (shorter than
    // 64 of its intervals), and one of 100 s; each band's x runs from its start to 500 on.
    ReportHistory history(100);
    std::int64_t t = kT0;
    for (int i = 0; i < 10; ++i, t += 20'000) history.AddReport(t, Same(0));
    const std::int64_t silence = t - 20'000;  // the last report before the silence of 1 s
    history.AddReport(silence + 1'000'000, Same(200));
    t = silence + 1'000'000;
    for (int i = 0; i < 10; ++i) history.AddReport(t += 20'000, Same(200));
    const std::int64_t longSilence = t;
    history.AddReport(longSilence + 100'000'000, Same(0));

    struct Case {
        const char* what;
        ViewSpan view;
        bool edgeToEdge;  // no report inside: one line from the band's start to its end
    };
    const Case cases[] = {
        {"inside the silence", {silence + 750'000, 500'000}, true},
        {"the silence's end on view", {silence + 1'250'000, 500'000}, false},
        {"its start on view", {silence + 250'000, 500'000}, false},
        {"inside 100 s, far from both ends", {longSilence + 50'000'000, 500'000}, true},
    };
    for (const Case& c : cases) {
        lookback::SpanTraces traces;
        lookback::TraceSpan(history, c.view, traces);
        for (int k = 1; k <= 8; ++k) {
            const auto& segments = traces.segments[k - 1];
            ASSERT_FALSE(segments.empty()) << c.what << " " << k;
            for (const TraceSegment& s : segments) {
                for (const int x : {s.x1, s.x2}) {
                    EXPECT_GE(x, SweepStartX(k)) << c.what << " channel " << k;
                    EXPECT_LE(x, SweepStartX(k) + SweepWidth) << c.what << " channel " << k;
                }
                for (const int y : {s.y1, s.y2}) {
                    EXPECT_GE(y, TraceY(k, 255)) << c.what << " channel " << k;
                    EXPECT_LE(y, TraceBaseline[k - 1]) << c.what << " channel " << k;
                }
            }
            if (c.edgeToEdge) {
                ASSERT_EQ(segments.size(), 1u) << c.what << " " << k;
                EXPECT_EQ(segments[0].x1, SweepStartX(k)) << c.what << " " << k;
                EXPECT_EQ(segments[0].x2, SweepStartX(k) + SweepWidth) << c.what << " " << k;
            }
        }
    }
    // Inside the silence of 1 s, a quarter to three quarters of the way from 0 to 200.
    lookback::SpanTraces traces;
    lookback::TraceSpan(history, cases[0].view, traces);
    const TraceSegment& line = traces.segments[3][0];
    EXPECT_NEAR(line.y1, TraceBaseline[3] - 25, 1);
    EXPECT_NEAR(line.y2, TraceBaseline[3] - 75, 1);
}

TEST(SpanTracesTest, GapsBreakTheTraceAndAreListed) {
    ReportHistory history(1000);
    for (int i = 0; i < 100; ++i) history.AddReport(kT0 + i * 1000, Same(100));
    history.AddMark(history::MarkKind::Unplugged, kT0 + 150'000);
    history.AddMark(history::MarkKind::Plugged, kT0 + 250'000);
    for (int i = 300; i < 400; ++i) history.AddReport(kT0 + i * 1000, Same(100));
    history.AddMark(history::MarkKind::Dropped, kT0 + 450'000, 50);
    for (int i = 450; i < 500; ++i) history.AddReport(kT0 + i * 1000, Same(100));

    const ViewSpan view{kT0 + 500'000, 500'000};
    lookback::SpanTraces traces;
    const history_testing::FakeFileSource file(history);
    for (const history::ReportSource* source : {static_cast<const history::ReportSource*>(&history),
                                                static_cast<const history::ReportSource*>(&file)}) {
        lookback::TraceSpan(*source, view, traces);
        // Unplugged and plugged again before the same report: one gap.
        EXPECT_EQ(traces.gaps, (std::vector<lookback::GapColumns>{{100, 299}, {400, 449}}));
        for (int k = 1; k <= 8; ++k) {
            for (const TraceSegment& s : traces.segments[k - 1]) {
                const int from = lookback::ColumnAtX(std::min(s.x1, s.x2));
                const int to = lookback::ColumnAtX(std::max(s.x1, s.x2));
                for (const lookback::GapColumns& gap : traces.gaps) {
                    EXPECT_FALSE(from < gap.first && to > gap.last)
                        << "a line across the gap " << gap.first << ".." << gap.last;
                }
            }
        }
    }

    // A mark before each of a hundred reports, a column apart: one stretch to shade, not 100.
    ReportHistory marked(1000);
    for (int i = 0; i < 500; ++i) {
        if (i >= 100 && i < 200) marked.AddMark(history::MarkKind::Dropped, kT0 + i * 1000, 1);
        marked.AddReport(kT0 + i * 1000, Same(100));
    }
    lookback::TraceSpan(marked, view, traces);
    EXPECT_EQ(traces.gaps, (std::vector<lookback::GapColumns>{{100, 199}}));
}

// The history answers a frame with its own searches, a file through the interface's members:
// once the file is sharp the two pictures are the same, and while it is coarse its envelopes
// hold the history's (taller, never shorter), with the same reports and gaps on view.
TEST(SpanTracesTest, AFileSourceDrawsWhatTheHistoryDraws) {
    ReportHistory history(20'000);
    std::int64_t t = kT0;
    for (int i = 0; i < 20'000; ++i, t += 1000) {
        if (i == 5000) history.AddMark(history::MarkKind::Dropped, t, 3);
        if (i == 9000) {
            history.AddMark(history::MarkKind::Unplugged, t);
            history.AddMark(history::MarkKind::Plugged, t + 2'000'000);
            t += 2'000'000;
        }
        Levels levels;
        for (int k = 0; k < 8; ++k) {
            levels[k] = static_cast<std::uint8_t>((i * (k + 1) + (i % 97 == 0 ? 120 : 0)) % 256);
        }
        history.AddReport(t, levels);
    }
    history_testing::FakeFileSource file(history);
    const ViewSpan views[] = {
        {t, t - kT0},                    // everything
        {kT0 + 5'250'000, 500'000},      // one report a column, over the mark
        {kT0 + 12'000'000, 5'000'000},   // the unplugging
        {kT0 + 19'000'000, 3'333'333},   // columns of 6 and 7 reports
        {kT0 + 40'000'000, 10'000'000},  // past the last report
    };
    for (const bool sharp : {false, true}) {
        if (sharp) file.Sharpen();
        for (const ViewSpan& view : views) {
            lookback::SpanTraces ofHistory;
            lookback::SpanTraces ofFile;
            lookback::TraceSpan(history, view, ofHistory);
            lookback::TraceSpan(file, view, ofFile);
            EXPECT_EQ(ofFile.from, ofHistory.from) << view;
            EXPECT_EQ(ofFile.to, ofHistory.to) << view;
            EXPECT_EQ(ofFile.gaps, ofHistory.gaps) << view;
            for (int k = 1; k <= 8; ++k) {
                const auto& a = ofHistory.segments[k - 1];
                const auto& b = ofFile.segments[k - 1];
                if (sharp) {
                    EXPECT_EQ(b, a) << view << " channel " << k;
                    continue;
                }
                // Coarse: each column's envelope reaches at least as far both ways.
                auto extent = [](const std::vector<TraceSegment>& segments, int x) {
                    std::pair<int, int> e{INT16_MAX, INT16_MIN};
                    for (const TraceSegment& s : segments) {
                        if (s.x1 != x || s.x2 != x) continue;
                        e = {std::min({e.first, int{s.y1}, int{s.y2}}),
                             std::max({e.second, int{s.y1}, int{s.y2}})};
                    }
                    return e;
                };
                for (int c = 0; c < lookback::kColumns; ++c) {
                    const auto [top, bottom] = extent(a, lookback::ColumnX(k, c));
                    if (top > bottom) continue;
                    const auto [fileTop, fileBottom] = extent(b, lookback::ColumnX(k, c));
                    EXPECT_LE(fileTop, top) << view << " channel " << k << " column " << c;
                    EXPECT_GE(fileBottom, bottom) << view << " channel " << k << " column " << c;
                }
            }
        }
    }
}

TEST(SpanTracesTest, ACursorReadsTheLatestReportAtOrBeforeIt) {
    ReportHistory history(10);
    history.AddReport(1000, Same(10));
    history.AddReport(2000, Same(20));
    EXPECT_EQ(lookback::LatestAtOrBefore(history, 999), std::nullopt);
    EXPECT_EQ(lookback::LatestAtOrBefore(history, 1000), 0u);
    EXPECT_EQ(lookback::LatestAtOrBefore(history, 1999), 0u);
    EXPECT_EQ(lookback::LatestAtOrBefore(history, 2000), 1u);
    EXPECT_EQ(lookback::LatestAtOrBefore(history, 99999), 1u);
    EXPECT_DOUBLE_EQ(lookback::ValueOfLevel(calibration::Channel{}, 255).value, 5.0);
    EXPECT_DOUBLE_EQ(lookback::ValueOfLevel(calibration::Channel{}, 51).value, 1.0);
}

}  // namespace
