// SPDX-License-Identifier: GPL-3.0-or-later
#include "sigrok_export/stretches.h"

#include <algorithm>
#include <cstdio>

#include "process/text.h"
#include "recording/gap_watch.h"

namespace sigrok_export {

namespace {

// Reads a recording line by line for the export. SurveyRecording takes the median interval between
// rows and gathers the bad lines, StretchFinder cuts the rows into stretches, and StretchSource
// feeds one stretch's rows to the sampler. A stretch is handed over as a start position and a row
// count; the source seeks to that start and reads that many rows. Each loop passes the offset of
// the line it read to a shared Progress and gives up when that answers false. Progress keeps the
// first reason to stop, so after an empty or short result the caller asks it, and the reader for a
// read error, what happened.
constexpr std::uint64_t kProgressLines = 64 * 1024;
constexpr std::size_t kBadLinesTold = 3;

// The recorder's mark of a silence (recording/gap_watch.h), which the reader hands over as a
// note.
bool IsSilence(const Line& line) {
    return line.kind == Line::Kind::Note && recording::IsPossibleLoss(line.text);
}

bool IsMark(const Line& line) {
    return line.kind == Line::Kind::Plugged || line.kind == Line::Kind::Unplugged ||
           line.kind == Line::Kind::Missing || line.kind == Line::Kind::Jump || IsSilence(line);
}

// Words the reason a stretch ended. Callers pass only lines for which IsMark holds, so the default
// branch is left with silence notes, whose own text is shown.
std::string MarkText(const Line& mark) {
    switch (mark.kind) {
        case Line::Kind::Unplugged:
            return process::Filled(
                process::Translate("sigrok_export", "the board was unplugged at %1 s"),
                {Seconds(mark.micros)});
        case Line::Kind::Plugged:
            return process::Filled(
                process::Translate("sigrok_export", "the board was plugged in again at %1 s"),
                {Seconds(mark.micros)});
        case Line::Kind::Missing:
            // Both wordings get the same two values; the singular skips %1, so its time must still
            // be written as %2.
            return process::Filled(
                mark.count == 1
                    ? process::Translate("sigrok_export", "1 report was missing at %2 s")
                    : process::Translate("sigrok_export", "%1 reports were missing at %2 s"),
                {std::to_string(mark.count), Seconds(mark.micros)});
        case Line::Kind::Jump:
            return process::Filled(
                process::Translate("sigrok_export", "the replay jumped from %1 s to %2 s"),
                {Seconds(mark.micros), Seconds(mark.to)});
        default:
            return process::Filled(process::Translate("sigrok_export", "%1 at %2 s"),
                                   {mark.text, Seconds(mark.micros)});
    }
}

}  // namespace

std::string Seconds(std::int64_t micros) {
    // Room for the longest result: a sign, 13 digits, the point and six decimals make 21
    // characters for the largest 64-bit count of microseconds.
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(micros) / 1e6);
    return text;
}

// Keeps references into the request and to the watch, which must outlive it. body_ is computed
// from begin_, so begin_ must stay declared before it. The inner min stops the unsigned difference
// from wrapping when the body would start past the end, and the 1 keeps Line from dividing by
// zero: 1000 bytes with the body at 100 give 900.
Progress::Progress(const ExportRequest& request, const RecordingFile& file, const InputWatch& watch)
    : report_(request.progress),
      cancel_(request.cancel),
      watch_(watch),
      begin_(file.Head().bodyOffset),
      body_(std::max<std::uint64_t>(file.Size() - std::min(file.Size(), begin_), 1)) {}

bool Progress::Line(Phase phase, std::uint64_t offset) {
    // Between the full checks, one line in 65536, only a stop already found is reported, which
    // keeps the cost per line to a counter.
    if (++lines_ % kProgressLines != 0) return why_.empty();
    if (report_) {
        // Clamped to 0 to 1 at both ends. Halfway through the body the survey stands at 0.125, the
        // count at 0.375 and the writing at 0.75.
        const double within =
            static_cast<double>(std::min(offset - std::min(offset, begin_), body_)) /
            static_cast<double>(body_);
        const double share = phase == Phase::Survey  ? within / 4
                             : phase == Phase::Count ? 0.25 + within / 4
                                                     : 0.5 + within / 2;
        // A seek back (a chunk made again) reads lines twice: never report less than before.
        if (share > reported_) {
            reported_ = share;
            report_(share);
        }
    }
    return Stop().empty();
}

// Once a reason is found it stays, and neither the flag nor the watch is asked again. Cancelling
// is looked at first, so it wins over a change of the recording.
const std::string& Progress::Stop() {
    if (why_.empty()) {
        if (cancel_ && cancel_->load()) {
            why_ = process::Translate("sigrok_export", "cancelled");
            cancelled_ = true;
        } else {
            why_ = watch_.Changed();
        }
    }
    return why_;
}

unsigned ReadThreads(const ExportRequest& request) {
    return request.threads != 0 ? request.threads : DefaultReadThreads();
}

std::size_t PieceBytes(const ExportRequest& request) {
    return request.pieceBytes != 0 ? request.pieceBytes : kPieceBytes;
}

