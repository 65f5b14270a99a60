// SPDX-License-Identifier: GPL-3.0-or-later
#include "export_recording.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "calibration.h"
#include "gap_watch.h"
#include "recording_reader.h"
#include "sampling.h"
#include "session_file.h"

namespace sigrok_export {

namespace {

using replay::Line;
using replay::Position;
using replay::RecordingFile;
using replay::RecordingReader;

// Splits a recording into stretches of unbroken rows and writes each one as a session file.
// ExportRecording first surveys the whole recording for its median interval, which gives the
// default rate and the pause that ends a stretch. It then walks the stretches with FindStretch
// once to count them and check the output names, and again to write them, each through
// WriteStretch. One reader serves both walks and the sampling, so each step seeks to a saved
// Position before it reads. One Progress object runs through all passes and carries both the share
// done and the cancel flag.
constexpr std::uint64_t kProgressLines = 64 * 1024;
constexpr std::size_t kBadLinesTold = 3;
// A pause without reports is a gap where the recorder would have marked it as one (the kernel's
// queue of 64 reports overflowing), so that a recording from before the recorder marked them
// reads alike: 64 intervals, an interval taken as at least 1 ms.
constexpr std::int64_t kPauseIntervals = recording::GapWatch::kFactor;
constexpr std::int64_t kShortestInterval = recording::GapWatch::kShortestIntervalMicros;
// The fastest report rate a recording has: the board's 1000 a second, replayed at x16 and
// recorded. A median rate beyond it (reports stamped alike) is taken as this.
constexpr std::uint32_t kFastestMedianRate = 20'000;

std::string Seconds(std::int64_t micros) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(micros) / 1e6);
    return text;
}

// Reports the share done from the lines read: the survey is the first quarter, counting the
// stretches the second, writing them (each read twice) the second half.
class Progress {
  public:
    enum class Phase { Survey, Count, Write };

    // Both subtractions are held at zero or above, since the sizes are unsigned, and the body
    // counts as at least 1 byte so that an empty one does not divide by zero.
    Progress(const ExportRequest& request, const RecordingFile& file)
        : report_(request.progress),
          cancel_(request.cancel),
          begin_(file.Head().bodyOffset),
          body_(std::max<std::uint64_t>(file.Size() - std::min(file.Size(), begin_), 1)) {}

    // One line read at `offset`. False once cancelled.
    bool Line(Phase phase, std::uint64_t offset) {
        // The cancel flag is looked at only on every 65,536th line, counted across all passes. In
        // between this returns true even when cancelled, so callers check Cancelled() themselves
        // once a pass is over.
        if (++lines_ % kProgressLines != 0) return true;
        if (report_) {
            const double within =
                static_cast<double>(std::min(offset - std::min(offset, begin_), body_)) /
                static_cast<double>(body_);
            // Halfway through the body the survey reports 0.125, the count 0.375 and the writing
            // 0.75.
            const double share = phase == Phase::Survey  ? within / 4
                                 : phase == Phase::Count ? 0.25 + within / 4
                                                         : 0.5 + within / 2;
            // Each stretch is read twice: never report less than before.
            if (share > reported_) {
                reported_ = share;
                report_(share);
            }
        }
        return !Cancelled();
    }
    // Without a flag in the request the export cannot be cancelled.
    bool Cancelled() const { return cancel_ && cancel_->load(); }

  private:
    // A reference to the request's own callback, so the request must outlive this object.
    const std::function<void(double)>& report_;
    const std::atomic<bool>* cancel_;
    std::uint64_t begin_;
    std::uint64_t body_;
    std::uint64_t lines_ = 0;
    double reported_ = 0;
};

// The recorder's mark of a silence (recording/gap_watch.h): "no report for 812.5 ms, the
// stream's interval is 1.0 ms: a possible loss". The reader hands it over as a note.
bool IsSilence(const Line& line) {
    return line.kind == Line::Kind::Note && line.text.starts_with("no report for ") &&
           line.text.ends_with(": a possible loss");
}

