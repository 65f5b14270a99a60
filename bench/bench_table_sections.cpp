// SPDX-License-Identifier: GPL-3.0-or-later
// bench_table's sections of the results table: 1 (the sample clock), 2 to 5 (full load, a
// tick's cost, latency, memory), 7 (next to the floor, on X11, on a busy machine) and 9 (the
// window open at 10 ms), each from the groups of records it needs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "bench/bench_table.h"

namespace bench_table {

// Prints a row for each interval that has a group in at least one series, with two columns per
// series and a closing verdict. Every number is the median over the group's runs, so the jitter's
// median and p99 are themselves medians of per-run figures. Intervals with no group leave no row.
void PrintClockTable(const std::map<std::string, Group>& groups) {
    // Only these intervals are looked up, so records taken at another interval are loaded but do
    // not appear in the table until it is added here.
    static const int kIntervals[] = {1, 2, 5, 10, 20, 50, 100, 1000};
    // kind has to match the text of the record's kind field, since it becomes part of the group
    // key; title only goes into the heading.
    struct Series {
        const char* kind;
        const char* title;
    };
    // The order sets the columns and also which series supplies a row's run length and tick count:
    // the first one present, so the window's when it was measured.
    static const Series kSeries[] = {
        {"mainform", "Timer1 in the window"},
        {"sampleclock", "SampleClock alone"},
        {"qtimer", "plain QTimer (anchor)"},
    };
    std::printf("### 1. Sample clock\n\n");
    std::printf(
        "Ticks per second over the run as a ratio to 1000 / interval (goal >= 0.99 for the "
        "program's clock); jitter = |gap - interval|, median / p99 in microseconds.\n\n");
    std::printf("| interval ms | run s | ticks |");
    for (const Series& s : kSeries) std::printf(" %s: ratio | jitter med / p99 us |", s.title);
    std::printf(" goal >= 0.99 |\n|---:|---:|---:|");
    // Adds two alignment cells per series, to match the two headings the loop above printed for
    // each. Both loops run over kSeries, so the header keeps its width in step with the rows.
    for (std::size_t i = 0; i < std::size(kSeries); ++i) std::printf("---:|---:|");
    std::printf("---|\n");
    for (int interval : kIntervals) {
        // Builds the end of the key as Load joined it, name, kind and interval with single spaces:
        // "clock mainform 10" for the window at 10 ms.
        const std::string suffix = " " + std::to_string(interval);
        const Group* first = nullptr;
        for (const Series& s : kSeries) {
            if (!first) first = Find(groups, std::string("clock ") + s.kind + suffix);
        }
        if (!first) continue;
        std::printf("| %d | %.0f | %.0f |", interval, first->Value("seconds"),
                    first->Value("ticks"));
        std::string verdict;
        for (const Series& s : kSeries) {
            const Group* g = Find(groups, std::string("clock ") + s.kind + suffix);
            if (!g) {
                // Two dashes, because a series fills two columns; with fewer the later series
                // would slide under the wrong headings.
                std::printf(" - | - |");
                continue;
            }
            const double ratio = g->Value("ratio");
            std::printf(" %.4f | %.0f / %.0f |", ratio, g->Value("jitter_median_us"),
                        g->Value("jitter_p99_us"));
            // The kinds are compared as std::string because comparing two const char* would
            // compare addresses. The plain QTimer is there for comparison and gets no verdict. Any
            // other kind that is not "mainform" is labelled "alone", so a further series needs a
            // label of its own here.
            if (std::string(s.kind) != "qtimer") {
                if (!verdict.empty()) verdict += ", ";
                // The shortfall is in percentage points of the ratio: 0.98 gives (0.99 - 0.98) *
                // 100, printed as "missed by 1.0 %".
                verdict +=
                    std::string(s.kind == std::string("mainform") ? "window " : "alone ") +
                    (ratio >= 0.99 ? "met" : Format("missed by %.1f %%", (0.99 - ratio) * 100));
            }
        }
        std::printf(" %s |\n", verdict.c_str());
    }
    std::printf("\n");
}

// Prints one table whose rows depend on different groups: the heading always appears, and each
// block below adds its rows only if its groups were loaded. The text passed to Verdict is built
// even when the goal is met, and Verdict then drops it, so a negative "by" amount never shows.
void PrintSummary(const std::map<std::string, Group>& groups) {
    std::printf("### 2 to 5. Full load, cost of a tick, latency, memory\n\n");
    std::printf("| # | measurement | figure | goal | result |\n|---|---|---|---|---|\n");
    if (const Group* load = Find(groups, "load")) {
        // The median over the runs, like every figure taken with Value. A field missing from all
        // of them gives NAN, which fails the comparison with the goal, so a missing figure cannot
        // come out as "met". At 12.5 % the result reads "missed (by 2.50 points)".
        const double cpu = load->Value("cpu_pct");
        std::printf(
            "| 2 | CPU per wall second at full load (%zu runs of %.0f s, median) | %s "
            "(GUI thread %.2f, Qt paint pool %.2f, library threads %.2f; feeder, not counted, "
            "%.2f) | < 10 %% | %s |\n",
            load->Runs(), load->Value("seconds"), Format("%.2f %% of one core", cpu).c_str(),
            load->Value("cpu_gui_pct"), load->Value("cpu_qt_pool_pct"),
            load->Value("cpu_library_pct"), load->Value("cpu_feeder_pct"),
            Verdict(cpu < 10, Format("by %.2f points", cpu - 10)).c_str());
        const double repaints = load->Value("repaints_per_s");
        // The goal for repaints is the screen's own refresh rate from the records, not a fixed
        // number, which is why hz is printed twice: once as a figure and once as the limit.
        const double hz = load->Value("screen_hz");
        std::printf(
            "| 2 | window repaint passes per second | %.1f (paint events/s: surface %.1f, "
            "level bars %.1f; screen %.0f Hz) | <= %.0f | %s |\n",
            repaints, load->Value("form_paints_per_s"), load->Value("bar_paints_per_s"), hz, hz,
            Verdict(repaints <= hz, Format("by %.1f %%", (repaints / hz - 1) * 100)).c_str());
        const double reports = load->Value("reports");
        const double lost = load->Value("lost");
        const double dropped = load->Value("dropped_reports");
        // The percentage beside the counts covers only the overwritten reports, while the verdict
        // adds those that never arrived. With 10000 reports, 3 lost and 2 dropped, the row shows
        // 0.03 % and the verdict "missed (0.05 % of reports)".
        std::printf(
            "| 2 | reports whose levels were overwritten before a tick read them | %.0f of "
            "%.0f (%.2f %%); never reached ChannelLevel %.0f; ticks %.0f, of which with 0 / 1 "
            "/ 2 / 3+ new reports: %.0f / %.0f / %.0f / %.0f | 0 | %s |\n",
            lost, reports, 100 * lost / reports, dropped, load->Value("ticks"),
            load->Value("ticks_with_0_new"), load->Value("ticks_with_1_new"),
            load->Value("ticks_with_2_new"), load->Value("ticks_with_3plus_new"),
            Verdict(lost + dropped == 0,
                    Format("%.2f %% of reports", 100 * (lost + dropped) / reports))
                .c_str());
    }
    // The goal's reference is the baseline with QPen's default (square) ends; the one with
    // the window's round ends is shown beside it.
    const Group* base = Find(groups, "callgrind baseline-square");
    const Group* round = Find(groups, "callgrind baseline-round");
    const Group* tick = Find(groups, "callgrind tick");
    const Group* frame = Find(groups, "callgrind tick+frame");
    // Divides the median instruction count by the median tick count, so runs of different length
    // can be compared. The group must exist: the pointer is not checked here, and each caller
    // tests it first.
    auto perTick = [](const Group* g) { return g->Value("ir") / g->Value("ticks"); };
    // Every row of measurement 3 is a ratio to this baseline, so without it none of them can be
    // printed, even if the tick groups are there.
    if (base) {
        const double baseIr = perTick(base);
        // The excess is relative to the limit of 3, not to the baseline: 875 against 250
        // instructions is a ratio of 3.50, and 3.5 / 3 - 1 gives "missed (by 17 %)".
        auto row = [&](const std::string& what, double ir) {
            std::printf(
                "| 3 | instructions per tick, %s / baseline | %.0f / %.0f = %.2f | <= 3 | %s |\n",
                what.c_str(), ir, baseIr, ir / baseIr,
                Verdict(ir / baseIr <= 3, Format("by %.0f %%", (ir / baseIr / 3 - 1) * 100))
                    .c_str());
        };
        if (frame) {
            row(Format("Timer1 handler plus its share of the frame's repaint (1 frame per %.0f "
                       "ticks)",
                       frame->Value("frame_ticks")),
                perTick(frame));
        }
        if (tick) row("Timer1 handler alone", perTick(tick));
        if (round) {
            std::printf(
                "| 3 | baseline drawn with round pen ends, as the window draws / baseline | "
                "%.0f / %.0f = %.2f | (for comparison) | - |\n",
                perTick(round), baseIr, perTick(round) / baseIr);
        }
    }
    if (const Group* load = Find(groups, "load")) {
        const double p99 = load->Value("latency_p99_us");
        std::printf(
            "| 4 | latency, report pushed -> ChannelLevel holds it: median / p99 (max) | %.0f / "
            "%.0f us (%.0f us) | p99 < 1000 us | %s |\n",
            load->Value("latency_median_us"), p99, load->Value("latency_max_us"),
            Verdict(p99 < 1000, Format("by %.0f us", p99 - 1000)).c_str());
    }
    const Group* plain = Find(groups, "load_plain");
    const Group* bare = Find(groups, "rss bare_window");
    // Both groups are needed, since the memory goal is a ratio between them. The load comes from
    // "load_plain", a record name of its own, so these runs never mix with the "load" groups used
    // above.
    if (plain && bare) {
        const double program = plain->Value("peak_rss_kib");
        const double anchor = bare->Value("peak_rss_kib");
        // The goal allows a quarter more than the bare window: 60000 against 50000 KiB is 1.200
        // and met, while 75000 would be 1.500 and "missed (by 20.0 %)".
        const double ratio = program / anchor;
        std::printf(
            "| 5 | peak RSS, %.0f s at full load / bare 1000 x 700 window | %.0f / %.0f KiB = "
            "%.3f | <= 1.25 | %s |\n",
            plain->Value("seconds"), program, anchor, ratio,
            Verdict(ratio <= 1.25, Format("by %.1f %%", (ratio / 1.25 - 1) * 100)).c_str());
        std::printf(
            "| 5 | CPU per wall second in that run, without the measuring probes | %.2f %% of "
            "one core | < 10 %% | %s |\n",
            plain->Value("cpu_pct"),
            Verdict(plain->Value("cpu_pct") < 10,
                    Format("by %.2f points", plain->Value("cpu_pct") - 10))
                .c_str());
    }
    std::printf("\n");
}

// Section 7: the full load next to its floor, offscreen and on X11, and on a busy machine.
std::string Each(const Group& g, const std::string& key, const char* format) {
    // Lists the figure run by run, in the order Load read the records, instead of reducing it to a
    // median: 812.4 and 905.6 with "%.0f" become "812, 906". A run without the field adds nothing,
    // so the list can be shorter than the number of runs.
    std::string text;
    for (const Fields& run : g.runs) {
        auto it = run.find(key);
        if (it == run.end()) continue;
        if (!text.empty()) text += ", ";
        text += Format(format, std::strtod(it->second.c_str(), nullptr));
    }
    return text;
}

// Gives one run's share of ticks that found exactly one new report, out of the four counts that
// together make up all its ticks. With 10, 980, 9 and 1 ticks the total is 1000 and the result 98.
// If any count is missing, NAN carries through the sum to the result.
double OneNewPct(const Fields& run) {
    auto value = [&](const char* key) {
        auto it = run.find(key);
        return it == run.end() ? NAN : std::strtod(it->second.c_str(), nullptr);
    };
    const double ticks = value("ticks_with_0_new") + value("ticks_with_1_new") +
                         value("ticks_with_2_new") + value("ticks_with_3plus_new");
    return 100 * value("ticks_with_1_new") / ticks;
}

// Prints three tables: the load against its floor, the busy machine run by run, and the causes of
// ticks without a report. Either the X11 floor or the X11 load on an idle machine is enough to
// open the section; busy or pixel-counting groups alone are not.
void PrintX11(const std::map<std::string, Group>& groups) {
    const Group* floorOff = Find(groups, "floor");
    const Group* floorX = Find(groups, "floor xcb");
    const Group* loadOff = Find(groups, "load");
    const Group* loadX = Find(groups, "load xcb");
    if (!floorX && !loadX) return;
    std::printf("### 7. Next to the floor, on X11, on a busy machine\n\n");
    std::printf(
        "The floor: a shown 1000 x 700 window drawing nothing, a 1 ms timerfd tick and 1000 "
        "events a second posted from another thread (bench/floor.cpp), run before each "
        "full-load run. X11: Xvfb, no window manager, QT_QPA_PLATFORM=xcb. Medians of the "
        "runs.\n\n");
    std::printf("| measurement | offscreen | X11 | goal | result |\n|---|---:|---:|---|---|\n");
    // Keeps two cases apart: a group that was not loaded shows "-", while a loaded group that
    // lacks the figure shows as a NAN.
    auto cell = [](const Group* g, const char* key, const char* format) {
        return g ? Format(format, g->Value(key)) : std::string("-");
    };
    std::printf("| floor: CPU %% of one core (GUI thread + poster thread) | %s | %s | | |\n",
                cell(floorOff, "cpu_pct", "%.2f").c_str(), cell(floorX, "cpu_pct", "%.2f").c_str());
    std::printf(
        "| full load: CPU %% of one core, without the feeder (GUI thread / library threads) | "
        "%s (%s / %s) | %s (%s / %s) | | |\n",
        cell(loadOff, "cpu_pct", "%.2f").c_str(), cell(loadOff, "cpu_gui_pct", "%.2f").c_str(),
        cell(loadOff, "cpu_library_pct", "%.2f").c_str(), cell(loadX, "cpu_pct", "%.2f").c_str(),
        cell(loadX, "cpu_gui_pct", "%.2f").c_str(), cell(loadX, "cpu_library_pct", "%.2f").c_str());
    // With either group missing this gives an empty list, which RatioText prints as "-" and
    // MedianOf turns into NAN. Otherwise each ratio comes from a load and a floor of the same
    // round, so a machine that was slower in one round affects both sides of the pair.
    auto pairs = [](const Group* load, const Group* floor) {
        return load && floor ? RatiosByRound(*load, *floor, "cpu_pct") : std::vector<double>{};
    };
    const std::vector<double> xPairs = pairs(loadX, floorX);
    const double xRatio = MedianOf(xPairs);
    // Without X11 pairs there is nothing to judge, so the NAN is caught and the result is "-"
    // instead of a miss. The c_str() of the temporary verdict stays valid because temporaries live
    // until the whole printf call has finished. A median of 1.56 reads "missed (by 20 %)".
    std::printf(
        "| full load / floor: median of the pairs' ratios (spread, pairs; each pair one after "
        "the other) | %s | %s | <= 1.3 on X11 (1.2 next) | %s |\n",
        RatioText(pairs(loadOff, floorOff)).c_str(), RatioText(xPairs).c_str(),
        std::isnan(xRatio)
            ? "-"
            : Verdict(xRatio <= 1.3, Format("by %.0f %%", (xRatio / 1.3 - 1) * 100)).c_str());
    std::printf("| X server CPU %% of one core: floor / full load | - | %s / %s | | |\n",
                cell(floorX, "xserver_cpu_pct", "%.2f").c_str(),
                cell(loadX, "xserver_cpu_pct", "%.2f").c_str());
    std::printf("| repaint passes per second | %s | %s | <= 60 | |\n",
                cell(loadOff, "repaints_per_s", "%.1f").c_str(),
                cell(loadX, "repaints_per_s", "%.1f").c_str());
    std::printf("| latency report -> ChannelLevel, median / p99 us | %s / %s | %s / %s | | |\n",
                cell(loadOff, "latency_median_us", "%.0f").c_str(),
                cell(loadOff, "latency_p99_us", "%.0f").c_str(),
                cell(loadX, "latency_median_us", "%.0f").c_str(),
                cell(loadX, "latency_p99_us", "%.0f").c_str());
    // Works out the percentage for each run first and then picks the middle run, the upper of the
    // two middle ones for an even count. The index is always valid, because Load creates a group
    // only when it adds a run to it.
    auto oneNew = [](const Group* g) {
        if (!g) return std::string("-");
        std::vector<double> v;
        for (const Fields& run : g->runs) v.push_back(OneNewPct(run));
        std::sort(v.begin(), v.end());
        return Format("%.2f", v[v.size() / 2]);
    };
    std::printf("| ticks with exactly one new report, %% | %s | %s | | |\n",
                oneNew(loadOff).c_str(), oneNew(loadX).c_str());
    // Runs of their own with the damage counter (full_load --pixels).
    for (const char* interval : {"1", "10"}) {
        const Group* g = Find(groups, std::string("load pixels-") + interval + " xcb");
        if (!g) continue;
        const double damage = g->Value("damage_px_per_s"), painted = g->Value("painted_px_per_s");
        // The goal has three parts: both damage limits and no pixel differing between screen and
        // backing store. The text after "missed" always gives damage over painted, whichever part
        // failed: 3.3 M against 3.0 M painted is within 1.2 times but over 3 M, and reads "missed
        // (1.10 x painted)".
        std::printf(
            "| %s ms: X server damage px/s (rectangles/s), painted by the window, really changed; "
            "screen against backing store (px differing) | - | %.0f (%.0f), %.0f, %.0f; %.0f | "
            "<= 3 M and <= 1.2 x painted | %s |\n",
            interval, damage, g->Value("damage_rects_per_s"), painted, g->Value("changed_px_per_s"),
            g->Value("screen_differing_px"),
            Verdict(
                damage <= 3e6 && damage <= 1.2 * painted && g->Value("screen_differing_px") == 0,
                Format("%.2f x painted", damage / painted))
                .c_str());
    }
    std::printf("\n");

    std::printf(
        "Busy machine, on X11: stress-ng with one CPU worker per core at the nice value given, "
        "one run at a time; every run listed. \"priority\": the program's reader and GUI "
        "threads got what they asked for (gui_sched in the records); \"none\": --priority=0, "
        "what a process that is granted nothing gets.\n\n");
    std::printf(
        "| load | priority | runs | p99 latency us, each run | ticks with exactly one new "
        "report %%, each run (median, worst) | CPU %% | goal | result |\n"
        "|---|---|---:|---|---|---:|---|---|\n");
    for (const char* level : {"nice19", "nice0"}) {
        for (bool withPriority : {true, false}) {
            // Has to equal the records' busy field, which Load puts last in the key: "load xcb
            // nice19-nopriority".
            const std::string label = std::string(level) + (withPriority ? "" : "-nopriority");
            const Group* g = Find(groups, "load xcb " + label);
            if (!g) continue;
            // Each starts at its best possible value, so the first run's figures replace it: no
            // latency is below 0 and no share is above 100.
            double worstP99 = 0, worstOne = 100;
            std::string ones;
            std::vector<double> oneNew;
            for (const Fields& run : g->runs) {
                // Every run here must carry latency_p99_us: at() throws if it is absent, and
                // nothing in the program catches that. It also means the latency list printed
                // below has one entry per run, in the same order as the list of shares.
                worstP99 =
                    std::max(worstP99, std::strtod(run.at("latency_p99_us").c_str(), nullptr));
                worstOne = std::min(worstOne, OneNewPct(run));
                oneNew.push_back(OneNewPct(run));
                if (!ones.empty()) ones += ", ";
                ones += Format("%.2f", OneNewPct(run));
            }
            const double medianOne = MedianOf(oneNew);
            // Closes the list with the median and the worst run, as the column heading says:
            // "99.40, 99.10, 97.30 (99.10, 97.30)".
            ones += Format(" (%.2f, ", medianOne) + Format("%.2f)", worstOne);
            // The goal for nice 19 with the priority: 99 % in the median run, 97 % in the
            // worst; elsewhere every run at 99 %.
            const bool nice19 = label == "nice19";
            // The latency limit applies to the worst run in all cases. Shares of 99.4, 99.1 and
            // 97.3 % meet the nice19 goal, with a median of 99.1 and a worst of 97.3, but miss the
            // stricter one. The label with "-nopriority" is a different string, so those runs are
            // held to the stricter goal.
            const bool met =
                worstP99 < 1000 && (nice19 ? medianOne >= 99 && worstOne >= 97 : worstOne >= 99);
            // What the GUI thread ran at in the first run: "fifo" or "normal".
            auto sched = g->runs[0].find("gui_sched");
            const std::string priority =
                !withPriority ? "none"
                              : "asked, GUI " + (sched == g->runs[0].end() ? "?" : sched->second);
            std::printf("| %s | %s | %zu | %s | %s | %.2f | %s | %s |\n", level, priority.c_str(),
                        g->Runs(), Each(*g, "latency_p99_us", "%.0f").c_str(), ones.c_str(),
                        g->Value("cpu_pct"),
                        nice19 ? "p99 < 1000 every run; >= 99 % median, >= 97 % worst"
                               : "p99 < 1000, >= 99 %, every run",
                        Verdict(met, Format("worst p99 %.0f us", worstP99) +
                                         Format(", worst %.2f %%", worstOne))
                            .c_str());
        }
    }
    std::printf("\n");

    // What held back the ticks that saw no new report, all runs of a kind added up.
    std::printf(
        "Ticks that saw no new report, by what was furthest behind its usual time "
        "(bench/tick_account.h): the tick before ran late (the window thread held up), the "
        "feeder pushed late (the board's stand-in), the library's reader read late, the window "
        "thread took the read message late: each only when it was behind by more than it could "
        "be (a report by more than the usual margin between a report's arrival and the tick "
        "that reads it, the tick before by more than the interval less that margin; else none "
        "stood out: report and tick met); with the p99 of each stage in us, and that margin.\n\n");
    std::printf(
        "| load | priority | ticks with none | tick before late | feeder | reader | window | "
        "none stood out | p99 us: tick lateness, feeder lateness, push -> read, read -> "
        "ChannelLevel; median margin |\n|---|---|---:|---:|---:|---:|---:|---:|---|\n");
    for (const char* suffix :
         {"", " nice19", " nice19-nopriority", " nice0", " nice0-nopriority"}) {
        const Group* g = Find(groups, std::string("load xcb") + suffix);
        // Asks for the optional median rather than Value, to tell a group in which no run recorded
        // the causes from one that counted zero; the former gets no row.
        if (!g || !g->Median("zero_new_tick_late")) continue;
        // Adds the counts up over the runs, unlike the medians elsewhere, so the causes can be set
        // against the total of ticks with none in the same row. A run without the field counts as
        // zero.
        auto sum = [&](const char* key) {
            double total = 0;
            for (const Fields& run : g->runs) {
                if (auto it = run.find(key); it != run.end()) {
                    total += std::strtod(it->second.c_str(), nullptr);
                }
            }
            return total;
        };
        // The suffix begins with the space that joins it to the key, so the label starts one
        // character further on; the empty suffix is the machine without extra load.
        const std::string label = *suffix ? std::string(suffix + 1) : std::string("no load");
        const bool none = label.find("nopriority") != std::string::npos;
        // The label is cut at its dash, since the priority has its own column: "nice19-nopriority"
        // prints as "nice19" and "none". Without a dash find returns npos and substr keeps the
        // whole label. In the last cell, semicolons separate the five figures and commas the runs
        // within each.
        std::printf(
            "| %s | %s | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %s |\n",
            label.substr(0, label.find('-')).c_str(), none ? "none" : "asked",
            sum("ticks_with_0_new"), sum("zero_new_tick_late"), sum("zero_new_feeder_late"),
            sum("zero_new_reader_late"), sum("zero_new_window_late"), sum("zero_new_unknown"),
            (Each(*g, "tick_late_p99_us", "%.0f") + "; " + Each(*g, "feeder_late_p99_us", "%.0f") +
             "; " + Each(*g, "reader_p99_us", "%.0f") + "; " + Each(*g, "window_p99_us", "%.0f") +
             "; " + Each(*g, "margin_median_us", "%.0f"))
                .c_str());
    }
    std::printf("\n");
}

// Section 9: the window open at its default 10 ms, with no board and with 100 reports a
// second, against the floors of the same rounds.
void PrintIdle(const std::map<std::string, Group>& groups) {
    struct Case {
        const char* key;  // the records' case
        const char* title;
        const char* program;  // the program's record
    };
    // The last string is the start of a group key, record name first, and key is the case as it
    // appears in the floors' keys, so both have to follow the text in the records.
    static const Case kCases[] = {{"idle", "no board", "program idle"},
                                  {"stream", "100 reports a second", "load stream"}};
    // The first member is the ending Load gives the key. Offscreen has an empty one because Load
    // leaves that platform out of the key.
    static const std::pair<const char*, const char*> kPlatforms[] = {{" xcb", "X11"},
                                                                     {"", "offscreen"}};
    // Looks for the program's groups before printing anything, so that floors on their own do not
    // produce a heading over an empty table.
    bool any = false;
    for (const Case& c : kCases) {
        for (const auto& [suffix, name] : kPlatforms) {
            any = any || Find(groups, std::string(c.program) + suffix);
        }
    }
    if (!any) return;
    std::printf("### 9. The window open at 10 ms: no board, and 100 reports a second\n\n");
    std::printf(
        "Each round runs, one after the other: the bare floor (bench/floor.cpp with a 10 ms tick, "
        "and for 100 reports a second a poster at 10 ms), the repainting floor (the same, also "
        "repainting eight 2 x 128 pixel strips a tick through Qt's backing store), and the "
        "program: with no board the real pelidron, measured from outside (program_cpu), with "
        "100 reports a second full_load --interval=10 --rate=100 (its feeder not counted). "
        "CPU %% of one core, medians of the rounds; the ratios are the medians of the rounds' "
        "own ratios, with their spread. Wake-ups: the times the threads went to sleep of their "
        "own accord, a second.\n\n");
    std::printf(
        "| case | platform | bare floor: CPU, wake-ups/s | repainting floor | program: CPU, "
        "wake-ups/s | program / bare floor | goal <= 2 | program / repainting floor | goal "
        "<= 1.5 |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const Case& c : kCases) {
        for (const auto& [suffix, name] : kPlatforms) {
            const Group* program = Find(groups, std::string(c.program) + suffix);
            const Group* bare = Find(groups, std::string("floor ") + c.key + suffix);
            // " repaint" must come before the platform, the order in which Load appends them:
            // "floor idle repaint xcb". The other way round the group would not be found.
            const Group* repaint =
                Find(groups, std::string("floor ") + c.key + " repaint" + suffix);
            // A row compares the program with both floors, so it is left out unless all three
            // groups are there.
            if (!program || !bare || !repaint) continue;
            const auto cell = [](const Group* g) {
                return Format("%.2f %%", g->Value("cpu_pct")) +
                       Format(", %.0f", g->Value("wakeups_per_s"));
            };
            // Ratios are taken within each round before the median. With the program at 1.8, 2.2
            // and 2.4 % and the floor at 1.0, 1.1 and 1.0 %, the ratios are 1.8, 2.0 and 2.4 and
            // their median 2.0 meets the goal; dividing the medians would give 2.2. The CPU cells
            // in a row therefore need not divide to the ratio printed.
            const std::vector<double> toBare = RatiosByRound(*program, *bare, "cpu_pct");
            const std::vector<double> toRepaint = RatiosByRound(*program, *repaint, "cpu_pct");
            const double b = MedianOf(toBare), r = MedianOf(toRepaint);
            // Both misses are measured against their own limit: 2.5 times the bare floor is "by 25
            // %" over 2, and 1.8 times the repainting floor is "by 20 %" over 1.5.
            std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", c.title, name,
                        cell(bare).c_str(), cell(repaint).c_str(), cell(program).c_str(),
                        RatioText(toBare).c_str(),
                        Verdict(b <= 2, Format("by %.0f %%", (b / 2 - 1) * 100)).c_str(),
                        RatioText(toRepaint).c_str(),
                        Verdict(r <= 1.5, Format("by %.0f %%", (r / 1.5 - 1) * 100)).c_str());
        }
    }
    std::printf("\n");
}

}  // namespace bench_table
