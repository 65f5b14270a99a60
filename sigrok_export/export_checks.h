// SPDX-License-Identifier: GPL-3.0-or-later
// What the export checks on the files it reads and writes, before and while it writes: the
// recording as it was opened (whether it changed, and whether a name is it), whether an output
// name may be written, and whether its folder takes a new file. Plain reads of the file system
// on the exporting thread; a check changes nothing, and its answer is a reason for one line.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "recording/recording_reader.h"

namespace sigrok_export {

using recording::RecordingFile;

// The recording as it was opened: its size and modification time, and which file it is.
class InputWatch {
  public:
    InputWatch(const RecordingFile& file);

    // Empty while the recording is as it was opened, else how it changed (for one line after
    // "cannot export IN: ").
    std::string Changed() const;
    // Whether `path` names the recording, itself or through a link.
    bool NamedBy(const std::string& path) const;

  private:
    bool Is(const struct stat& st) const;
    int fd_;
    std::uint64_t size_;
    struct stat opened_ {};
};

// Why `name` may not be written, in a sentence that names it, or empty.
std::string OutputRefusal(const std::string& name, const InputWatch& watch, bool overwrite,
                          bool fromWindow);

// Why no file can be made at `name` for its folder (as "cannot write NAME: " says it), or empty.
std::string FolderError(const std::string& name);

}  // namespace sigrok_export
