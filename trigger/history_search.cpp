// SPDX-License-Identifier: GPL-3.0-or-later
#include <array>

#include "history/report_history.h"
#include "trigger/trigger.h"

namespace trigger {

namespace {

// The summary's steps a search tries, coarsest first (ReportHistory keeps 16, 256, ...).
constexpr std::array<std::uint64_t, 4> kSteps{65536, 4096, 256, 16};

template <typename Source>
bool MarkWithin(const Source& history, std::uint64_t from, std::uint64_t to) {
    bool any = false;
    history.VisitMarks(from, to, [&](const history::Mark&) { any = true; });
    return any;
}

// Runs a Detector over the history from its oldest report and hands each counted crossing to
// `take` until it returns false; `done(micros, detector)` says, after each report (at
// `micros`) or stretch, whether the search has seen enough. A stretch of a summary step with no
// mark inside that Detector::Unmoved allows is passed over whole, so a quiet hour costs a few
// thousand steps.
template <typename Source, typename Take, typename Done>
void Scan(const Source& history, const Settings& settings, Take&& take, Done&& done) {
    Detector detector(settings);
    const auto channel = static_cast<std::size_t>(detector.Config().channel);
    const std::uint64_t end = history.End();
    std::uint64_t seq = history.Begin();
    while (seq < end) {
        const history::Report report = history.ReportAt(seq);
        if (history.MarkBefore(seq)) detector.Break();
        bool passed = false;
        for (const std::uint64_t step : kSteps) {
            if (seq % step != 0 || seq + step > end) continue;
            const history::Envelope envelope = history.Range(seq, seq + step);
            if (!detector.Unmoved(envelope.min[channel], envelope.max[channel])) continue;
            if (MarkWithin(history, seq + 1, seq + step - 1)) continue;
            const history::Report last = history.ReportAt(seq + step - 1);
            detector.Passed(last.micros, last.levels[channel]);
            seq += step;
            passed = true;
            if (done(last.micros, detector)) return;
            break;
        }
        if (passed) continue;
        if (const auto event = detector.Feed(report.micros, report.levels)) {
            if (!take(*event)) return;
        }
        if (done(report.micros, detector)) return;
        ++seq;
    }
}

template <typename Source>
std::optional<Event> NextIn(const Source& history, const Settings& settings,
                            std::int64_t afterMicros) {
    std::optional<Event> found;
    Scan(
        history, settings,
        [&](const Event& event) {
            if (event.micros <= afterMicros) return true;
            found = event;
            return false;
        },
        [](std::int64_t, const Detector&) { return false; });
    return found;
}

template <typename Source>
std::optional<Event> PreviousIn(const Source& history, const Settings& settings,
                                std::int64_t beforeMicros) {
    std::optional<Event> found;
    Scan(
        history, settings,
        [&](const Event& event) {
            if (event.micros >= beforeMicros) return false;
            found = event;
            return true;
        },
        // Any later crossing lies after this report, unless one waits for its minimum
        // duration.
        [&](std::int64_t micros, const Detector& detector) {
            return micros >= beforeMicros && !detector.Waiting();
        });
    return found;
}

}  // namespace

std::optional<Event> NextInHistory(const history::ReportHistory& history, const Settings& settings,
                                   std::int64_t afterMicros) {
    return NextIn(history, settings, afterMicros);
}

std::optional<Event> NextInHistory(const history::ReportSource& source, const Settings& settings,
                                   std::int64_t afterMicros) {
    return NextIn(source, settings, afterMicros);
}

std::optional<Event> PreviousInHistory(const history::ReportHistory& history,
                                       const Settings& settings, std::int64_t beforeMicros) {
    return PreviousIn(history, settings, beforeMicros);
}

std::optional<Event> PreviousInHistory(const history::ReportSource& source,
                                       const Settings& settings, std::int64_t beforeMicros) {
    return PreviousIn(source, settings, beforeMicros);
}

}  // namespace trigger
