// SPDX-License-Identifier: GPL-3.0-or-later
// `pelidron --export-sr IN OUT [--rate HZ] [--overwrite]`, without a window: the export, a
// progress line while it runs when standard error is a terminal, then what was written and why
// (or one line saying why not). SIGINT, SIGTERM and SIGHUP stop it, keeping the files already
// whole; the one being written is not left half-made.
#pragma once

#include "sigrok_export/export_recording.h"

namespace sigrok_export {

// Runs the export; 0 when every file was written, else 2 (the reason told on stderr).
int RunExportCommand(ExportRequest request);

}  // namespace sigrok_export