// After a stop the result has neither a median nor an error; only progress.Stop() tells that it is
// incomplete.
Survey SurveyRecording(const RecordingFile& file, const ExportRequest& request,
                       Progress& progress) {
    Survey survey;
    IntervalHistogram intervals;
    PieceReader reader(file, ReadThreads(request), PieceBytes(request));
    reader.StopWhen(request.cancel);  // within 64 KiB of reading, also inside a line without an end
    Line line;
    std::optional<std::int64_t> previous;
    while (reader.Next(line)) {
        if (!progress.Line(Progress::Phase::Survey, line.offset)) return survey;
        if (line.kind == Line::Kind::Row) {
            // A mark clears `previous`, so no interval spans it: rows at 0 and 1000, a mark, then
            // 5000000 and 5001000 add 1000 twice. Bad lines and other notes leave it, and the
            // interval runs across them.
            if (previous) intervals.Add(line.micros - *previous);
            previous = line.micros;
        } else if (IsMark(line)) {
            previous.reset();
        } else if (line.kind == Line::Kind::Bad) {
            if (survey.badTold.size() < kBadLinesTold)
                survey.badTold.push_back(recording::Describe(line));
            ++survey.badLines;
        }
    }
    survey.error = reader.ReadError();
    survey.medianMicros = intervals.Median();
    return survey;
}

// Collects rows until a mark, a pause, a row out of range or the end. The rows themselves are not
// kept, only where they start, their first and last times and their number.
std::optional<Stretch> StretchFinder::Next() {
    Stretch stretch;
    // The reader is already past the row that showed the pause, so it is taken from here and not
    // read again.
    if (carried_) {
        stretch.start = carriedAt_;
        stretch.first = stretch.last = *carried_;
        stretch.rows = 1;
        carried_.reset();
    }
    Line line;
    Position before = reader_.Here();
    while (reader_.Next(line)) {
        if (!progress_.Line(phase_, line.offset)) return std::nullopt;
        // A row out of range before the stretch has begun is passed over; after that it ends the
        // stretch.
        if (line.kind == Line::Kind::Row &&
            ((from_ && line.micros < *from_) || (to_ && line.micros > *to_))) {
            // Within a stretch times only go forward: past the range's end, or (after a
            // replay's jump, which ended the stretch before) before its start.
            if (stretch.rows > 0) {
                stretch.next = reader_.Here();
                stretch.endedBy = process::Filled(
                    process::Translate("sigrok_export", "the stretch asked for ends at %1 s"),
                    {Seconds(to_ && line.micros > *to_ ? *to_ : *from_)});
                return stretch;
            }
        } else if (line.kind == Line::Kind::Row) {
            if (stretch.rows == 0) {
                stretch.start = before;
                stretch.first = line.micros;
            } else if (line.micros - stretch.last > pauseMicros_) {
                stretch.next = before;
                stretch.endedBy = process::Filled(
                    process::Translate("sigrok_export", "no report came for %1 s from %2 s"),
                    {Seconds(line.micros - stretch.last), Seconds(stretch.last)});
                carried_ = line.micros;
                carriedAt_ = before;
                return stretch;
            }
            stretch.last = line.micros;
            ++stretch.rows;
        } else if (IsMark(line) && stretch.rows > 0) {
            stretch.next = reader_.Here();
            stretch.endedBy = MarkText(line);
            return stretch;
        }
        before = reader_.Here();
    }
    // A stretch cut off by a stop or a read error is withheld, since its row count would be too
    // small.
    if (stretch.rows == 0 || reader_.Stopped() || !reader_.ReadError().empty()) return std::nullopt;
    stretch.next = reader_.Here();
    stretch.endedBy = process::Translate("sigrok_export", "the recording ends");
    return stretch;
}

// The sampler's callback holds `this`, so a copy would go on pulling rows through the original.
// `stretch` is kept by reference and must outlive the source.
StretchSource::StretchSource(PieceReader& reader, const std::optional<Stretch>& stretch,
                             const SessionSpec& spec, Progress& progress)
    : reader_(reader),
      stretch_(stretch),
      progress_(progress),
      sampler_(spec.samples, spec.rate, [this] { return NextRow(); }) {
    if (stretch_) reader_.Seek(stretch_->start);
}

// A stop is named before a read error, and that before an early end, because a changed recording
// can cause the other two. An error set earlier stays when nothing new is found.
std::string StretchSource::Fill(std::span<acquisition::Levels> out) {
    sampler_.Fill(out);  // always whole: after the last row its levels hold
    if (const std::string& stop = progress_.Stop(); !stop.empty()) {
        inputError_ = stop;
    } else if (!reader_.ReadError().empty()) {
        inputError_ = "reading it failed: " + reader_.ReadError();
    } else if (endedEarly_) {
        // Also when its size and time were put back.
        inputError_ = "it was cut short while it was exported";
    }
    return inputError_;
}

void StretchSource::Mark() {
    mark_ = {sampler_.Saved(), fed_, reader_.Here()};
}

// Sampler, row count and reader go back together; if one stayed, rows would be fed twice or left
// out. endedEarly_ and inputError_ are not taken back.
void StretchSource::Rewind() {
    sampler_.Restore(mark_.sampler);
    fed_ = mark_.fed;
    reader_.Seek(mark_.here);
}

// Counting is enough to find the stretch's end, as no mark or row out of range lies between its
// rows. Other lines are passed over uncounted.
std::optional<Row> StretchSource::NextRow() {
    Line line;
    while (stretch_ && fed_ < stretch_->rows) {
        if (!reader_.Next(line)) {
            endedEarly_ = true;
            return std::nullopt;
        }
        if (!progress_.Line(Progress::Phase::Write, line.offset)) return std::nullopt;
        if (line.kind == Line::Kind::Row) {
            ++fed_;
            return Row{line.micros, line.levels};
        }
    }
    return std::nullopt;
}

}  // namespace sigrok_export
