// SPDX-License-Identifier: GPL-3.0-or-later
#include "sigrok_export/export_recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "calibration/calibration.h"
#include "recording/gap_watch.h"
#include "recording/recording_reader.h"
#include "sigrok_export/sampling.h"
#include "sigrok_export/session_file.h"

namespace sigrok_export {

namespace {

using replay::Line;
using replay::Position;
using replay::RecordingFile;
using replay::RecordingReader;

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

// The recording as it was opened: its size and modification time, and which file it is.
class InputWatch {
  public:
    InputWatch(const RecordingFile& file) : fd_(file.Descriptor()), size_(file.Size()) {
        if (::fstat(fd_, &opened_) != 0) opened_ = {};
    }

    // Empty while the recording is as it was opened, else how it changed (for one line after
    // "cannot export IN: ").
    std::string Changed() const {
        struct stat now {};
        if (::fstat(fd_, &now) != 0)
            return std::string("it cannot be examined: ") + std::strerror(errno);
        const auto size = static_cast<std::uint64_t>(now.st_size);
        if (size < size_) return "it was cut short while it was exported";
        if (size != size_ || now.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
            now.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec) {
            return "it changed while it was exported (was it still being written?)";
        }
        return {};
    }
    // Whether `path` names the recording, itself or through a link.
    bool NamedBy(const std::string& path) const {
        struct stat st {};
        return (::lstat(path.c_str(), &st) == 0 && Is(st)) ||
               (::stat(path.c_str(), &st) == 0 && Is(st));
    }

  private:
    bool Is(const struct stat& st) const {
        return st.st_dev == opened_.st_dev && st.st_ino == opened_.st_ino;
    }
    int fd_;
    std::uint64_t size_;
    struct stat opened_ {};
};

// Reports the share done from the lines read: the survey is the first quarter, counting the
// stretches the second, writing them (each read twice) the second half. Says when to stop.
class Progress {
  public:
    enum class Phase { Survey, Count, Write };

    Progress(const ExportRequest& request, const RecordingFile& file, const InputWatch& watch)
        : report_(request.progress),
          cancel_(request.cancel),
          watch_(watch),
          begin_(file.Head().bodyOffset),
          body_(std::max<std::uint64_t>(file.Size() - std::min(file.Size(), begin_), 1)) {}

    // One line read at `offset`. False once the export is to stop.
    bool Line(Phase phase, std::uint64_t offset) {
        if (++lines_ % kProgressLines != 0) return why_.empty();
        if (report_) {
            const double within =
                static_cast<double>(std::min(offset - std::min(offset, begin_), body_)) /
                static_cast<double>(body_);
            const double share = phase == Phase::Survey  ? within / 4
                                 : phase == Phase::Count ? 0.25 + within / 4
                                                         : 0.5 + within / 2;
            // Each stretch is read twice: never report less than before.
            if (share > reported_) {
                reported_ = share;
                report_(share);
            }
        }
        return Stop().empty();
    }
    // Empty while the export may go on, else why not: "cancelled", or how the recording changed.
    const std::string& Stop() {
        if (why_.empty()) {
            if (cancel_ && cancel_->load()) {
                why_ = "cancelled";
            } else {
                why_ = watch_.Changed();
            }
        }
        return why_;
    }

