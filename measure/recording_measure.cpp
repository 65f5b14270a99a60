// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/recording_measure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "measure/statistics_csv.h"
#include "process/messages.h"
#include "process/text.h"
#include "recording/csv_format.h"

namespace measure {

namespace {

using recording::Entry;
using recording::Line;

// A mark's entry, or none for a line that is neither a row nor a mark (a note other than a
// possible loss, a bad line).
std::optional<Entry> MarkOf(const Line& line) {
    // The time is copied for each kind; count and to are filled only for the kinds that carry them
    // and otherwise keep Entry's defaults.
    Entry e;
    e.micros = line.micros;
    switch (line.kind) {
        case Line::Kind::Plugged:
            e.kind = Entry::Kind::Plugged;
            return e;
        case Line::Kind::Unplugged:
            e.kind = Entry::Kind::Unplugged;
            return e;
        case Line::Kind::Missing:
            e.kind = Entry::Kind::Dropped;
            e.count = line.count;
            return e;
        case Line::Kind::Jump:
            e.kind = Entry::Kind::Jump;
            e.to = line.to;
            return e;
        case Line::Kind::Note:
            // Of the free-text notes only a possible loss says something about the rows around it,
            // so it alone becomes a mark, as a silence.
            if (!recording::IsPossibleLoss(line.text)) return std::nullopt;
            e.kind = Entry::Kind::Silence;
            return e;
        case Line::Kind::Row:
        case Line::Kind::Bad:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

calibration::Channels RecordingCalibration(const recording::RecordingHeader& head,
                                           const std::string& path,
                                           std::vector<std::string>& notes) {
    // Starts from the defaults and overwrites channel by channel, so where two usable comments
    // name the same channel the later one in the head wins.
    calibration::Channels channels = calibration::kDefaultChannels;
    for (const std::string& comment : head.notes) {
        int channel = -1;
        std::string problem;
        if (const auto read = calibration::ParseCommentText(comment, &channel, &problem)) {
            channels[static_cast<std::size_t>(channel)] = *read;
        } else if (!problem.empty()) {
            // An empty problem means the comment is no calibration at all and is passed over
            // silently; a text in it means one was meant but refused, and the channel's entry is
            // left as it was.
            notes.push_back(process::Filled(
                process::Translate(
                    "measure",
                    "%1 notes a calibration for channel %2 that cannot be used (%3): measured "
                    "as 5 V / 255 per count"),
                {path, std::string(1, calibration::Letter(channel)), problem}));
        }
    }
    return channels;
}

RecordingMeasurement MeasureRecording(const recording::RecordingFile& file, const std::string& path,
                                      std::optional<std::int64_t> fromMicros,
                                      std::optional<std::int64_t> toMicros,
                                      const ExtraColumnsFn& extra) {
    RecordingMeasurement result;
    const calibration::Channels channels = RecordingCalibration(file.Head(), path, result.notes);
    const auto inside = [&](std::int64_t micros) {
        // Both ends count as inside, and an end not given leaves that side open.
        return (!fromMicros || micros >= *fromMicros) && (!toMicros || micros <= *toMicros);
    };
    std::string readError;
    std::uint64_t badLines = 0;
    // The marks since the stretch's last row, handed on only when another of its rows comes:
    // at most one of each kind, the missing reports added up, so that a file of nothing but
    // marks takes no memory.
    const EntrySource entries = [&](const EntryCallback& fn) {
        // Each call opens a new reader at the file's start, so the source can be run again for the
        // extra columns and gives the same entries.
        recording::RecordingReader reader(file);
        // One slot per kind, indexed by the kind's value; Trigger has to stay the highest kind for
        // the array to be long enough.
        std::array<std::optional<Entry>, static_cast<std::size_t>(Entry::Kind::Trigger) + 1>
            pending;
        const auto flush = [&] {
            // The marks go out in the order of their kinds' values, not of their lines in the
            // file, and each slot is emptied so that no mark is handed on twice.
            for (std::optional<Entry>& mark : pending) {
                if (mark) fn(*mark);
                mark.reset();
            }
        };
        bool any = false;
        bool rowAfter = false;  // a row of the file after the stretch's last one
        // Counted afresh in each pass; without this a second pass would report every bad line
        // twice.
        badLines = 0;
        // Reads on to the file's end even past the last time asked for, since after a jump mark
        // the rows' times may come back into the stretch.
        for (Line line; reader.Next(line);) {
            if (line.kind == Line::Kind::Bad) {
                ++badLines;
                continue;
            }
            if (line.kind == Line::Kind::Row) {
                if (!inside(line.micros)) {
                    // A row outside counts as following the stretch only once a row inside was
                    // seen. From 1 s to 2 s with rows at 0.5, 1.0, 1.5 and 2.5 s, the first leaves
                    // this false and the last sets it, so marks after 1.5 s are not handed on.
                    rowAfter = any;
                    continue;
                }
                // Marks that came between two rows of the stretch go out before the second of
                // them, which is where they break the sequence.
                if (any) flush();
                any = true;
                rowAfter = false;
                Entry row;
                row.micros = line.micros;
                row.levels = line.levels;
                fn(row);
                continue;
            }
            // Marks before the stretch's first row lie between none of its rows and are dropped.
            if (!any) continue;
            if (const std::optional<Entry> mark = MarkOf(line)) {
                std::optional<Entry>& slot = pending[static_cast<std::size_t>(mark->kind)];
                if (slot) {
                    // A repeated mark keeps the first one's time and adds its count: missing 3 and
                    // then missing 4 become one mark of 7.
                    slot->count += mark->count;
                } else {
                    slot = mark;
                }
            }
        }
        // Marks after the last row count where nothing comes after them (the board
        // unplugged at the end), as a span of the history that reaches its newest report.
        if (!rowAfter) flush();
        // Only ever set, never cleared, so a failure in the first pass still shows after a later
        // pass that went well.
        if (!reader.ReadError().empty()) readError = reader.ReadError();
    };
    result.measurement = MeasureEntries(entries, channels);
    // Taken before the extra columns run the source again and reset the counter.
    result.badLines = badLines;
    // After a failed read the second pass is spared, as the error is returned in any case.
    if (extra && readError.empty()) {
        result.extra = extra(entries, channels);
        // The notes are moved into the common list, so the caller prints one list and must not
        // look for them in extra.
        for (std::string& note : result.extra->notes) result.notes.push_back(std::move(note));
    }
    if (!readError.empty()) {
        result.error = process::Filled(
            process::Translate("measure", "cannot measure %1: reading it failed: %2"),
            {path, readError});
        return result;
    }
    if (badLines != 0) {
        result.notes.push_back(process::Filled(
            badLines == 1 ? process::Translate("measure", "passed over 1 bad line of %2")
                          : process::Translate("measure", "passed over %1 bad lines of %2"),
            {std::to_string(badLines), path}));
    }
    if (result.measurement.Empty()) {
        result.notes.push_back(process::Filled(
            fromMicros || toMicros
                ? process::Translate("measure", "%1 has no rows in the stretch asked for")
                : process::Translate("measure", "%1 has no rows"),
            {path}));
    }
    return result;
}

int RunMeasureCommand(const MeasureRequest& request) {
    const recording::RecordingFile file = recording::RecordingFile::Open(request.input);
    if (!file.Ok()) {
        process::Say(process::Filled(process::Translate("measure", "cannot measure %1: %2"),
                                     {request.input, file.Error()}));
        return 2;
    }
    const RecordingMeasurement m = MeasureRecording(file, request.input, request.fromMicros,
                                                    request.toMicros, request.extraColumns);
    if (!m.error.empty()) {
        process::Say(m.error);
        return 2;
    }
    if (m.extra && !m.extra->error.empty()) {
        process::Say(process::Filled(process::Translate("measure", "cannot measure %1: %2"),
                                     {request.input, m.extra->error}));
        return 2;
    }
    for (const std::string& note : m.notes) process::Say(note);
    // The whole text is built before anything is written, so the failures above leave standard
    // output empty.
    std::string text;
    if (m.extra) {
        text = CsvHeader() + "," + m.extra->header + "\n";
        for (int c = 0; c < static_cast<int>(kChannels); ++c)
            text +=
                CsvRow(m.measurement, c) + "," + m.extra->rows[static_cast<std::size_t>(c)] + "\n";
    } else {
        text = CsvText(m.measurement);
    }
    // Cleared so that a reason left by an earlier call is not given for this write; if it is still
    // 0 after a failure, the general text is used.
    errno = 0;
    // The flush is part of the test: output is buffered, so a full disk may show only there.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        process::Say(process::Filled(
            process::Translate("measure", "cannot write the measurement to standard output: %1"),
            {errno ? std::strerror(errno) : process::Translate("measure", "the write failed")}));
        return 2;
    }
    return 0;
}

}  // namespace measure
