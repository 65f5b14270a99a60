// SPDX-License-Identifier: GPL-3.0-or-later
// What the look back costs: the history's share of each report at full load, and the time a
// held view takes to draw a frame of the whole history (600,000 reports), of one minute and of
// one report per pixel, each beside an anchor of the same run.
//
//   lookback_cost [--reports=N] [--frames=N]
//
// The history is fed as the handlers feed it (HistoryFeed::OnReport); its anchor is
// steady_clock::now(), the library reader's one addition per report, as for the recording. A
// frame is HeldView::ShowSpan: the traces of the span, the cursor line with its read-out, and
// the window's repaint asked for; its anchor is copying the window's whole surface once (1000 x
// 700 pixels), which no frame of the window can do without.
// A tick of the live sweep is the sample clock's timeout with the window's own handler and the
// look back's note of what the tick drew, against the same tick in a window without the look back.
// Prints: lookback_history ns_per_report=... now_ns=... ratio=... pct_of_core_at_1000_per_s=...
//         lookback_tick ns_with=... ns_without=... ratio=...
//         lookback_frame span=whole|minute|per_pixel|whole_marked ms_median=... ms_p99=...
//                        ratio=...
#include <QApplication>
#include <QPainter>
#include <chrono>

#include "bench/bench_support.h"
#include "display/MainForm.h"
#include "display/frame_transport.h"
#include "display/sample_clock.h"
#include "hid_link/HIDDLLInterface.h"
#include "history/history_feed.h"
#include "lookback/held_view.h"
#include "tests/hid/fake_hid_library.h"
#include "window/lookback.h"
#include "window/recording_actions.h"
#include "window/window_host.h"

