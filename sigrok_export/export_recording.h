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
// Memory stays bounded whatever the file's size and the samples written: the recording is read
// line by line, three times (the rate, the stretches, their samples), in pieces on several
// threads (piece_reader.h), and two chunks of samples are in memory at a time while the other
// threads deflate one (session_file.h, entry_deflate.h). Runs on whatever thread calls it; the
// threads it starts end before it returns.
//
// What it refuses before it writes anything: an output name that is the recording itself (by
// device and inode, through any link, for every file it would write), `-`, a name that is not
// a regular file (a folder, a FIFO, a device), a symbolic link, one that exists unless
// `overwrite`, and more than kMaxSamples unless `allowLarge`. While it runs the recording must
// not change (its size, times and inode are checked every 64 Ki lines and before each file
// takes its name): a change is an error, and the file being written is not kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/board.h"

namespace sigrok_export {

struct ExportRequest {
    std::string input;                  // a recording
    std::string output;                 // the first file; the others get -2, -3, ... before ".sr"
    std::optional<std::uint32_t> rate;  // Hz, 1 to kMaxRate; empty: the median report rate
    bool overwrite = false;             // else existing files are an error before any is written
    // Only the rows from and up to these times (the file's, µs; both ends in): a stretch also
    // ends at a row past them (`--from`, `--to`, "Export the view as sigrok session…").
    std::optional<std::int64_t> fromMicros;
    std::optional<std::int64_t> toMicros;
    // Past kMaxSamples in all the files the export is refused before it writes, unless this is
    // set (`--allow-large`).
    bool allowLarge = false;
    // Asked from the window ("Export recording…"), which has neither --overwrite, --rate nor
    // --allow-large: its refusals say what can be done there instead.
    bool fromWindow = false;
    // The share done, 0 to 1, now and then (every 64 Ki lines read), on the exporting thread.
    std::function<void(double)> progress;
    // What the export will write, once it knows, before it writes: one line (PlanLine).
    std::function<void(const std::string&)> planned;
    const std::atomic<bool>* cancel = nullptr;  // set: stop, keeping the files already whole
    std::size_t chunkSamples = 0;               // 0: kChunkSamples (tests make it small)
    std::uint64_t maxChunks = 0;                // 0: kMaxChunks (tests make it small)
    std::uint64_t maxSamples = 0;               // 0: kMaxSamples (tests make it small)
    // Threads reading the recording (piece_reader.h): 0, the cores up to 8; 1, no thread.
    unsigned threads = 0;
    std::size_t pieceBytes = 0;  // 0: kPieceBytes (tests make it small)
};

// The most samples an export writes unasked, in all its files: 2^32, 128 GiB of float32 before
// compression, 50 days at 1000 reports a second. A rate far above the report rate goes past it
// quickly (rows 639 s apart at 1 MHz: 1.28e12 samples from 63 KB).
inline constexpr std::uint64_t kMaxSamples = std::uint64_t{1} << 32;
// Bytes a sample takes in a session file before compression: eight float32 channels.
inline constexpr std::uint64_t kSampleBytes = acquisition::kChannels * sizeof(float);

struct ExportedFile {
    std::string path;
    std::uint64_t samples = 0;
    std::int64_t firstMicros = 0;  // the stretch's first and last rows (no rows: 0)
    std::int64_t lastMicros = 0;
    std::string endedBy;  // "the board was unplugged", "5 reports were missing", ...
};

struct ExportResult {
    std::string error;  // empty when every file was written; else why not, for one line
    bool cancelled = false;  // the error is that the export was asked to stop
    std::uint32_t rate = 0;
    bool medianRate = false;          // the rate is the recording's median report rate
    std::vector<ExportedFile> files;  // those written, also when a later one failed
    // What the user should know about the files: calibration, units, lines passed over.
    std::vector<std::string> notes;
};

ExportResult ExportRecording(const ExportRequest& request);

// The name of the `index`th file (from 1): OUT.sr, OUT-2.sr; OUT (without .sr), OUT-2.
std::string OutputName(const std::string& output, std::size_t index);

// "IN: 23 files, 26382664 samples at 1000 Hz, 844.3 MB of float32 before compression".
std::string PlanLine(const std::string& input, std::size_t files, std::uint64_t samples,
                     std::uint32_t rate);

// What was written and why, and the notes, one line each without a line end (for stderr,
// after "pelidron: ", or a message box).
std::vector<std::string> SummaryLines(const ExportRequest& request, const ExportResult& result);

// `error` with how many files before the failed one are whole: "... (2 files before it are whole)".
std::string WholeBefore(const std::string& error, std::size_t files);

}  // namespace sigrok_export
