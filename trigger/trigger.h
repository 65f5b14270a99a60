// SPDX-License-Identifier: GPL-3.0-or-later
// A level trigger: where a channel's level crosses a set level, on a rising, a falling or
// either edge, with a hysteresis so that noise around the level starts nothing, a holdoff and
// an optional minimum time the new side must hold. Plain arithmetic on levels in counts (the
// window converts the level from the channel's unit with calibration/), no Qt, no thread of
// its own.
//
// What a crossing is, in one rule for every part that looks for one (the window's sweep, the
// history's and a recording's next and previous event, `pelidron --events`):
//   - The edge is the channel's value's, in its unit, as a small oscilloscope's: rising means
//     the value goes up through the level. Where the value falls as the counts rise (a
//     negative gain per count, Settings::negativeGain), a rising edge is a level in counts
//     that falls, and an Event's direction is still the value's. Below, rising and falling
//     are said of the counts with a positive gain.
//   - Rising: the level is armed once a report lies MORE than `hysteresis` counts below
//     `level`; an armed level crosses at the first report at or above `level`. Falling is the
//     mirror image (armed above level + hysteresis, crosses at or below level). Either arms
//     and crosses both ways. So noise of +-2 counts around the level, with the default
//     hysteresis of 2, never arms and never triggers.
//   - The crossing's time lies between the report before it (below the level, for rising) and
//     the report at or above it, where the straight line between them meets `level`: the
//     board's clock ticks every millisecond, and a sweep placed by the report's own time would
//     jitter by up to one report.
//   - With `minDuration`, a crossing counts only once the level has held (every report at or
//     beyond `level` on the new side) for that long after the crossing's time; one that falls
//     back sooner is passed over and the level stays armed.
//   - With `holdoff`, a crossing earlier than the last counted one's time plus the holdoff is
//     passed over (and disarms, as a counted one does).
//   - A break in the reports (the board unplugged or plugged in, reports missing, a silence,
//     a replay's jump) forgets everything: no crossing is joined across it, and the level must
//     arm again after it. The holdoff still runs across it.
//
// Threads: a Detector, and each search, belongs to the thread that calls it (the window's, or
// `--events`' main thread); the searches only read the history and the file given to them
// (the history must not be fed meanwhile; the file may be read, and its seek index built, by
// other threads, as a replay does). A failure leaves nothing behind: a file search that
// cannot read says why (FileSearch::Error) and finds nothing more.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "acquisition/board.h"

namespace history {
class ReportHistory;
class ReportSource;
}  // namespace history
namespace recording {
class RecordingFile;
}  // namespace recording
namespace replay {
class RecordingIndex;
}

namespace trigger {

enum class Edge : std::uint8_t { Rising, Falling, Either };
// What the window's sweep does with the trigger (the detector does not look at it): Auto runs
// free after two sweep lengths without a trigger, Normal waits for one, Single takes one sweep
// and then holds.
enum class Mode : std::uint8_t { Auto, Normal, Single };

// "rising", "falling", "either"; none for any other text.
std::optional<Edge> ParseEdge(std::string_view text);
std::string_view EdgeName(Edge edge);

struct Settings {
    static constexpr double kDefaultHysteresis = 2.0;            // counts
    static constexpr std::int64_t kMaxHoldoffMicros = 10000000;  // 10 s
    static constexpr double kDefaultPreTrigger = 0.25;           // of the sweep

    int channel = 0;  // 0 (A) to 7 (H)
    Edge edge = Edge::Rising;
    double level = 127.5;  // counts, 0 to 255; need not be whole (a level in volts seldom is)
    double hysteresis = kDefaultHysteresis;  // counts, 0 or more
    std::int64_t holdoffMicros = 0;          // 0 to kMaxHoldoffMicros
    std::int64_t minDurationMicros = 0;      // 0: a crossing counts at once
    // The window's: the share of the sweep before the crossing, 0 to 1, and its mode.
    double preTrigger = kDefaultPreTrigger;
    Mode mode = Mode::Auto;
    // The channel's value falls as its counts rise: `edge` is the value's (see above). Set it
    // with ForGain, from the channel's calibration.
    bool negativeGain = false;

    bool operator==(const Settings&) const = default;
};

// `settings` brought within the bounds above (a channel outside 0 to 7 becomes 0; a NaN takes
// the default).
Settings Clamped(const Settings& settings);

// `settings` for a channel whose value is `gain` per count (plus an offset): what the window's
// panel and `--events` both use, so that the edge is the value's in both.
Settings ForGain(Settings settings, double gain);

// A counted crossing.
struct Event {
    std::int64_t micros = 0;  // the crossing's time, interpolated between two reports
    bool rising = true;       // its direction, the value's (Either has both)
    bool operator==(const Event&) const = default;
};

// Fed report by report in time order, with each report's time (any clock, in microseconds:
// the history's, a recording's, the arrival's), says when a crossing counts. Feed is a few
// comparisons, cheap enough for every report at 1000 a second.
class Detector {
  public:
    explicit Detector(const Settings& settings = {});

    const Settings& Config() const { return settings_; }
    // New settings forget the arming, a crossing waiting on its minimum duration and the
    // holdoff.
    void Configure(const Settings& settings);

