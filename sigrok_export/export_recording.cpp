// SPDX-License-Identifier: GPL-3.0-or-later
// The export's plan and its files: the rate, the channels' values, the stretches counted and
// the names checked before anything is written, then a session file per stretch. The passes
// over the recording are in stretches.cpp, the checks on the files in export_checks.cpp.
#include "sigrok_export/export_recording.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "calibration/calibration.h"
#include "process/text.h"
#include "recording/gap_watch.h"
#include "recording/recording_reader.h"
#include "sigrok_export/export_checks.h"
#include "sigrok_export/sampling.h"
#include "sigrok_export/session_file.h"
#include "sigrok_export/stretches.h"

namespace sigrok_export {

namespace {

// A pause without reports is a gap where the recorder would have marked it as one (the kernel's
// queue of 64 reports overflowing), so that a recording from before the recorder marked them
// reads alike: 64 intervals, an interval taken as at least 1 ms.
constexpr std::int64_t kPauseIntervals = recording::GapWatch::kFactor;
constexpr std::int64_t kShortestInterval = recording::GapWatch::kShortestIntervalMicros;
// The fastest report rate a recording has: the board's 1000 a second, replayed at x16 and
// recorded. A median rate beyond it (reports stamped alike) is taken as this.
constexpr std::uint32_t kFastestMedianRate = 20'000;

// Each channel's value of each level in volts, from the recording's calibration lines, and
// the notes about it.
std::array<std::array<float, 256>, acquisition::kChannels> ChannelValues(
    const recording::RecordingHeader& head, const std::string& input,
    std::vector<std::string>& notes) {
    // Channels without a usable line keep the default Channel. The loops below run to
    // calibration::kChannels over arrays sized by acquisition::kChannels, so the first must not be
    // larger than the second.
    calibration::Channels channels;
    std::array<bool, calibration::kChannels> noted{};
    // A line this program writes no more (a gain of 1e-35, a unit with U+00A0): said as such,
    // not as no calibration at all.
    std::array<std::string, calibration::kChannels> refused{};
    for (const std::string& comment : head.notes) {
        int channel = -1;
        std::string problem;
        // Three outcomes: a calibration, a calibration that cannot be used (problem is set, and
        // channel says whose), or some other comment, which is passed over.
        if (const auto read = calibration::ParseCommentText(comment, &channel, &problem)) {
            channels[static_cast<std::size_t>(channel)] = *read;
            noted[static_cast<std::size_t>(channel)] = true;
        } else if (!problem.empty()) {
            refused[static_cast<std::size_t>(channel)] = problem;
            // A refused line counts as noted as well, or its channel would be told twice: once as
            // unusable and once as missing.
            noted[static_cast<std::size_t>(channel)] = true;
        }
    }
    std::string missing;
    for (int c = 0; c < calibration::kChannels; ++c) {
        const std::string& problem = refused[static_cast<std::size_t>(c)];
        if (!problem.empty()) {
            notes.push_back(process::Filled(
                process::Translate("sigrok_export",
                                   "%1 notes a calibration for channel %2 that cannot be used "
                                   "(%3): exported as its level 0-255"),
                {input, std::string(1, calibration::Letter(c)), problem}));
        }
        // Collects letters, so two channels without a line might read "BD" in the note.
        if (!noted[static_cast<std::size_t>(c)]) missing += calibration::Letter(c);
    }
    // One letter per channel, so a full string means that no line was found at all, and a single
    // note covers it.
    if (missing.size() == calibration::kChannels) {
        notes.push_back(process::Filled(
            process::Translate("sigrok_export",
                               "%1 notes no calibration: every channel is taken as 5 V / 255 per "
                               "count"),
            {input}));
    } else if (!missing.empty()) {
        notes.push_back(process::Filled(
            missing.size() > 1
                ? process::Translate("sigrok_export",
                                     "%1 notes no calibration for channels %2: taken as 5 V / 255 "
                                     "per count")
                : process::Translate("sigrok_export",
                                     "%1 notes no calibration for channel %2: taken as 5 V / 255 "
                                     "per count"),
            {input, missing}));
    }
    std::array<std::array<float, 256>, acquisition::kChannels> values{};
    for (int c = 0; c < calibration::kChannels; ++c) {
        const calibration::Channel& channel = channels[static_cast<std::size_t>(c)];
        // volts is empty for two reasons, a refused line or a unit without a volt equivalent. Both
        // export the plain level, but only the second adds a note here.
        const bool unusable = !refused[static_cast<std::size_t>(c)].empty();
        const std::optional<double> volts =
            unusable ? std::nullopt : calibration::VoltsPerUnit(channel.unit);
        const std::string letter(1, calibration::Letter(c));
        if (unusable) {
            // Noted above; its values are unknown, so none are made up.
        } else if (!volts) {
            notes.push_back(process::Filled(
                process::Translate("sigrok_export",
                                   "channel %1 is in %2, which a session file cannot hold (it "
                                   "holds volts): exported as its level 0-255"),
                {letter, channel.unit}));
        } else if (channel.unit != "V") {
            notes.push_back(process::Filled(
                process::Translate("sigrok_export", "channel %1 is in %2: exported in volts"),
                {letter, channel.unit}));
        }
        for (int level = 0; level < 256; ++level) {
            // Worked out once per level, so that each sample later costs one lookup. The product
            // is made in double and narrowed at the end: a value of 2500 in a unit of 0.001 V is
            // stored as 2.5. Without volts, level 200 is stored as 200.0.
            values[static_cast<std::size_t>(c)][static_cast<std::size_t>(level)] =
                volts ? static_cast<float>(channel.Value(level) * *volts)
                      : static_cast<float>(level);
        }
    }
    return values;
}

std::string ReadingFailed(const std::string& why) {
    return process::Filled(process::Translate("sigrok_export", "reading it failed: %1"), {why});
}

// Divides by 1000, not 1024: 999 gives "999 bytes", and 1,536,000 becomes 1536, then 1.536, and
// prints as "1.5 MB".
std::string Bytes(double bytes) {
    static constexpr const char* kUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB", "ZB"};
    std::size_t unit = 0;
    // Stops at the last unit, so a larger number just gets more digits and the index stays within
    // the table.
    while (bytes >= 1000 && unit + 1 < std::size(kUnits)) {
        bytes /= 1000;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%.0f", bytes);
        return process::Filled(process::Translate("sigrok_export", "%1 bytes"), {text});
    }
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
    return text;
}

}  // namespace

// Indexes count from 1. The first file keeps the name as given; for the second, "out.sr" gives
// "out-2.sr" and "out" gives "out-2".
std::string OutputName(const std::string& output, std::size_t index) {
    if (index <= 1) return output;
    const std::string number = "-" + std::to_string(index);
    // A name that is nothing but ".sr" has no stem to put the number after, so it is numbered at
    // its end, as ".sr-2".
    if (output.size() > 3 && output.ends_with(".sr")) {
        return output.substr(0, output.size() - 3) + number + ".sr";
    }
    return output + number;
}

std::string PlanLine(const std::string& input, std::size_t files, std::uint64_t samples,
                     std::uint32_t rate) {
    const std::string counted =
        process::Filled(files == 1 ? process::Translate("sigrok_export", "1 file")
                                   : process::Translate("sigrok_export", "%1 files"),
                        {std::to_string(files)});
    // The byte count is multiplied in double, so that a sample total held at UINT64_MAX cannot
    // wrap round to a small size.
    return process::Filled(
        samples == 1 ? process::Translate("sigrok_export",
                                          "%1: %2, %3 sample at %4 Hz, %5 of float32 before "
                                          "compression")
                     : process::Translate("sigrok_export",
                                          "%1: %2, %3 samples at %4 Hz, %5 of float32 before "
                                          "compression"),
        {input, counted, std::to_string(samples), std::to_string(rate),
         Bytes(static_cast<double>(samples) * static_cast<double>(kSampleBytes))});
}

// Works in stages: the output name and folder, a survey pass for the median interval and the bad
// lines, a counting pass for the stretches, then one file per stretch. The refusals by name and by
// size come before the first write. result.files gets a file only once it is written, so after a
// later failure it lists the ones that can be used.
ExportResult ExportRecording(const ExportRequest& request) {
    ExportResult result;
    // Null until there is a Progress to ask, so a failure before then is never marked as
    // cancelled.
    const Progress* progressMade = nullptr;
    // For failures laid to the recording or the request; those of writing an output build their
    // own "cannot write" line and leave cancelled false.
    const auto failed = [&](const std::string& why) {
        result.error = process::Filled(process::Translate("sigrok_export", "cannot export %1: %2"),
                                       {request.input, why});
        result.cancelled = progressMade && progressMade->Cancelled();
        return result;
    };
    if (request.output == "-") {
        return failed(process::Translate("sigrok_export",
                                         "- is not standard output here: session files are ZIP "
                                         "archives, written as files (./- names a file called -)"));
    }
    const RecordingFile file = RecordingFile::Open(request.input);
    if (!file.Ok()) return failed(file.Error());
    // Made straight after the opening, so that the whole export is measured against this state of
    // the file.
    const InputWatch watch(file);
    // The first name before the recording is read at all, the others once they are known.
    if (const std::string error = FolderError(request.output); !error.empty()) {
        result.error = process::Filled(process::Translate("sigrok_export", "cannot write %1: %2"),
                                       {request.output, error});
        return result;
    }
    // Asked early because the passes over a long recording take time, and a name already refused
    // would waste them.
    if (const std::string refusal =
            OutputRefusal(request.output, watch, request.overwrite, request.fromWindow);
        !refusal.empty()) {
        return failed(refusal);
    }
    Progress progress(request, file, watch);
    progressMade = &progress;
    const Survey survey = SurveyRecording(file, request, progress);
    // Asked before the survey's own error, so that a stop is reported as a stop even when the
    // survey has an error too.
    if (!progress.Stop().empty()) return failed(progress.Stop());
    if (!survey.error.empty()) return failed(ReadingFailed(survey.error));

    // Tells SummaryLines where the rate came from: true only when none was asked for and the
    // survey found a median.
    result.medianRate = !request.rate && survey.medianMicros;
    // The rate asked for wins, uncapped here. Without one the median decides, so one that comes to
    // 50,000 is taken as 20,000. With no median either it is 1, which still gives a valid rate for
    // the file.
    result.rate = request.rate          ? *request.rate
                  : survey.medianMicros ? std::min(RateOf(*survey.medianMicros), kFastestMedianRate)
                                        : 1;
    if (request.rate && survey.medianMicros && RateOf(*survey.medianMicros) > *request.rate) {
        // Sampling takes the latest report at each sample time and passes over the others.
        result.notes.push_back(process::Filled(
            process::Translate("sigrok_export",
                               "%1: at %2 Hz, below its report rate of %3 a second, a sample is "
                               "the latest report at its time: a report between two samples (a "
                               "spike one report long) may not be in the files"),
            {request.input, std::to_string(*request.rate),
             std::to_string(RateOf(*survey.medianMicros))}));
    }
    // Both values are in microseconds. With a factor of 64, a median interval of 20,000 makes a
    // pause of 1,280,000, or 1.28 s. A missing median counts as 0, and the shortest interval takes
    // over.
    const std::int64_t pauseMicros =
        kPauseIntervals * std::max(kShortestInterval, survey.medianMicros.value_or(0));
    SessionSpec spec;
    spec.overwrite = request.overwrite;
    spec.rate = result.rate;
    // A zero in the request means not given, and leaves the default of SessionSpec; the same goes
    // for maxChunks.
    if (request.chunkSamples != 0) spec.chunkSamples = request.chunkSamples;
    if (request.maxChunks != 0) spec.maxChunks = request.maxChunks;
    spec.threads = ReadThreads(request);
    for (int c = 0; c < calibration::kChannels; ++c) {
        spec.names[static_cast<std::size_t>(c)] = std::string("KANAL ") + calibration::Letter(c);
    }
    spec.values = ChannelValues(file.Head(), request.input, result.notes);
    if (survey.badLines != 0) {
        std::string told;
        // Joined by "; ", with "; ..." at the end when there were more bad lines than were kept:
        // five lines with three kept read "a; b; c; ...".
        for (const std::string& bad : survey.badTold) told += (told.empty() ? "" : "; ") + bad;
        result.notes.push_back(process::Filled(
            survey.badLines == 1
                ? process::Translate("sigrok_export", "passed over %1 bad line of %2: %3")
                : process::Translate("sigrok_export", "passed over %1 bad lines of %2: %3"),
            {std::to_string(survey.badLines), request.input,
             told + (survey.badLines > survey.badTold.size() ? "; ..." : "")}));
    }

    // The stretches and their samples, counted first so that no file is replaced unasked and
    // nothing is written past the bound.
    PieceReader reader(file, ReadThreads(request), PieceBytes(request));
    reader.StopWhen(request.cancel);
    // Kept for the files, as their ExportedFile is: the same order of memory.
    std::vector<Stretch> found;
    std::uint64_t samples = 0;
    // The counting pass uses the same reader that the files are written from later, so the
    // stretches found here are the ones each StretchSource is given.
    StretchFinder finder(reader, pauseMicros, Progress::Phase::Count, progress);
    finder.Within(request.fromMicros, request.toMicros);
    while (std::optional<Stretch> stretch = finder.Next()) {
        const std::uint64_t count = SampleCount(stretch->first, stretch->last, result.rate);
        // Adds without wrapping: 10 more on top of UINT64_MAX - 5 gives UINT64_MAX. A wrapped
        // total could come out small and slip under the bound below.
        samples = count > UINT64_MAX - samples ? UINT64_MAX : samples + count;
        found.push_back(std::move(*stretch));
    }
    const std::size_t stretches = found.size();
    // The loop also ends when the finder has no more to give for a stop or a read error, so both
    // are asked before the count is believed. The stop goes first, to be named as the reason.
    if (!progress.Stop().empty()) return failed(progress.Stop());
    if (!reader.ReadError().empty()) return failed(ReadingFailed(reader.ReadError()));
    // A recording without a stretch still makes one file, with 0 samples.
    const std::size_t files = std::max<std::size_t>(stretches, 1);
    // Every name is tested before any file is written, so a refusal of the third leaves the first
    // two untouched. The first is tested again, as the passes took time in which it may have
    // appeared.
    for (std::size_t index = 1; index <= files; ++index) {
        const std::string name = OutputName(request.output, index);
        if (const std::string refusal =
                OutputRefusal(name, watch, request.overwrite, request.fromWindow);
            !refusal.empty()) {
            return failed(refusal);
        }
    }
    const std::uint64_t most = request.maxSamples != 0 ? request.maxSamples : kMaxSamples;
    // The bound is on all files together, and a total of exactly that many passes. With allowLarge
    // the total is not limited here.
    if (samples > most && !request.allowLarge) {
        return failed(process::Filled(
            request.fromWindow
                ? process::Translate("sigrok_export",
                                     "at %1 Hz it makes %2 samples, %3 before compression, more "
                                     "than the %4 the window exports (pelidron --export-sr writes "
                                     "them with --allow-large, or fewer with a lower --rate)")
                : process::Translate("sigrok_export",
                                     "at %1 Hz it makes %2 samples, %3 before compression, more "
                                     "than the %4 an export writes unasked (a lower --rate makes "
                                     "fewer; --allow-large writes them)"),
            {std::to_string(result.rate), std::to_string(samples),
             Bytes(static_cast<double>(samples) * kSampleBytes), std::to_string(most)}));
    }
    // Told only once nothing above has refused, and before the first file is begun.
    if (request.planned) request.planned(PlanLine(request.input, files, samples, result.rate));

    for (std::size_t index = 1; index <= files; ++index) {
        // Files count from 1 and stretches from 0. An empty optional stands for the file of a
        // recording without rows.
        const std::optional<Stretch> stretch =
            stretches == 0 ? std::nullopt : std::optional<Stretch>(found[index - 1]);
        ExportedFile written;
        written.path = OutputName(request.output, index);
        if (stretch) {
            // The same call as in the counting pass, so the files add up to the total that was
            // announced.
            written.samples = SampleCount(stretch->first, stretch->last, result.rate);
            written.firstMicros = stretch->first;
            written.lastMicros = stretch->last;
            written.endedBy = stretch->endedBy;
        } else {
            // Both texts are always passed, empty where no bound was given: each pattern picks %1
            // or %2 by number, so the order must stay.
            const std::string from = request.fromMicros ? Seconds(*request.fromMicros) : "";
            const std::string to = request.toMicros ? Seconds(*request.toMicros) : "";
            written.endedBy = process::Filled(
                request.fromMicros && request.toMicros
                    ? process::Translate("sigrok_export",
                                         "the recording has no rows from %1 s up to %2 s")
                : request.fromMicros
                    ? process::Translate("sigrok_export", "the recording has no rows from %1 s")
                : request.toMicros
                    ? process::Translate("sigrok_export", "the recording has no rows up to %2 s")
                    : process::Translate("sigrok_export", "the recording has no rows"),
                {from, to});
        }
        // One spec serves all files; path, samples and beforeNaming are set anew each round,
        // before the source is made and the file written.
        spec.path = written.path;
        spec.samples = written.samples;
        StretchSource source(reader, stretch, spec, progress);
        // Holds references to this round's source and written, so it must not be called after the
        // round; the next round replaces it before it writes.
        spec.beforeNaming = [&]() -> std::string {
            // The samples came from the recording as it was opened, and the name is not it.
            if (const std::string& stop = progress.Stop(); !stop.empty()) {
                // Recorded as an input error, so that the test after writing reports it against
                // the recording and not as a failed write.
                source.SetInputError(stop);
            } else if (watch.NamedBy(written.path)) {
                // Passing true for overwrite is harmless to the recording, as OutputRefusal tests
                // for it before it looks at that option.
                source.SetInputError(OutputRefusal(written.path, watch, true, request.fromWindow));
            }
            return source.InputError();
        };
        const std::string error = WriteSessionFile(spec, source);
        // Asked before the writer's own error: when the samples fail, the writer may fail with
        // them, and the recording is then the cause to name.
        if (!source.InputError().empty()) return failed(source.InputError());
        if (!error.empty()) {
            result.error = process::Filled(
                process::Translate("sigrok_export", "cannot write %1: %2"), {written.path, error});
            return result;
        }
        // Reached only when neither the source nor the writer had an error, which is what makes
        // "whole" true in WholeBefore.
        result.files.push_back(written);
    }
    // From an export of more stretches before: it would pass for one of these.
    const std::string after = OutputName(request.output, files + 1);
    // Only the next number is looked at: after two files from "out.sr" that is "out-3.sr". lstat
    // also finds a dangling link. It is told as a note and left where it is.
    if (struct stat st{}; ::lstat(after.c_str(), &st) == 0) {
        result.notes.push_back(process::Filled(
            process::Translate("sigrok_export",
                               "%1 is there from before: it is not one of these files"),
            {after}));
    }
    // Sent just on success, after the last file, so a listener can take 1.0 as the end.
    if (request.progress) request.progress(1.0);
    return result;
}

// For a run that failed after some files: with two of them, the error is followed by "(2 files
// before it are whole)". Callers leave it out for none.
std::string WholeBefore(const std::string& error, std::size_t files) {
    return process::Filled(
        files == 1 ? process::Translate("sigrok_export", "%1 (1 file before it is whole)")
                   : process::Translate("sigrok_export", "%1 (%2 files before it are whole)"),
        {error, std::to_string(files)});
}

// Meant for a run without an error: one line on the whole export, one for each file, then the
// notes in the order they were gathered.
std::vector<std::string> SummaryLines(const ExportRequest& request, const ExportResult& result) {
    std::vector<std::string> lines;
    const std::size_t count = result.files.size();
    const std::string counted =
        process::Filled(count == 1 ? process::Translate("sigrok_export", "1 file")
                                   : process::Translate("sigrok_export", "%1 files"),
                        {std::to_string(count)});
    // Chosen by where the rate came from (median, asked for, or the fallback of 1 Hz) and by
    // whether there are several files, which need the reason for the split. All six patterns take
    // the same three values.
    const std::string head =
        result.medianRate
            ? (count > 1 ? process::Translate("sigrok_export",
                                              "%1: %2 at %3 Hz (the median report rate), one per "
                                              "stretch between unplugs, re-plugs, gaps and pauses")
                         : process::Translate("sigrok_export",
                                              "%1: %2 at %3 Hz (the median report rate)"))
        : request.rate
            ? (count > 1 ? process::Translate("sigrok_export",
                                              "%1: %2 at %3 Hz, one per stretch between unplugs, "
                                              "re-plugs, gaps and pauses")
                         : process::Translate("sigrok_export", "%1: %2 at %3 Hz"))
            : (count > 1 ? process::Translate("sigrok_export",
                                              "%1: %2 at %3 Hz (no two rows to take a report rate "
                                              "from), one per stretch between unplugs, re-plugs, "
                                              "gaps and pauses")
                         : process::Translate("sigrok_export",
                                              "%1: %2 at %3 Hz (no two rows to take a report rate "
                                              "from)"));
    lines.push_back(process::Filled(head, {request.input, counted, std::to_string(result.rate)}));
    for (const ExportedFile& file : result.files) {
        // The patterns share one list of values and use what they need: with 0 samples the times
        // mean nothing, so only the path and the reason for the end (%5) are shown.
        const std::string text =
            file.samples == 0 ? process::Translate("sigrok_export", "%1: 0 samples; %5")
            : file.samples == 1
                ? process::Translate("sigrok_export", "%1: 1 sample from %3 s to %4 s; %5")
                : process::Translate("sigrok_export", "%1: %2 samples from %3 s to %4 s; %5");
        lines.push_back(process::Filled(
            text, {file.path, std::to_string(file.samples), Seconds(file.firstMicros),
                   Seconds(file.lastMicros), file.endedBy}));
    }
    lines.insert(lines.end(), result.notes.begin(), result.notes.end());
    return lines;
}

}  // namespace sigrok_export