// Whatever counts as a mark here both ends a stretch and keeps the interval across it out of the
// median. A new kind of mark also needs its wording in MarkText, whose default case repeats the
// line's text.
bool IsMark(const Line& line) {
    return line.kind == Line::Kind::Plugged || line.kind == Line::Kind::Unplugged ||
           line.kind == Line::Kind::Missing || line.kind == Line::Kind::Jump || IsSilence(line);
}

std::string MarkText(const Line& mark) {
    switch (mark.kind) {
        case Line::Kind::Unplugged:
            return "the board was unplugged at " + Seconds(mark.micros) + " s";
        case Line::Kind::Plugged:
            return "the board was plugged in again at " + Seconds(mark.micros) + " s";
        case Line::Kind::Missing:
            return std::to_string(mark.count) +
                   (mark.count == 1 ? " report was" : " reports were") + " missing at " +
                   Seconds(mark.micros) + " s";
        case Line::Kind::Jump:
            return "the replay jumped from " + Seconds(mark.micros) + " s to " + Seconds(mark.to) +
                   " s";
        default:
            return std::string(mark.text) + " at " + Seconds(mark.micros) + " s";
    }
}

// The first pass: the intervals between rows with no mark between them, and what was passed over.
struct Survey {
    std::optional<std::int64_t> medianMicros;
    std::uint64_t badLines = 0;
    std::vector<std::string> badTold;
    std::string error;
};

Survey SurveyRecording(const RecordingFile& file, Progress& progress) {
    Survey survey;
    IntervalHistogram intervals;
    RecordingReader reader(file);
    Line line;
    std::optional<std::int64_t> previous;
    while (reader.Next(line)) {
        // Cancelled: the survey goes back without a median or an error, so the caller has to ask
        // Cancelled() before it uses the result.
        if (!progress.Line(Progress::Phase::Survey, line.offset)) return survey;
        if (line.kind == Line::Kind::Row) {
            // Rows at 1, 2 and 3 ms, a mark, then rows at 50 and 51 ms give the intervals 1, 1 and
            // 1 ms; the 47 ms across the mark are left out. A bad line does not reset `previous`,
            // so the interval across it counts.
            if (previous) intervals.Add(line.micros - *previous);
            previous = line.micros;
        } else if (IsMark(line)) {
            previous.reset();
        } else if (line.kind == Line::Kind::Bad) {
            if (survey.badTold.size() < kBadLinesTold)
                survey.badTold.push_back(replay::Describe(line));
            // All bad lines are counted, but only the first few are described, which bounds the
            // memory for a badly damaged recording.
            ++survey.badLines;
        }
    }
    // Next() returns false both at the end and on a failed read; only ReadError() tells the two
    // apart.
    survey.error = reader.ReadError();
    survey.medianMicros = intervals.Median();
    return survey;
}

struct Stretch {
    Position start;  // reads the stretch's first row first
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::uint64_t rows = 0;
    Position next;  // where the next stretch's search starts
    std::string endedBy;
};

// The stretch that starts at or after `from`; empty when no row is left (or on a read error,
// which the reader then holds).
std::optional<Stretch> FindStretch(RecordingReader& reader, const Position& from,
                                   std::int64_t pauseMicros, Progress::Phase phase,
                                   Progress& progress) {
    reader.Seek(from);
    Stretch stretch;
    Line line;
    // The position ahead of the line about to be read. Seeking to it gives that same line again,
    // which is how a row can be found here and still be read as the first of a stretch later.
    Position before = reader.Here();
    while (reader.Next(line)) {
        if (!progress.Line(phase, line.offset)) return std::nullopt;
        if (line.kind == Line::Kind::Row) {
            if (stretch.rows == 0) {
                stretch.start = before;
                stretch.first = line.micros;
            } else if (line.micros - stretch.last > pauseMicros) {
                // The row after the pause belongs to the next stretch, so the search resumes in
                // front of it. With a pause of 64 ms, rows at 10 and 80 ms are 70 ms apart and are
                // split; rows exactly 64 ms apart stay together.
                stretch.next = before;
                stretch.endedBy = "no report came for " + Seconds(line.micros - stretch.last) +
                                  " s from " + Seconds(stretch.last) + " s";
                return stretch;
            }
            stretch.last = line.micros;
            ++stretch.rows;
        } else if (IsMark(line) && stretch.rows > 0) {
            // The mark itself is used up, so the search resumes behind it. Marks that come before
            // any row are skipped above, so several in succession make no empty stretches.
            stretch.next = reader.Here();
            stretch.endedBy = MarkText(line);
            return stretch;
        }
        before = reader.Here();
    }
    // No rows up to the end is how the callers' walks finish. A read error after some rows still
    // returns those as a stretch, so the callers have to check ReadError() as well.
    if (stretch.rows == 0) return std::nullopt;
    stretch.next = reader.Here();
    stretch.endedBy = "the recording ends";
    return stretch;
}

