// SPDX-License-Identifier: GPL-3.0-or-later
// A stretch of the history as the entries of a recording (rows and marks, in their order), with
// times counted from the stretch's start, for a RecordWriter or recording::AppendEntry.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "history/report_source.h"
#include "recording/entry.h"

namespace history {

// The reports and marks that arrived in [fromMicros, toMicros), times relative to fromMicros;
// with `fileMicros` (HistoryFeed::FileMicrosAt), a replay's times are the replayed file's
// instead, and a jump says where it went.
using FileTimeFn = std::function<std::optional<std::int64_t>(std::int64_t micros)>;
std::vector<recording::Entry> SpanEntries(const ReportSource& history, std::int64_t fromMicros,
                                          std::int64_t toMicros, const FileTimeFn& fileMicros = {});

}  // namespace history
