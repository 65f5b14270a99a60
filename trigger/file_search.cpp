// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <limits>

#include "recording/csv_format.h"
#include "recording/recording_reader.h"
#include "replay/recording_index.h"
#include "trigger/trigger.h"

namespace trigger {

namespace {

using recording::Line;

// What breaks the trace between two rows, as the export takes it (sigrok_export/stretches.cpp):
// the board going or coming, reports missing, a replay's jump, and the recorder's silence.
bool IsBreak(const Line& line) {
    switch (line.kind) {
        case Line::Kind::Plugged:
        case Line::Kind::Unplugged:
        case Line::Kind::Missing:
        case Line::Kind::Jump:
            return true;
        case Line::Kind::Note:
            return recording::IsPossibleLoss(line.text);
        case Line::Kind::Row:
        case Line::Kind::Bad:
            return false;
    }
    return false;
}

// Reads from `from` with a new Detector, handing each counted crossing to `take` until it
// returns false, and stops once `done(micros, detector)` is true after a row. The reason a
// read failed goes to `error`.
template <typename Take, typename Done>
void Scan(int fd, const recording::Position& from, const Settings& settings, std::string& error,
          Take&& take, Done&& done) {
    recording::RecordingReader reader(fd, from);
    Detector detector(settings);
    Line line;
    while (reader.Next(line)) {
        if (line.kind != Line::Kind::Row) {
            if (IsBreak(line)) detector.Break();
            continue;
        }
        if (const auto event = detector.Feed(line.micros, line.levels)) {
            if (!take(*event)) return;
        }
        if (done(line.micros, detector)) return;
    }
    if (!reader.ReadError().empty()) error = reader.ReadError();
}

std::int64_t Before(std::int64_t micros, std::int64_t lead) {
    // The file's times lie within recording::kTimeLimitMicros; what is asked need not.
    const std::int64_t floor = -recording::kTimeLimitMicros - 1;
    return micros - floor < lead ? floor : micros - lead;
}

}  // namespace

FileSearch::FileSearch(const recording::RecordingFile& file, const replay::RecordingIndex* index,
                       const Settings& settings)
    : file_(file), index_(index), settings_(Clamped(settings)) {}

std::int64_t FileSearch::Lead() const {
    return kLeadMicros + settings_.holdoffMicros + settings_.minDurationMicros;
}

recording::Position FileSearch::StartFor(std::int64_t micros) const {
    if (index_) {
        if (const auto entry = index_->AtOrBefore(micros)) return entry->at;
    }
    return file_.BodyStart();
}

std::optional<Event> FileSearch::Next(std::int64_t afterMicros) {
    error_.clear();
    std::optional<Event> found;
    Scan(
        file_.Descriptor(), StartFor(Before(afterMicros, Lead())), settings_, error_,
        [&](const Event& event) {
            if (event.micros <= afterMicros) return true;
            found = event;
            return false;
        },
        [](std::int64_t, const Detector&) { return false; });
    return found;
}

std::optional<Event> FileSearch::Previous(std::int64_t beforeMicros) {
    error_.clear();
    // Read a stretch before the time, then one twice as long, until a crossing is found that
    // the stretch's start cannot have made up (a crossing the holdoff of an unseen one would
    // have passed over), or the file's start is reached.
    std::int64_t span = std::max<std::int64_t>(Lead(), 10 * kLeadMicros);
    std::optional<recording::Position> last;
    for (;;) {
        const std::int64_t from = Before(beforeMicros, span);
        std::optional<replay::IndexEntry> entry;
        if (index_) entry = index_->AtOrBefore(from);
        const bool whole = !entry || (last && entry->at == *last);
        const recording::Position start = whole ? file_.BodyStart() : entry->at;
        const std::int64_t trusted = whole ? std::numeric_limits<std::int64_t>::min()
                                           : entry->micros + settings_.holdoffMicros;
        std::optional<Event> found;
        Scan(
            file_.Descriptor(), start, settings_, error_,
            [&](const Event& event) {
                if (event.micros >= beforeMicros) return false;
                if (event.micros >= trusted) found = event;
                return true;
            },
            // Any later crossing lies after this row, unless one waits for its minimum
            // duration.
            [&](std::int64_t micros, const Detector& detector) {
                return micros >= beforeMicros && !detector.Waiting();
            });
        if (found || whole || !error_.empty()) return found;
        last = start;
        span = span > std::numeric_limits<std::int64_t>::max() / 4 ? span : span * 2;
    }
}

bool FileSearch::ForEach(const std::function<void(const Event&)>& fn) {
    error_.clear();
    Scan(
        file_.Descriptor(), file_.BodyStart(), settings_, error_,
        [&](const Event& event) {
            fn(event);
            return true;
        },
        [](std::int64_t, const Detector&) { return false; });
    return error_.empty();
}

}  // namespace trigger