  private:
    const std::function<void(double)>& report_;
    const std::atomic<bool>* cancel_;
    const InputWatch& watch_;
    std::uint64_t begin_;
    std::uint64_t body_;
    std::uint64_t lines_ = 0;
    double reported_ = 0;
    std::string why_;
};

// The recorder's mark of a silence (recording/gap_watch.h): "no report for 812.5 ms, the
// stream's interval is 1.0 ms: a possible loss". The reader hands it over as a note.
bool IsSilence(const Line& line) {
    return line.kind == Line::Kind::Note && line.text.starts_with("no report for ") &&
           line.text.ends_with(": a possible loss");
}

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

Survey SurveyRecording(const RecordingFile& file, const std::atomic<bool>* cancel,
                       Progress& progress) {
    Survey survey;
    IntervalHistogram intervals;
    RecordingReader reader(file);
    reader.StopWhen(cancel);  // within 64 KiB of reading, also inside a line without an end
    Line line;
    std::optional<std::int64_t> previous;
    while (reader.Next(line)) {
        if (!progress.Line(Progress::Phase::Survey, line.offset)) return survey;
        if (line.kind == Line::Kind::Row) {
            if (previous) intervals.Add(line.micros - *previous);
            previous = line.micros;
        } else if (IsMark(line)) {
            previous.reset();
        } else if (line.kind == Line::Kind::Bad) {
            if (survey.badTold.size() < kBadLinesTold)
                survey.badTold.push_back(replay::Describe(line));
            ++survey.badLines;
        }
    }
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
    Position before = reader.Here();
    while (reader.Next(line)) {
        if (!progress.Line(phase, line.offset)) return std::nullopt;
        if (line.kind == Line::Kind::Row) {
            if (stretch.rows == 0) {
                stretch.start = before;
                stretch.first = line.micros;
            } else if (line.micros - stretch.last > pauseMicros) {
                stretch.next = before;
                stretch.endedBy = "no report came for " + Seconds(line.micros - stretch.last) +
                                  " s from " + Seconds(stretch.last) + " s";
                return stretch;
            }
            stretch.last = line.micros;
            ++stretch.rows;
        } else if (IsMark(line) && stretch.rows > 0) {
            stretch.next = reader.Here();
            stretch.endedBy = MarkText(line);
            return stretch;
        }
        before = reader.Here();
    }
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
    // A line this program writes no more (a gain of 1e-35, a unit with U+00A0): said as such,
    // not as no calibration at all.
    std::array<std::string, calibration::kChannels> refused{};
    for (const std::string& comment : head.comments) {
        int channel = -1;
        std::string problem;
        if (const auto read = calibration::ParseCommentText(comment, &channel, &problem)) {
            channels[static_cast<std::size_t>(channel)] = *read;
            noted[static_cast<std::size_t>(channel)] = true;
        } else if (!problem.empty()) {
            refused[static_cast<std::size_t>(channel)] = problem;
            noted[static_cast<std::size_t>(channel)] = true;
        }
    }
    std::string missing;
    for (int c = 0; c < calibration::kChannels; ++c) {
        const std::string& problem = refused[static_cast<std::size_t>(c)];
        if (!problem.empty()) {
            notes.push_back(input + " notes a calibration for channel " + calibration::Letter(c) +
                            " that cannot be used (" + problem + "): exported as its level 0-255");
        }
        if (!noted[static_cast<std::size_t>(c)]) missing += calibration::Letter(c);
    }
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
        const bool unusable = !refused[static_cast<std::size_t>(c)].empty();
        const std::optional<double> volts =
            unusable ? std::nullopt : calibration::VoltsPerUnit(channel.unit);
        const std::string name = std::string("channel ") + calibration::Letter(c);
        if (unusable) {
            // Noted above; its values are unknown, so none are made up.
        } else if (!volts) {
            notes.push_back(name + " is in " + channel.unit +
                            ", which a session file cannot hold (it holds volts): exported as its "
                            "level 0-255");
        } else if (channel.unit != "V") {
            notes.push_back(name + " is in " + channel.unit + ": exported in volts");
        }
        for (int level = 0; level < 256; ++level) {
            values[static_cast<std::size_t>(c)][static_cast<std::size_t>(level)] =
                volts ? static_cast<float>(channel.Value(level) * *volts)
                      : static_cast<float>(level);
        }
    }
    return values;
}

// One stretch's samples (none when `stretch` is empty), sampled from the rows as they are read.
class StretchSource final : public SampleSource {
  public:
    StretchSource(RecordingReader& reader, const std::optional<Stretch>& stretch,
                  const SessionSpec& spec, Progress& progress)
        : reader_(reader),
          stretch_(stretch),
          progress_(progress),
          sampler_(spec.samples, spec.rate, [this] { return NextRow(); }) {
        if (stretch_) reader_.Seek(stretch_->start);
    }

