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

// Reads from `from` with a new Detector (one that joins mid-stream unless `fromStart`),
// handing each counted crossing to `take(event, exact)` until it returns false, where `exact`
// says whether the detector was synced before that row; stops once `done(micros, detector)` is
// true after a row. The reason a read failed goes to `error`.
template <typename Take, typename Done>
void Scan(int fd, const recording::Position& from, bool fromStart, const Settings& settings,
          std::string& error, Take&& take, Done&& done) {
    recording::RecordingReader reader(fd, from);
    Detector detector(settings);
    if (!fromStart) detector.JoinMidStream();
    Line line;
    while (reader.Next(line)) {
        if (line.kind != Line::Kind::Row) {
            if (IsBreak(line)) detector.Break();
            continue;
        }
        const bool exact = detector.Synced();
        if (const auto event = detector.Feed(line.micros, line.levels)) {
            if (!take(*event, exact)) return;
        }
        if (done(line.micros, detector)) return;
    }
    if (!reader.ReadError().empty()) error = reader.ReadError();
}

std::int64_t Before(std::int64_t micros, std::int64_t lead) {
    // The file's times lie within recording::kTimeLimitMicros; what is asked need not.
    const std::int64_t floor = -recording::kTimeLimitMicros - 1;
    micros = std::clamp(micros, floor, recording::kTimeLimitMicros + 1);
    return micros - floor < lead ? floor : micros - lead;
}

}  // namespace

FileSearch::FileSearch(const recording::RecordingFile& file, const replay::RecordingIndex* index,
                       const Settings& settings)
    : file_(file), index_(index), settings_(Clamped(settings)) {}

std::int64_t FileSearch::Lead() const {
    return kLeadMicros + settings_.holdoffMicros + settings_.minDurationMicros;
}

// Both searches read from a seek index's entry a lead before the time asked, and again from
// one twice as far back while what they read cannot tell (the detector was not synced in
// time), until the file's start.
template <typename Read>
std::optional<Event> FileSearch::Around(std::int64_t micros, std::int64_t span, Read&& read) {
    error_.clear();
    std::optional<recording::Position> last;
    for (;;) {
        std::optional<replay::IndexEntry> entry;
        if (index_) entry = index_->AtOrBefore(Before(micros, span));
        const bool fromStart = !entry || (last && entry->at == *last);
        const recording::Position start = fromStart ? file_.BodyStart() : entry->at;
        bool told = true;
        const std::optional<Event> found = read(start, fromStart, told);
        if (told || fromStart || !error_.empty()) return found;
        last = start;
        span = span > std::numeric_limits<std::int64_t>::max() / 4 ? span : span * 2;
    }
}

std::optional<Event> FileSearch::Next(std::int64_t afterMicros) {
    return Around(afterMicros, Lead(),
                  [&](const recording::Position& start, bool fromStart, bool& told) {
                      std::optional<Event> found;
                      Scan(
                          file_.Descriptor(), start, fromStart, settings_, error_,
                          [&](const Event& event, bool exact) {
                              if (event.micros <= afterMicros) return true;
                              told = exact;
                              found = event;
                              return false;
                          },
                          // Past the time, a detector not yet synced may have missed one.
                          [&](std::int64_t micros, const Detector& detector) {
                              if (micros <= afterMicros || detector.Synced()) return false;
                              told = false;
                              return true;
                          });
                      return found;
                  });
}

std::optional<Event> FileSearch::Previous(std::int64_t beforeMicros) {
    // What a read found where its detector was synced holds for the reads after it: from its
    // first synced row on it saw every crossing there is, so the next read, from further back,
    // need only go up to that row.
    std::int64_t upTo =
        beforeMicros == std::numeric_limits<std::int64_t>::min() ? beforeMicros : beforeMicros - 1;
    return Around(beforeMicros, std::max(Lead(), 10 * kLeadMicros),
                  [&](const recording::Position& start, bool fromStart, bool& told) {
                      std::optional<Event> found;
                      std::optional<std::int64_t> syncedAt;
                      Scan(
                          file_.Descriptor(), start, fromStart, settings_, error_,
                          [&](const Event& event, bool exact) {
                              if (event.micros > upTo) return false;
                              if (exact) found = event;
                              return true;
                          },
                          // Any later crossing lies after this row, unless one waits for its
                          // minimum duration.
                          [&](std::int64_t micros, const Detector& detector) {
                              if (!syncedAt && detector.Synced()) syncedAt = micros;
                              return micros > upTo && !detector.Waiting();
                          });
                      // None since the detector synced says nothing of the rows before.
                      told = found.has_value();
                      if (syncedAt) upTo = std::min(upTo, *syncedAt);
                      return found;
                  });
}

bool FileSearch::ForEach(const std::function<bool(const Event&)>& fn) {
    error_.clear();
    Scan(
        file_.Descriptor(), file_.BodyStart(), true, settings_, error_,
        [&](const Event& event, bool) { return fn(event); },
        [](std::int64_t, const Detector&) { return false; });
    return error_.empty();
}

}  // namespace trigger