// Each channel's value of each level in volts, from the recording's calibration lines, and
// the notes about it.
std::array<std::array<float, 256>, 8> ChannelValues(const replay::RecordingHead& head,
                                                    const std::string& input,
                                                    std::vector<std::string>& notes) {
    calibration::Channels channels;
    std::array<bool, calibration::kChannels> noted{};
    for (const std::string& comment : head.comments) {
        int channel = -1;
        // When several comments name the same channel, the last one holds. A channel that no
        // comment names keeps the default calibration.
        if (const auto read = calibration::ParseCommentText(comment, &channel)) {
            channels[static_cast<std::size_t>(channel)] = *read;
            noted[static_cast<std::size_t>(channel)] = true;
        }
    }
    std::string missing;
    for (int c = 0; c < calibration::kChannels; ++c) {
        if (!noted[static_cast<std::size_t>(c)]) missing += calibration::Letter(c);
    }
    // `missing` holds one letter per channel, so its length is the number of channels without a
    // calibration.
    if (missing.size() == calibration::kChannels) {
        notes.push_back(input +
                        " notes no calibration: every channel is taken as 5 V / 255 per count");
    } else if (!missing.empty()) {
        notes.push_back(input + " notes no calibration for channel" +
                        (missing.size() > 1 ? "s " : " ") + missing +
                        ": taken as 5 V / 255 per count");
    }
    std::array<std::array<float, 256>, 8> values{};
    for (int c = 0; c < calibration::kChannels; ++c) {
        const calibration::Channel& channel = channels[static_cast<std::size_t>(c)];
        const std::optional<double> volts = calibration::VoltsPerUnit(channel.unit);
        const std::string name = std::string("channel ") + calibration::Letter(c);
        if (!volts) {
            notes.push_back(name + " is in " + channel.unit +
                            ", which a session file cannot hold (it holds volts): exported as its "
                            "level 0-255");
        } else if (channel.unit != "V") {
            notes.push_back(name + " is in " + channel.unit + ": exported in volts");
        }
        // Each level is converted once here, calibrated value times volts per unit: with a factor
        // of 0.001, a value of 2500 becomes 2.5 V. Without a factor the level itself is stored, 0
        // to 255.
        for (int level = 0; level < 256; ++level) {
            values[static_cast<std::size_t>(c)][static_cast<std::size_t>(level)] =
                volts ? static_cast<float>(channel.Value(level) * *volts)
                      : static_cast<float>(level);
        }
    }
    return values;
}

