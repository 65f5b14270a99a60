// SPDX-License-Identifier: GPL-3.0-or-later
// The export's passes over a recording, each reading it line by line (in pieces on several
// threads, piece_reader.h): the survey (the intervals between rows, and the lines passed over),
// the stretches between marks and silences, and a stretch's samples as the session file takes
// them; and the progress through
// them, which also says when to stop (cancelled, or the recording changed). On the exporting
// thread. A read error is held by the reader, a stop by the progress; neither writes anything.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recording/recording_reader.h"
#include "sigrok_export/export_checks.h"
#include "sigrok_export/export_recording.h"
#include "sigrok_export/piece_reader.h"
#include "sigrok_export/sampling.h"
#include "sigrok_export/session_file.h"

namespace sigrok_export {

using recording::Line;
using recording::Position;
using recording::RecordingFile;
using recording::RecordingReader;

// "12.000500": seconds with six decimals, as the recording writes its times.
std::string Seconds(std::int64_t micros);

// Reports the share done from the lines read: the survey is the first quarter, counting the
// stretches the second, writing them the second half. Says when to stop.
class Progress {
  public:
    enum class Phase { Survey, Count, Write };

    Progress(const ExportRequest& request, const RecordingFile& file, const InputWatch& watch);

    // One line read at `offset`. False once the export is to stop.
    bool Line(Phase phase, std::uint64_t offset);
    // Empty while the export may go on, else why not: "cancelled", or how the recording changed.
    const std::string& Stop();
    // Stop's reason is that the export was asked to stop (its words are the user's language).
    bool Cancelled() const { return cancelled_; }

  private:
    const std::function<void(double)>& report_;
    const std::atomic<bool>* cancel_;
    const InputWatch& watch_;
    std::uint64_t begin_;
    std::uint64_t body_;
    std::uint64_t lines_ = 0;
    double reported_ = 0;
    std::string why_;
    bool cancelled_ = false;
};

// The first pass: the intervals between rows with no mark between them, and what was passed over.
struct Survey {
    std::optional<std::int64_t> medianMicros;
    std::uint64_t badLines = 0;
    std::vector<std::string> badTold;
    std::string error;
};

Survey SurveyRecording(const RecordingFile& file, const ExportRequest& request, Progress& progress);

// Threads and piece size the request reads with.
unsigned ReadThreads(const ExportRequest& request);
std::size_t PieceBytes(const ExportRequest& request);

struct Stretch {
    Position start;  // reads the stretch's first row first
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::uint64_t rows = 0;
    Position next;  // where the next stretch's search starts
    std::string endedBy;
};

// The stretches of a recording one after the other, in one pass over its lines.
class StretchFinder {
  public:
    StretchFinder(PieceReader& reader, std::int64_t pauseMicros, Progress::Phase phase,
                  Progress& progress)
        : reader_(reader), pauseMicros_(pauseMicros), phase_(phase), progress_(progress) {}
    // Only rows from `from` to `to` (µs, both in); a stretch ends at a row outside them.
    void Within(std::optional<std::int64_t> from, std::optional<std::int64_t> to) {
        from_ = from;
        to_ = to;
    }
    // The next stretch; empty when no row is left (or on a read error, which the reader then
    // holds, or a stop).
    std::optional<Stretch> Next();

  private:
    PieceReader& reader_;
    std::int64_t pauseMicros_;
    Progress::Phase phase_;
    Progress& progress_;
    std::optional<std::int64_t> from_;
    std::optional<std::int64_t> to_;
    // The row after a pause, which starts the next stretch, and the place before it.
    std::optional<std::int64_t> carried_;
    Position carriedAt_;
};

// One stretch's samples (none when `stretch` is empty), sampled from the rows as they are read.
class StretchSource final : public SampleSource {
  public:
    StretchSource(PieceReader& reader, const std::optional<Stretch>& stretch,
                  const SessionSpec& spec, Progress& progress);

    std::string Fill(std::span<acquisition::Levels> out) override;
    void Mark() override;
    void Rewind() override;
    // Why the file is not to be kept for what happened to the recording, or empty.
    const std::string& InputError() const { return inputError_; }
    void SetInputError(const std::string& why) { inputError_ = why; }

  private:
    std::optional<Row> NextRow();

    struct Place {
        StretchSampler::State sampler;
        std::uint64_t fed = 0;
        Position here;
    };
    PieceReader& reader_;
    const std::optional<Stretch>& stretch_;
    Progress& progress_;
    StretchSampler sampler_;
    std::uint64_t fed_ = 0;  // rows handed to the sampler
    Place mark_;
    bool endedEarly_ = false;
    std::string inputError_;
};

}  // namespace sigrok_export
