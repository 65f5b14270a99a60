// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the file a recording goes to: a regular file, or a FIFO or terminal that a program
// reads. The file is opened once, before the recording starts, so that every reason it cannot
// be written is known at once.
#pragma once

#include <string>

namespace recording {

struct OpenedFile {
    int fd = -1;          // -1 when it could not be opened
    std::string error;    // why not, in words, e.g. "it exists (--overwrite replaces it)"
    bool exists = false;  // the error is only that the file exists
};

// Creates `path` for writing. An existing file is refused unless `overwrite` is set; a FIFO is
// opened without blocking and refused when no program reads it (open would wait for one).
// The descriptor is non-blocking for FIFOs and sockets and close-on-exec.
OpenedFile OpenRecordFile(const std::string& path, bool overwrite);

}  // namespace recording