// Writes one stretch's samples (none when `stretch` is empty) to `spec.path`.
std::string WriteStretch(RecordingReader& reader, const std::optional<Stretch>& stretch,
                         SessionSpec spec, Progress& progress) {
    // Rows handed to the sampler so far. Stopping at the stretch's own count keeps the reader out
    // of the next stretch, since a pause between two rows leaves no line that could end it.
    std::uint64_t fed = 0;
    std::string readError;
    if (stretch) reader.Seek(stretch->start);
    // The sampler pulls rows through this callback as it needs them. An empty return means no more
    // rows, whether the stretch is done, reading failed or the export was cancelled.
    StretchSampler sampler(spec.samples, spec.rate, [&]() -> std::optional<Row> {
        Line line;
        while (stretch && fed < stretch->rows && reader.Next(line)) {
            if (!progress.Line(Progress::Phase::Write, line.offset)) return std::nullopt;
            if (line.kind == Line::Kind::Row) {
                ++fed;
                return Row{line.micros, line.levels};
            }
        }
        return std::nullopt;
    });
    return WriteSessionFile(spec, [&](std::span<Levels> out) -> std::string {
        sampler.Fill(out);  // always whole: after the last row its levels hold
        // The sampler fills the chunk even when its rows ran out early, so cancelling and read
        // errors are checked after each fill; otherwise held levels would be written as if they
        // were the recording.
        if (progress.Cancelled()) return "cancelled";
        if (!reader.ReadError().empty())
            return "reading the recording failed: " + reader.ReadError();
        return {};
    });
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link counts as existing even when its target
    // is gone.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string OutputName(const std::string& output, std::size_t index) {
    if (index <= 1) return output;
    const std::string number = "-" + std::to_string(index);
    // A name that is just ".sr" has nothing in front of the suffix and gets the number at its end:
    // ".sr-2".
    if (output.size() > 3 && output.ends_with(".sr")) {
        return output.substr(0, output.size() - 3) + number + ".sr";
    }
    return output + number;
}

