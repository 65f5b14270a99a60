// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the file a recording goes to: a regular file, or a FIFO, terminal or other character
// device that a program reads; "-" is standard output. What is written to is decided from the
// descriptor that was opened, not from a look at the name before, so nothing put in its place
// meanwhile (a block device, a file in place of a FIFO, a symbolic link) is written over.
#pragma once

#include <sys/types.h>

#include <string>

namespace recording {

struct OpenedFile {
    int fd = -1;           // -1 when it could not be opened
    std::string error;     // why not, in words, e.g. "it exists (--overwrite replaces it)"
    bool exists = false;   // the error is only that the file exists
    bool created = false;  // a new regular file was made at the path
    // Which file was made (created only), so that RemoveUnwritten takes away no other.
    dev_t device = 0;
    ino_t inode = 0;
};

// The name that stands for standard output.
inline constexpr const char* kStandardOutput = "-";

// Opens `path` for writing:
//   - a name that is free becomes a new file;
//   - an existing regular file is refused, or with `overwrite` emptied and written, but only
//     when the name is the file itself, not a symbolic link to it;
//   - a FIFO or a character device (a terminal, /dev/null) is written to as it is, also through
//     a symbolic link; a FIFO that no program reads is refused (opening it would wait);
//   - block devices, sockets and folders are refused, each in its own words;
//   - "-" is standard output, whatever the shell made of it, except a block device.
// The descriptor does not block for FIFOs and terminals and is close-on-exec.
OpenedFile OpenRecordFile(const std::string& path, bool overwrite);

// After a recording into `file` could not start (no thread or descriptor for its writer, which
// closed it): a file that OpenRecordFile made at `path` is taken away again while it is still
// that file and empty, so that the next try does not find the name taken. Anything that was
// there before is left as it is.
void RemoveUnwritten(const std::string& path, const OpenedFile& file);

// For --record at start-up, where the window may still fail to open (no display): Check tells
// now every reason OpenRecordFile would give, yet leaves no new file behind and empties no file
// yet; Open does the rest once the window is about to run.
class CheckedRecordFile {
  public:
    CheckedRecordFile() = default;
    CheckedRecordFile(CheckedRecordFile&& other) noexcept;
    CheckedRecordFile& operator=(CheckedRecordFile&& other) noexcept;
    ~CheckedRecordFile();  // closes what Open did not hand out

    static CheckedRecordFile Check(const std::string& path, bool overwrite);
    // Why the check failed; empty when it passed.
    const std::string& Error() const { return file_.error; }
    bool Exists() const { return file_.exists; }
    // The file to record into; an error when the name was taken meanwhile. Once only.
    OpenedFile Open();

  private:
    std::string path_;
    bool overwrite_ = false;
    bool createLater_ = false;
    bool emptyLater_ = false;
    OpenedFile file_;
};

// Renames `from` to `to` without replacing a file that is there (renameat2 RENAME_NOREPLACE,
// or link and unlink where the file system has no such rename), then syncs the folder so
// that the new name survives a power cut. Empty on success, else why not.
std::string RenameNoReplace(const std::string& from, const std::string& to);
// Renames `from` over `to` and syncs the folder. Empty on success, else why not.
std::string RenameReplacing(const std::string& from, const std::string& to);

}  // namespace recording
