// SPDX-License-Identifier: GPL-3.0-or-later
// A recording (CSV) to sigrok session files, read with the recording reader (replay/) and
// written with libzip (session_file.h), for `pelidron --export-sr` and "Export recording…".
//
// The session format has one sample rate and no time stamps, so the rows are sampled at a
// whole number of hertz (by default the median report rate), and each stretch between an
// unplug or re-plug, a gap of missing reports or a silence (marked by the recorder, or longer
// than it marks: 64 report intervals, at least 64 ms) becomes a file of its own: OUT.sr,
// OUT-2.sr, ... The
// channels carry the calibration the recording's comment lines give (else the defaults), in
// volts; a channel in a unit that is not a voltage is written as its level 0-255.
//
// Memory stays bounded whatever the file's size: the recording is read line by line, four
// times (the rate, the stretches, and each stretch twice: its end, then its samples), and one
// chunk of samples is in memory at a time. Runs on whatever thread calls it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sigrok_export {

struct ExportRequest {
    std::string input;                  // a recording
    std::string output;                 // the first file; the others get -2, -3, ... before ".sr"
    std::optional<std::uint32_t> rate;  // Hz, 1 to kMaxRate; empty: the median report rate
    bool overwrite = false;             // else existing files are an error before any is written
    // The share done, 0 to 1, now and then (every 64 Ki lines read), on the exporting thread.
    std::function<void(double)> progress;
    const std::atomic<bool>* cancel = nullptr;  // set: stop, keeping the files already whole
    std::size_t chunkSamples = 0;               // 0: kChunkSamples (tests make it small)
};

struct ExportedFile {
    std::string path;
    std::uint64_t samples = 0;
    std::int64_t firstMicros = 0;  // the stretch's first and last rows (no rows: 0)
    std::int64_t lastMicros = 0;
    std::string endedBy;  // "the board was unplugged", "5 reports were missing", ...
};

struct ExportResult {
    std::string error;  // empty when every file was written; else why not, for one line
    std::uint32_t rate = 0;
    bool medianRate = false;          // the rate is the recording's median report rate
    std::vector<ExportedFile> files;  // those written, also when a later one failed
    // What the user should know about the files: calibration, units, lines passed over.
    std::vector<std::string> notes;
};

ExportResult ExportRecording(const ExportRequest& request);

// The name of the `index`th file (from 1): OUT.sr, OUT-2.sr; OUT (without .sr), OUT-2.
std::string OutputName(const std::string& output, std::size_t index);

// What was written and why, and the notes, one line each without a line end (for stderr,
// after "pelidron: ", or a message box).
std::vector<std::string> SummaryLines(const ExportRequest& request, const ExportResult& result);

}  // namespace sigrok_export