ExportResult ExportRecording(const ExportRequest& request) {
    ExportResult result;
    const RecordingFile file = RecordingFile::Open(request.input);
    if (!file.Ok()) {
        result.error = "cannot export " + request.input + ": " + file.Error();
        return result;
    }
    Progress progress(request, file);
    const Survey survey = SurveyRecording(file, progress);
    // Files already written stay listed in the result, so the caller can see what was finished
    // before the failure.
    const auto failed = [&](const std::string& why) {
        result.error = "cannot export " + request.input + ": " + why;
        return result;
    };
    if (progress.Cancelled()) return failed("cancelled");
    if (!survey.error.empty()) return failed("reading it failed: " + survey.error);

    result.medianRate = !request.rate;
    // The limit applies to the median rate only; a requested rate is used as given. A recording
    // without a median, such as one with a single row, is sampled at 1 Hz.
    result.rate = request.rate          ? *request.rate
                  : survey.medianMicros ? std::min(RateOf(*survey.medianMicros), kFastestMedianRate)
                                        : 1;
    if (request.rate && survey.medianMicros && RateOf(*survey.medianMicros) > *request.rate) {
        // Sampling takes the latest report at each sample time and passes over the others.
        result.notes.push_back(request.input + ": at " + std::to_string(*request.rate) +
                               " Hz, below its report rate of " +
                               std::to_string(RateOf(*survey.medianMicros)) +
                               " a second, a sample is the latest report at its time: a report "
                               "between two samples (a spike one report long) may not be in the "
                               "files");
    }
    // A median of 10 ms gives a pause of 640 ms. A median below 1 ms, or none, gives 64 ms. Both
    // walks below must use this same value, or they would find different stretches.
    const std::int64_t pauseMicros =
        kPauseIntervals * std::max(kShortestInterval, survey.medianMicros.value_or(0));
    SessionSpec spec;
    spec.overwrite = request.overwrite;
    spec.rate = result.rate;
    if (request.chunkSamples != 0) spec.chunkSamples = request.chunkSamples;
    for (int c = 0; c < calibration::kChannels; ++c) {
        spec.names[static_cast<std::size_t>(c)] = std::string("KANAL ") + calibration::Letter(c);
    }
    spec.values = ChannelValues(file.Head(), request.input, result.notes);
    if (survey.badLines != 0) {
        std::string told;
        for (const std::string& bad : survey.badTold) told += (told.empty() ? "" : "; ") + bad;
        result.notes.push_back("passed over " + std::to_string(survey.badLines) + " bad line" +
                               (survey.badLines == 1 ? "" : "s") + " of " + request.input + ": " +
                               told + (survey.badLines > survey.badTold.size() ? "; ..." : ""));
    }

    // The stretches, counted first so that no file is replaced unasked.
    RecordingReader reader(file);
    std::size_t stretches = 0;
    for (Position at = file.BodyStart();;) {
        const std::optional<Stretch> stretch =
            FindStretch(reader, at, pauseMicros, Progress::Phase::Count, progress);
        // Empty at the end of the rows, but also when cancelled or on a read error, so both are
        // checked after the loop before the count is relied on.
        if (!stretch) break;
        ++stretches;
        at = stretch->next;
    }
    if (progress.Cancelled()) return failed("cancelled");
    if (!reader.ReadError().empty()) return failed("reading it failed: " + reader.ReadError());
    // A recording without rows still makes one file, with no samples, so its name is checked too.
    for (std::size_t index = 1; index <= std::max<std::size_t>(stretches, 1); ++index) {
        const std::string name = OutputName(request.output, index);
        if (!request.overwrite && Exists(name))
            return failed(name + " exists (--overwrite replaces it)");
    }

    // The second walk starts over from the beginning and repeats the search, so the stretches need
    // not be kept in memory.
    Position at = file.BodyStart();
    for (std::size_t index = 1; index <= std::max<std::size_t>(stretches, 1); ++index) {
        const std::optional<Stretch> stretch =
            stretches == 0 ? std::nullopt
                           : FindStretch(reader, at, pauseMicros, Progress::Phase::Write, progress);
        // The first walk found a stretch here and this one did not. Cancelling also gives an empty
        // result, so it is told apart first.
        if (stretches != 0 && !stretch) {
            return failed(progress.Cancelled() ? "cancelled"
                                               : "the recording changed while it was exported");
        }
        ExportedFile written;
        written.path = OutputName(request.output, index);
        if (stretch) {
            written.samples = SampleCount(stretch->first, stretch->last, result.rate);
            written.firstMicros = stretch->first;
            written.lastMicros = stretch->last;
            written.endedBy = stretch->endedBy;
            // Saved before WriteStretch, which moves the shared reader back to the start of this
            // stretch.
            at = stretch->next;
        } else {
            written.endedBy = "the recording has no rows";
        }
        spec.path = written.path;
        spec.samples = written.samples;
        const std::string error = WriteStretch(reader, stretch, spec, progress);
        // Checked before the error, because a cancelled write also returns an error and would
        // otherwise be reported as a file that cannot be written.
        if (progress.Cancelled()) return failed("cancelled");
        if (!error.empty()) {
            result.error = "cannot write " + written.path + ": " + error;
            return result;
        }
        result.files.push_back(written);
    }
    // A recording shorter than 65,536 lines over all passes has reported nothing until now, so
    // completion is announced here. Failed and cancelled exports return earlier and do not reach
    // 1.
    if (request.progress) request.progress(1.0);
    return result;
}

// The first line gives the totals, then comes one line per file with the reason its stretch ended,
// then the notes. It does not look at result.error, which is left to the caller.
std::vector<std::string> SummaryLines(const ExportRequest& request, const ExportResult& result) {
    std::vector<std::string> lines;
    const std::size_t count = result.files.size();
    lines.push_back(
        request.input + ": " + std::to_string(count) + (count == 1 ? " file" : " files") + " at " +
        std::to_string(result.rate) + " Hz" +
        (result.medianRate ? " (the median report rate)" : "") +
        (count > 1 ? ", one per stretch between unplugs, re-plugs, gaps and pauses" : ""));
    for (const ExportedFile& file : result.files) {
        std::string line = file.path + ": " + std::to_string(file.samples) +
                           (file.samples == 1 ? " sample" : " samples");
        // A file without samples has no first or last row, so its times would be meaningless
        // zeros.
        if (file.samples != 0) {
            line +=
                " from " + Seconds(file.firstMicros) + " s to " + Seconds(file.lastMicros) + " s";
        }
        lines.push_back(line + "; " + file.endedBy);
    }
    lines.insert(lines.end(), result.notes.begin(), result.notes.end());
    return lines;
}

}  // namespace sigrok_export