    // The next report. Returns the crossing that counts with this report: at once without a
    // minimum duration, else at the first report that shows the level held long enough (the
    // event's time is still the crossing's, earlier than `micros`). At most one a report.
    std::optional<Event> Feed(std::int64_t micros, const acquisition::Levels& levels);
    // A break between the last report fed and the next (see above).
    void Break();
    // Forgets everything, the holdoff too, as a new Detector.
    void Reset();

    // A crossing waits for its minimum duration.
    bool Waiting() const { return waiting_.has_value(); }

    // For the searches, which pass over reports that cannot change anything.
    // Whether a stretch of reports whose source levels lie within [min, max], with no break
    // in or before it, would leave the detector as it is and count nothing.
    bool Unmoved(std::uint8_t min, std::uint8_t max) const;
    // Takes `level` (the source channel's) as the last report fed, at `micros`, after a
    // stretch that Unmoved allowed was passed over.
    void Passed(std::int64_t micros, std::uint8_t level);

    // A detector that starts in the middle of a stream (a search from a seek index's entry)
    // does not know whether the level was armed, whether a crossing was waiting, or when the
    // last one counted. JoinMidStream makes it say, with Synced(), from which report on it
    // counts exactly what one fed from the stream's start would: once each edge it looks for
    // has armed (or a break came) at some time K, and the report is at least the holdoff and
    // the minimum duration after K and after the last crossing it saw, with none waiting.
    // What it counts before then may be wrong. A new Detector, or Reset, is synced.
    void JoinMidStream();
    bool Synced() const { return synced_; }

  private:
    void CheckSync(std::int64_t micros);

    Settings settings_;
    Edge countsEdge_ = Edge::Rising;  // the edge the counts take, by negativeGain
    bool armedRise_ = false;
    bool armedFall_ = false;
    bool hasLast_ = false;  // a report came since the last break
    std::int64_t lastMicros_ = 0;
    double lastLevel_ = 0;
    std::optional<Event> waiting_;             // crossed, holding for the minimum duration
    std::optional<std::int64_t> lastCounted_;  // the last counted crossing's time (holdoff)
    // JoinMidStream's: whether each edge's arming is known, since when, the last crossing.
    bool synced_ = true;
    bool knownRise_ = true;
    bool knownFall_ = true;
    std::optional<std::int64_t> knownSince_;
    std::optional<std::int64_t> lastCrossing_;
};

// Searches in the history (history/report_history.h) with the history's times. The history's
// crossings are those a Detector fed with every report held, from the oldest, would count;
// stretches of the summary whose min/max cannot arm or cross are passed over whole.
// The first crossing later than `afterMicros`, none when the history holds none.
std::optional<Event> NextInHistory(const history::ReportHistory& history, const Settings& settings,
                                   std::int64_t afterMicros);
// The last crossing earlier than `beforeMicros`.
std::optional<Event> PreviousInHistory(const history::ReportHistory& history,
                                       const Settings& settings, std::int64_t beforeMicros);
// The same over any report source (a recording on disk, with its rows' times): quiet stretches
// passed over by its summary, the rest read row by row.
std::optional<Event> NextInHistory(const history::ReportSource& source, const Settings& settings,
                                   std::int64_t afterMicros);
std::optional<Event> PreviousInHistory(const history::ReportSource& source,
                                       const Settings& settings, std::int64_t beforeMicros);

// Searches in a recording (recording/recording_reader.h) with the file's times. Rows are fed
// in file order; marks (plug, unplug, reports missing, a silence, a jump) are breaks; bad lines
// are passed over. Without a seek index a search reads from the file's start. With one
// (replay/recording_index.h; complete or still being built) it starts reading kLeadMicros plus
// the holdoff and the minimum duration before the time it looks from, with a detector that
// joins mid-stream (Detector::JoinMidStream), and reads again from twice as far back while
// that detector was not synced in time, up to the file's start: its answers are those of a
// detector fed the whole file, at the cost of a few seconds of the file when the level arms
// within them, and at worst of one read of the stretch between the time and the answer (0.26 s
// an hour of 1000 reports a second, bench/RESULTS.md). In a recording of a replay, whose rows
// go back in time after a jump, the times asked are found as the seek index finds them.
class FileSearch {
  public:
    static constexpr std::int64_t kLeadMicros = 2000000;

    // `file` must be Ok and outlive the search; `index` may be null, else must outlive it.
    FileSearch(const recording::RecordingFile& file, const replay::RecordingIndex* index,
               const Settings& settings);

    // The first crossing later than `afterMicros`.
    std::optional<Event> Next(std::int64_t afterMicros);
    // The last crossing earlier than `beforeMicros`.
    std::optional<Event> Previous(std::int64_t beforeMicros);

    // Every crossing of the whole file from its start, in order, to `fn` until it returns
    // false (`pelidron --events`); false when reading failed (Error says why).
    bool ForEach(const std::function<bool(const Event&)>& fn);

    // Empty unless reading the file failed: the system's reason.
    const std::string& Error() const { return error_; }

  private:
    std::int64_t Lead() const;
    template <typename Read>
    std::optional<Event> Around(std::int64_t micros, std::int64_t span, Read&& read);

    const recording::RecordingFile& file_;
    const replay::RecordingIndex* index_;
    Settings settings_;
    std::string error_;
};

}  // namespace trigger