    std::string Fill(std::span<Levels> out) override {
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
    void Mark() override { mark_ = {sampler_.Saved(), fed_, reader_.Here()}; }
    void Rewind() override {
        sampler_.Restore(mark_.sampler);
        fed_ = mark_.fed;
        reader_.Seek(mark_.here);
    }
    // Why the file is not to be kept for what happened to the recording, or empty.
    const std::string& InputError() const { return inputError_; }
    void SetInputError(const std::string& why) { inputError_ = why; }

  private:
    std::optional<Row> NextRow() {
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

    struct Place {
        StretchSampler::State sampler;
        std::uint64_t fed = 0;
        Position here;
    };
    RecordingReader& reader_;
    const std::optional<Stretch>& stretch_;
    Progress& progress_;
    StretchSampler sampler_;
    std::uint64_t fed_ = 0;  // rows handed to the sampler
    Place mark_;
    bool endedEarly_ = false;
    std::string inputError_;
};

// Why `name` may not be written (after "NAME "), or empty.
std::string OutputRefusal(const std::string& name, const InputWatch& watch, bool overwrite,
                          bool fromWindow) {
    if (watch.NamedBy(name)) {
        return "is the recording itself (the same file), which the export never replaces";
    }
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return {};  // free, or the write says why not
    constexpr const char* kOnlyFiles = "; a session file is a ZIP archive, written only as a file";
    if (S_ISLNK(st.st_mode)) return "is a symbolic link, which the export does not replace";
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (S_ISFIFO(st.st_mode)) return std::string("is a FIFO") + kOnlyFiles;
    if (S_ISCHR(st.st_mode)) return std::string("is a character device") + kOnlyFiles;
    if (S_ISBLK(st.st_mode)) return std::string("is a block device") + kOnlyFiles;
    if (!S_ISREG(st.st_mode)) return std::string("is not a regular file") + kOnlyFiles;
    if (!overwrite) {
        // The window's save dialog asked about the first name only.
        return fromWindow ? "exists and was not asked about in the save dialog (move it away or "
                            "choose another name)"
                          : "exists (--overwrite replaces it)";
    }
    return {};
}

// Why no file can be made at `name` for its folder (as "cannot write NAME: " says it), or empty.
std::string FolderError(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : name.substr(0, slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

std::string Bytes(double bytes) {
    static constexpr const char* kUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB", "ZB"};
    std::size_t unit = 0;
    while (bytes >= 1000 && unit + 1 < std::size(kUnits)) {
        bytes /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

}  // namespace

std::string OutputName(const std::string& output, std::size_t index) {
    if (index <= 1) return output;
    const std::string number = "-" + std::to_string(index);
    if (output.size() > 3 && output.ends_with(".sr")) {
        return output.substr(0, output.size() - 3) + number + ".sr";
    }
    return output + number;
}

std::string PlanLine(const std::string& input, std::size_t files, std::uint64_t samples,
                     std::uint32_t rate) {
    return input + ": " + std::to_string(files) + (files == 1 ? " file, " : " files, ") +
           std::to_string(samples) + (samples == 1 ? " sample" : " samples") + " at " +
           std::to_string(rate) + " Hz, " +
           Bytes(static_cast<double>(samples) * static_cast<double>(kSampleBytes)) +
           " of float32 before compression";
}

ExportResult ExportRecording(const ExportRequest& request) {
    ExportResult result;
    const auto failed = [&](const std::string& why) {
        result.error = "cannot export " + request.input + ": " + why;
        return result;
    };
    if (request.output == "-") {
        return failed(
            "- is not standard output here: session files are ZIP archives, written as files "
            "(./- names a file called -)");
    }
    const RecordingFile file = RecordingFile::Open(request.input);
    if (!file.Ok()) return failed(file.Error());
    const InputWatch watch(file);
    // The first name before the recording is read at all, the others once they are known.
    if (const std::string error = FolderError(request.output); !error.empty()) {
        result.error = "cannot write " + request.output + ": " + error;
        return result;
    }
    if (const std::string refusal =
            OutputRefusal(request.output, watch, request.overwrite, request.fromWindow);
        !refusal.empty()) {
        return failed(request.output + " " + refusal);
    }
    Progress progress(request, file, watch);
    const Survey survey = SurveyRecording(file, request.cancel, progress);
    if (!progress.Stop().empty()) return failed(progress.Stop());
    if (!survey.error.empty()) return failed("reading it failed: " + survey.error);

    result.medianRate = !request.rate && survey.medianMicros;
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
    const std::int64_t pauseMicros =
        kPauseIntervals * std::max(kShortestInterval, survey.medianMicros.value_or(0));
    SessionSpec spec;
    spec.overwrite = request.overwrite;
    spec.rate = result.rate;
    if (request.chunkSamples != 0) spec.chunkSamples = request.chunkSamples;
    if (request.maxChunks != 0) spec.maxChunks = request.maxChunks;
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

    // The stretches and their samples, counted first so that no file is replaced unasked and
    // nothing is written past the bound.
    RecordingReader reader(file);
    reader.StopWhen(request.cancel);
    std::size_t stretches = 0;
    std::uint64_t samples = 0;
    for (Position at = file.BodyStart();;) {
        const std::optional<Stretch> stretch =
            FindStretch(reader, at, pauseMicros, Progress::Phase::Count, progress);
        if (!stretch) break;
        ++stretches;
        const std::uint64_t count = SampleCount(stretch->first, stretch->last, result.rate);
        samples = count > UINT64_MAX - samples ? UINT64_MAX : samples + count;
        at = stretch->next;
    }
    if (!progress.Stop().empty()) return failed(progress.Stop());
    if (!reader.ReadError().empty()) return failed("reading it failed: " + reader.ReadError());
    const std::size_t files = std::max<std::size_t>(stretches, 1);
    for (std::size_t index = 1; index <= files; ++index) {
        const std::string name = OutputName(request.output, index);
        if (const std::string refusal =
                OutputRefusal(name, watch, request.overwrite, request.fromWindow);
            !refusal.empty()) {
            return failed(name + " " + refusal);
        }
    }
    const std::uint64_t most = request.maxSamples != 0 ? request.maxSamples : kMaxSamples;
    if (samples > most && !request.allowLarge) {
        return failed(
            "at " + std::to_string(result.rate) + " Hz it makes " + std::to_string(samples) +
            " samples, " + Bytes(static_cast<double>(samples) * kSampleBytes) +
            " before compression, more than the " + std::to_string(most) +
            (request.fromWindow
                 ? " the window exports (pelidron --export-sr writes them with --allow-large, or "
                   "fewer with a lower --rate)"
                 : " an export writes unasked (a lower --rate makes fewer; --allow-large writes "
                   "them)"));
    }
    if (request.planned) request.planned(PlanLine(request.input, files, samples, result.rate));

    Position at = file.BodyStart();
    for (std::size_t index = 1; index <= files; ++index) {
        const std::optional<Stretch> stretch =
            stretches == 0 ? std::nullopt
                           : FindStretch(reader, at, pauseMicros, Progress::Phase::Write, progress);
        if (!progress.Stop().empty()) return failed(progress.Stop());
        if (stretches != 0 && !stretch) return failed("it changed while it was exported");
        ExportedFile written;
        written.path = OutputName(request.output, index);
        if (stretch) {
            written.samples = SampleCount(stretch->first, stretch->last, result.rate);
            written.firstMicros = stretch->first;
            written.lastMicros = stretch->last;
            written.endedBy = stretch->endedBy;
            at = stretch->next;
        } else {
            written.endedBy = "the recording has no rows";
        }
        spec.path = written.path;
        spec.samples = written.samples;
        StretchSource source(reader, stretch, spec, progress);
        spec.beforeNaming = [&]() -> std::string {
            // The samples came from the recording as it was opened, and the name is not it.
            if (const std::string& stop = progress.Stop(); !stop.empty()) {
                source.SetInputError(stop);
            } else if (watch.NamedBy(written.path)) {
                source.SetInputError(written.path + " " +
                                     OutputRefusal(written.path, watch, true, request.fromWindow));
            }
            return source.InputError();
        };
        const std::string error = WriteSessionFile(spec, source);
        if (!source.InputError().empty()) return failed(source.InputError());
        if (!error.empty()) {
            result.error = "cannot write " + written.path + ": " + error;
            return result;
        }
        result.files.push_back(written);
    }
    // From an export of more stretches before: it would pass for one of these.
    const std::string after = OutputName(request.output, files + 1);
    if (struct stat st{}; ::lstat(after.c_str(), &st) == 0) {
        result.notes.push_back(after + " is there from before: it is not one of these files");
    }
    if (request.progress) request.progress(1.0);
    return result;
}

std::vector<std::string> SummaryLines(const ExportRequest& request, const ExportResult& result) {
    std::vector<std::string> lines;
    const std::size_t count = result.files.size();
    lines.push_back(
        request.input + ": " + std::to_string(count) + (count == 1 ? " file" : " files") + " at " +
        std::to_string(result.rate) + " Hz" +
        (result.medianRate ? " (the median report rate)"
         : request.rate    ? ""
                           : " (no two rows to take a report rate from)") +
        (count > 1 ? ", one per stretch between unplugs, re-plugs, gaps and pauses" : ""));
    for (const ExportedFile& file : result.files) {
        std::string line = file.path + ": " + std::to_string(file.samples) +
                           (file.samples == 1 ? " sample" : " samples");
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
