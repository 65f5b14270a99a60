// SPDX-License-Identifier: GPL-3.0-or-later
// The figures of a recording, or of a stretch of it, and `pelidron --measure FILE [--from S]
// [--to S]`, which prints them as CSV (measure/statistics_csv.h) on standard output without a
// window. The same MeasureEntries the window's figures share: each channel's calibration is
// the recording's own comment lines (5 V / 255 per count for a channel they do not note).
//
// The stretch is every row timed from `from` to `to` (the file's seconds, both included); the
// marks between two of its rows (and those after its last row when no row of the file follows
// them) are its flags and break its crossings (a replay's jump mark too, after which the rows'
// times go on from elsewhere); notes other than a possible loss and bad lines are passed over
// (bad lines counted). The file is read twice from its start, line
// by line with recording::RecordingReader: the memory is its buffer's, whatever the file holds.
//
// Thread: the caller's; no thread of its own. A failure (a file that cannot be opened or read)
// is a result with its reason, and nothing is printed on standard output.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "measure/statistics.h"
#include "recording/recording_reader.h"

namespace measure {

// Columns another part puts after each channel's figures on the same rows, from the same
// stretch's entries read once more (the spectrum's peaks: measure/recording_periodogram.h, which
// links FFTW, so that this part need not); `error` fails the command as a file's would.
struct ExtraColumns {
    std::string error;
    std::string header;  // without the comma before it
    std::array<std::string, kChannels> rows;
    std::vector<std::string> notes;  // for standard error
};
using ExtraColumnsFn =
    std::function<ExtraColumns(const EntrySource& entries, const calibration::Channels& channels)>;

struct RecordingMeasurement {
    std::string error;  // "cannot measure FILE: ..."; empty when it worked
    Measurement measurement;
    std::uint64_t badLines = 0;
    std::vector<std::string> notes;     // for standard error: bad lines, a refused calibration
    std::optional<ExtraColumns> extra;  // when asked for
};

// `path` names the file in the texts.
// `extra`, if given, adds its columns from the same stretch.
RecordingMeasurement MeasureRecording(const recording::RecordingFile& file, const std::string& path,
                                      std::optional<std::int64_t> fromMicros,
                                      std::optional<std::int64_t> toMicros,
                                      const ExtraColumnsFn& extra = {});

// The calibration a recording's head notes; a channel it does not note (or notes in a form this
// program refuses, then said in `notes`) keeps the default.
calibration::Channels RecordingCalibration(const recording::RecordingHeader& head,
                                           const std::string& path,
                                           std::vector<std::string>& notes);

struct MeasureRequest {
    std::string input;
    std::optional<std::int64_t> fromMicros;
    std::optional<std::int64_t> toMicros;
    ExtraColumnsFn extraColumns;  // `--spectrum N`'s, or none
};

// Measures and prints the CSV on standard output, the notes on standard error; 0 when it
// worked, 2 with one line on standard error when the file cannot be measured or standard
// output cannot be written.
int RunMeasureCommand(const MeasureRequest& request);

}  // namespace measure
