// SPDX-License-Identifier: GPL-3.0-or-later
// The trigger's searches under libFuzzer: the input's first 8 bytes are a trigger's settings
// (channel, edge and gain's sign, level, hysteresis, holdoff, minimum duration), the rest a
// recording file.
// Whatever both hold, every search ends; the crossings listed from the file's start lie
// within the rows' times; where the rows' times only go forward (no jump), the searches with
// the seek index find the same crossings as the listing, and so do the history's searches
// over the same rows and marks; and a trigger's mark that the reader hands over writes back
// as the same mark.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "history/report_history.h"
#include "recording/csv_format.h"
#include "recording/line_grammar.h"
#include "recording/recording_reader.h"
#include "replay/recording_index.h"
#include "tests/fuzz/fuzz_files.h"
#include "trigger/trigger.h"

namespace {

using fuzz_files::Check;
using recording::Line;

constexpr std::size_t kSettingsBytes = 8;
constexpr std::size_t kQueries = 24;

trigger::Settings SettingsFrom(const std::uint8_t* b) {
    trigger::Settings s;
    s.channel = b[0] % acquisition::kChannels;
    s.edge = static_cast<trigger::Edge>(b[1] % 3);
    s.negativeGain = (b[1] / 3) % 2 == 1;
    s.level = b[2] + b[3] / 256.0;
    s.hysteresis = b[4] % 16;
    s.holdoffMicros = (b[5] % 12) * 250000;  // 0 to 2.75 s
    s.minDurationMicros = b[6] < 128 ? 0 : (b[6] - 128) * 20000;  // up to 2.5 s
    s.preTrigger = b[7] / 255.0;
    return s;
}

struct Read {
    std::vector<Line> rowsAndBreaks;  // rows, and Plugged standing for any break
    bool jumps = false;
    std::int64_t first = INT64_MAX;
    std::int64_t last = INT64_MIN;
};

Read ReadFile(const recording::RecordingFile& file) {
    Read read;
    recording::RecordingReader reader(file);
    Line line;
    while (reader.Next(line)) {
        if (line.kind == Line::Kind::Row) {
            read.first = std::min(read.first, line.micros);
            read.last = std::max(read.last, line.micros);
            read.rowsAndBreaks.push_back(line);
        } else if (line.kind == Line::Kind::Jump || line.kind == Line::Kind::Plugged ||
                   line.kind == Line::Kind::Unplugged || line.kind == Line::Kind::Missing ||
                   (line.kind == Line::Kind::Note && recording::IsPossibleLoss(line.text))) {
            read.jumps = read.jumps || line.kind == Line::Kind::Jump;
            Line mark;
            mark.kind = Line::Kind::Plugged;
            mark.micros = line.micros;
            read.rowsAndBreaks.push_back(mark);
        } else if (line.kind == Line::Kind::Note) {
            if (const auto mark = recording::ParseTriggerMark(line.text)) {
                std::string written;
                recording::AppendEntry(written, recording::TriggerEntry(line.micros, *mark));
                // "# <seconds> " and the text, without its line end: the same mark (its level
                // perhaps with more decimals).
                const std::string text = written.substr(written.find(' ', 2) + 1);
                Check(recording::ParseTriggerMark(text.substr(0, text.size() - 1)) == mark,
                      "a trigger's mark writes back as read");
            }
        }
        line.text = {};
    }
    return read;
}

std::optional<trigger::Event> FirstAfter(const std::vector<trigger::Event>& events,
                                         std::int64_t t) {
    for (const auto& e : events) {
        if (e.micros > t) return e;
    }
    return std::nullopt;
}
std::optional<trigger::Event> LastBefore(const std::vector<trigger::Event>& events,
                                         std::int64_t t) {
    std::optional<trigger::Event> found;
    for (const auto& e : events) {
        if (e.micros < t) found = e;
    }
    return found;
}

std::vector<std::int64_t> Times(const std::vector<trigger::Event>& events, const Read& read) {
    std::vector<std::int64_t> at{INT64_MIN, INT64_MAX, read.first, read.last,
                                 (read.first / 2) + (read.last / 2)};
    for (std::size_t i = 0; i < events.size() && at.size() < kQueries; ++i) {
        at.push_back(events[i].micros - 1);
        at.push_back(events[i].micros);
    }
    return at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kSettingsBytes) return 0;
    const trigger::Settings settings = SettingsFrom(data);
    const int fd = memfd_create("trigger-fuzz", MFD_CLOEXEC);
    Check(fd >= 0, "a file in memory");
    const std::size_t body = size - kSettingsBytes;
    Check(write(fd, data + kSettingsBytes, body) == static_cast<ssize_t>(body), "written");
    const recording::RecordingFile file = recording::RecordingFile::FromDescriptor(fd);
    if (!file.Ok()) return 0;
    const Read read = ReadFile(file);

    trigger::FileSearch whole(file, nullptr, settings);
    std::vector<trigger::Event> events;
    Check(whole.ForEach([&](const trigger::Event& e) {
        events.push_back(e);
        return true;
    }),
          "a file in memory reads");
    for (const auto& e : events) {
        Check(e.micros >= read.first && e.micros <= read.last, "a crossing within the rows");
    }
    replay::RecordingIndex index;
    std::atomic<bool> stop{false};
    replay::BuildIndex(file, index, stop);
    trigger::FileSearch seeking(file, &index, settings);
    const std::vector<std::int64_t> times = Times(events, read);
    for (const std::int64_t t : times) {
        const auto next = seeking.Next(t);
        const auto previous = seeking.Previous(t);
        if (read.jumps) continue;  // times that go back: a seek lands on either side
        Check(next == FirstAfter(events, t), "the index's next is the listing's");
        Check(previous == LastBefore(events, t), "the index's previous is the listing's");
    }

    // The same rows and breaks in a history (a small one, so that its ring wraps).
    if (read.jumps) return 0;
    history::ReportHistory history(1000, 64);
    for (const Line& line : read.rowsAndBreaks) {
        if (line.kind == Line::Kind::Row) {
            history.AddReport(line.micros, line.levels);
        } else {
            history.AddMark(history::MarkKind::Unplugged, line.micros);
        }
    }
    trigger::Detector detector(settings);
    std::vector<trigger::Event> held;
    for (std::uint64_t seq = history.Begin(); seq < history.End(); ++seq) {
        if (history.MarkBefore(seq)) detector.Break();
        const history::Report& r = history.At(seq);
        if (const auto e = detector.Feed(r.micros, r.levels)) held.push_back(*e);
    }
    for (const std::int64_t t : Times(held, read)) {
        Check(trigger::NextInHistory(history, settings, t) == FirstAfter(held, t),
              "the history's next is every report's");
        Check(trigger::PreviousInHistory(history, settings, t) == LastBefore(held, t),
              "the history's previous is every report's");
    }
    return 0;
}
