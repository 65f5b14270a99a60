// SPDX-License-Identifier: GPL-3.0-or-later
#include "sigrok_export/export_checks.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "process/text.h"

namespace sigrok_export {

// Holds what identifies an opened recording (device and inode), its size and its modification
// time, and compares the file system with them later. Changed asks the open descriptor, NamedBy
// asks a path, and OutputRefusal puts NamedBy before its own tests of what stands at an output
// name. FolderError looks at the folder alone. The three that answer in text return an empty
// string when they find no objection. The watch never closes the descriptor it holds, which must
// stay open as long as the watch is used.
InputWatch::InputWatch(const RecordingFile& file) : fd_(file.Descriptor()), size_(file.Size()) {
    if (::fstat(fd_, &opened_) != 0) opened_ = {};
}

// Asks the descriptor, not the name, so a recording merely renamed meanwhile is not reported by
// its name.
std::string InputWatch::Changed() const {
    struct stat now {};
    if (::fstat(fd_, &now) != 0)
        return process::Filled(process::Translate("sigrok_export", "it cannot be examined: %1"),
                               {std::strerror(errno)});
    const auto size = static_cast<std::uint64_t>(now.st_size);
    // Shrinking is tested first to get its own message; a file grown from 1000 to 1200 bytes falls
    // to the next test.
    if (size < size_)
        return process::Translate("sigrok_export", "it was cut short while it was exported");
    // Nanoseconds count too: a rewrite of the same length within the same second shows only there.
    if (size != size_ || now.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec) {
        return process::Translate("sigrok_export",
                                  "it changed while it was exported (was it still being written?)");
    }
    return {};
}

// A hard link or another spelling of the path has the recording's inode. A symbolic link has its
// own, and matches only through stat, which follows it. A path that cannot be examined counts as
// not the recording.
bool InputWatch::NamedBy(const std::string& path) const {
    struct stat st {};
    return (::lstat(path.c_str(), &st) == 0 && Is(st)) ||
           (::stat(path.c_str(), &st) == 0 && Is(st));
}

// An inode number is unique only within its device, so both must match.
bool InputWatch::Is(const struct stat& st) const {
    return st.st_dev == opened_.st_dev && st.st_ino == opened_.st_ino;
}

std::string OutputRefusal(const std::string& name, const InputWatch& watch, bool overwrite,
                          bool fromWindow) {
    const auto said = [&name](const std::string& text) { return process::Filled(text, {name}); };
    // Comes before the overwrite test, so no option lets an export replace its own input.
    if (watch.NamedBy(name)) {
        return said(process::Translate("sigrok_export",
                                       "%1 is the recording itself (the same file), which the "
                                       "export never replaces"));
    }
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return {};  // free, or the write says why not
    std::string text;
    if (S_ISLNK(st.st_mode)) {
        text = process::Translate("sigrok_export",
                                  "%1 is a symbolic link, which the export does not replace");
    } else if (S_ISDIR(st.st_mode)) {
        text = process::Translate("sigrok_export", "%1 is a folder");
    } else if (S_ISFIFO(st.st_mode)) {
        text = process::Translate(
            "sigrok_export",
            "%1 is a FIFO; a session file is a ZIP archive, written only as a file");
    } else if (S_ISCHR(st.st_mode)) {
        text = process::Translate("sigrok_export",
                                  "%1 is a character device; a session file is a ZIP archive, "
                                  "written only as a file");
    } else if (S_ISBLK(st.st_mode)) {
        text = process::Translate("sigrok_export",
                                  "%1 is a block device; a session file is a ZIP archive, written "
                                  "only as a file");
    } else if (!S_ISREG(st.st_mode)) {
        text = process::Translate("sigrok_export",
                                  "%1 is not a regular file; a session file is a ZIP archive, "
                                  "written only as a file");
    } else if (!overwrite) {
        // The window's save dialog asked about the first name only.
        text = fromWindow
                   ? process::Translate("sigrok_export",
                                        "%1 exists and was not asked about in the save "
                                        "dialog (move it away or choose another name)")
                   : process::Translate("sigrok_export", "%1 exists (--overwrite replaces it)");
    }
    // Still empty only for a regular file that may be overwritten.
    return text.empty() ? text : said(text);
}

std::string FolderError(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    // "out.sr" gives ".", "/out.sr" gives "/", and "a/b.sr" gives "a".
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : name.substr(0, slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    // Making a file needs both write and search permission on its folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

}  // namespace sigrok_export