namespace {

double MedianMs(std::vector<double> ns) {
    return bench::Percentile(std::move(ns), 50) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options(argc, argv);
    const auto reports = static_cast<std::int64_t>(options.Number("reports", 600000));
    const int frames = static_cast<int>(options.Number("frames", 200));
    display::ChooseFrameTransport();  // as the program does
    QApplication app(argc, argv);

    hid::testing::FakeHidLibrary library;
    HIDDLLInterface::BindLibrary(&library);
    {
        MainForm form(library);
        window::WindowHost host(form);
        window::RecordingActions recording(host);  // in the fan-out as in the program
        window::Lookback look(host);
        form.show();
        history::HistoryFeed& feed = look.Feed();

        // The history at 1000 reports a second: a sine-like ramp on every channel, each its own.
        std::array<std::uint8_t, hid::kReadBufferSize> report{};
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t cpu0 = bench::ThreadCpuNs();
        for (std::int64_t i = 0; i < reports; ++i) {
            for (std::size_t k = 1; k < report.size(); ++k) {
                report[k] = static_cast<std::uint8_t>((i * k) / 7);
            }
            feed.OnReport(report, {start + std::chrono::milliseconds(i), 0});
        }
        const double perReport = static_cast<double>(bench::ThreadCpuNs() - cpu0) / reports;
        const double nowNs = bench::SteadyNowNs();
        bench::Record("lookback_history")
            .Add("reports", reports)
            .Add("ns_per_report", perReport)
            .Add("now_ns", nowNs)
            .Add("ratio", perReport / nowNs)
            .Add("pct_of_core_at_1000_per_s", perReport * 1000 / 1e9 * 100)
            .Add("history_bytes", static_cast<std::int64_t>(look.History().AllocatedBytes()))
            .Print();

        // Ticks, alternating between the two windows in blocks, so that both see the same load.
        {
            hid::testing::FakeHidLibrary otherLibrary;
            MainForm plain(otherLibrary);
            auto* with = form.findChild<SampleClock*>(QStringLiteral("Timer1"));
            auto* without = plain.findChild<SampleClock*>(QStringLiteral("Timer1"));
            with->stop();
            without->stop();
            std::int64_t withNs = 0, withoutNs = 0;
            constexpr int kBlock = 1000;
            const int blocks = static_cast<int>(options.Number("tick_blocks", 20));
            for (int b = 0; b < blocks; ++b) {
                for (SampleClock* clock : {with, without}) {
                    const std::int64_t t0 = bench::ThreadCpuNs();
                    for (int i = 0; i < kBlock; ++i) emit clock->timeout();
                    (clock == with ? withNs : withoutNs) += bench::ThreadCpuNs() - t0;
                }
            }
            const double n = static_cast<double>(blocks) * kBlock;
            bench::Record("lookback_tick")
                .Add("ticks", static_cast<std::int64_t>(n))
                .Add("ns_with", static_cast<double>(withNs) / n)
                .Add("ns_without", static_cast<double>(withoutNs) / n)
                .Add("ratio", static_cast<double>(withNs) / static_cast<double>(withoutNs))
                .Print();
        }

        // Held at the last report, the mouse over the bands.
        const std::int64_t hold = history::Micros(start) + (reports - 1) * 1000 + 1;
        lookback::HeldView& view = look.View();
        form.SetHeld(true);
        view.Hold(hold, QDateTime::currentDateTime(), 5'000'000);

        // The anchor: one copy of the whole surface, as a full repaint of the window does.
        QImage window(form.Surface().Image().size(), QImage::Format_ARGB32_Premultiplied);
        std::vector<double> anchor;
        for (int i = 0; i < frames; ++i) {
            const std::int64_t t0 = bench::NowNs();
            QPainter painter(&window);
            form.Surface().CopyTo(painter, form.rect());
            painter.end();
            anchor.push_back(static_cast<double>(bench::NowNs() - t0));
        }
        const double anchorMs = MedianMs(anchor);

        // Frames of `across` microseconds in `held`, held at `at`, each a little further back
        // (as a drag moves it).
        auto frameTimes = [&](lookback::HeldView& held, std::int64_t at, const char* name,
                              std::int64_t across) {
            std::vector<double> times;
            for (int i = 0; i < frames; ++i) {
                const lookback::ViewSpan span{at - (i % 50) * across / 100, across};
                const std::int64_t t0 = bench::NowNs();
                held.ShowSpan(span);
                if (i == 0) held.HoverAt(QPoint(700, 400));
                times.push_back(static_cast<double>(bench::NowNs() - t0));
            }
            bench::Record("lookback_frame")
                .Add("span", std::string(name))
                .Add("span_s", static_cast<double>(held.Span().spanMicros) / 1e6)
                .Add("frames", static_cast<std::int64_t>(frames))
                .Add("ms_median", MedianMs(times))
                .Add("ms_p99", bench::Percentile(times, 99) / 1e6)
                .Add("anchor_ms", anchorMs)
                .Add("ratio", MedianMs(times) / anchorMs)
                .Print();
        };
        frameTimes(view, hold, "whole", reports * 1000);
        frameTimes(view, hold, "minute", 60'000'000);
        frameTimes(view, hold, "per_pixel", view.Limits().minSpan);

        // The whole history once more with as many marks as it keeps (4096, one every 146
        // reports: a board whose reports the library often had to drop), each a gap to shade.
        {
            hid::testing::FakeHidLibrary otherLibrary;
            MainForm marked(otherLibrary);
            window::WindowHost markedHost(marked);
            window::RecordingActions markedRecording(markedHost);
            window::Lookback markedLook(markedHost);
            const std::int64_t every = std::max<std::int64_t>(
                1,
                reports / static_cast<std::int64_t>(history::ReportHistory::kDefaultMarkCapacity));
            for (std::int64_t i = 0; i < reports; ++i) {
                for (std::size_t k = 1; k < report.size(); ++k) {
                    report[k] = static_cast<std::uint8_t>((i * k) / 7);
                }
                if (i % every == every - 1) {
                    markedLook.History().AddMark(history::MarkKind::Dropped,
                                                 history::Micros(start) + i * 1000, 1);
                }
                markedLook.Feed().OnReport(report, {start + std::chrono::milliseconds(i), 0});
            }
            marked.SetHeld(true);
            markedLook.View().Hold(hold, QDateTime::currentDateTime(), 5'000'000);
            frameTimes(markedLook.View(), hold, "whole_marked", reports * 1000);
            marked.SetHeld(false);
            markedLook.View().Release();
        }
        form.SetHeld(false);
        view.Release();
    }
    HIDDLLInterface::BindLibrary(nullptr);
    return 0;
}
