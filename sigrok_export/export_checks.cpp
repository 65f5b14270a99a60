// SPDX-License-Identifier: GPL-3.0-or-later
#include "sigrok_export/export_checks.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sigrok_export {

InputWatch::InputWatch(const RecordingFile& file) : fd_(file.Descriptor()), size_(file.Size()) {
    if (::fstat(fd_, &opened_) != 0) opened_ = {};
}

std::string InputWatch::Changed() const {
    struct stat now {};
    if (::fstat(fd_, &now) != 0)
        return std::string("it cannot be examined: ") + std::strerror(errno);
    const auto size = static_cast<std::uint64_t>(now.st_size);
    if (size < size_) return "it was cut short while it was exported";
    if (size != size_ || now.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec) {
        return "it changed while it was exported (was it still being written?)";
    }
    return {};
}

bool InputWatch::NamedBy(const std::string& path) const {
    struct stat st {};
    return (::lstat(path.c_str(), &st) == 0 && Is(st)) ||
           (::stat(path.c_str(), &st) == 0 && Is(st));
}

bool InputWatch::Is(const struct stat& st) const {
    return st.st_dev == opened_.st_dev && st.st_ino == opened_.st_ino;
}

std::string OutputRefusal(const std::string& name, const InputWatch& watch, bool overwrite,
                          bool fromWindow) {
    if (watch.NamedBy(name)) {
        return "is the recording itself (the same file), which the export never replaces";
    }
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return {};  // free, or the write says why not
    constexpr const char* kOnlyFiles = "; a session file is a ZIP archive, written only as a file";
    if (S_ISLNK(st.st_mode)) return "is a symbolic link, which the export does not replace";
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (S_ISFIFO(st.st_mode)) return std::string("is a FIFO") + kOnlyFiles;
    if (S_ISCHR(st.st_mode)) return std::string("is a character device") + kOnlyFiles;
    if (S_ISBLK(st.st_mode)) return std::string("is a block device") + kOnlyFiles;
    if (!S_ISREG(st.st_mode)) return std::string("is not a regular file") + kOnlyFiles;
    if (!overwrite) {
        // The window's save dialog asked about the first name only.
        return fromWindow ? "exists and was not asked about in the save dialog (move it away or "
                            "choose another name)"
                          : "exists (--overwrite replaces it)";
    }
    return {};
}

std::string FolderError(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : name.substr(0, slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

}  // namespace sigrok_export
