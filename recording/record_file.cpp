// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/record_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "process/text.h"

namespace recording {

namespace {

std::string Exists() {
    return process::Translate("recording", "it exists (--overwrite replaces it)");
}

std::string Reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string SyncFolder(const std::string& path) {
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Reason(errno);
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;  // EINVAL: a folder on FAT, say
    const int error = errno;
    ::close(fd);
    return synced ? std::string() : Reason(error);
}

OpenedFile Failed(std::string error, bool exists = false) {
    OpenedFile result;
    result.error = std::move(error);
    result.exists = exists;
    return result;
}

OpenedFile Refused(int fd, std::string error, bool exists = false) {
    ::close(fd);
    return Failed(std::move(error), exists);
}

// What a recording is never written to, in the words that say what it is.
std::string KindRefusal(mode_t mode) {
    if (S_ISDIR(mode)) return process::Translate("recording", "it is a folder");
    const std::string what =
        S_ISBLK(mode) ? process::Translate("recording", "a block device")
        : S_ISSOCK(mode)
            ? process::Translate("recording", "a socket")
            : process::Translate("recording", "neither a file, a FIFO nor a character device");
    return process::Filled(process::Translate("recording",
                                              "it is %1; a recording goes to a file, a FIFO or a "
                                              "character device such as a terminal"),
                           {what});
}

OpenedFile OpenFailed(int error, const std::string& path) {
    if (error == EEXIST) return Failed(Exists(), true);
    if (error == EISDIR) return Failed(process::Translate("recording", "it is a folder"));
    if (error == ENXIO) {
        // A FIFO that nobody reads, a socket, or a device that is not there all say ENXIO.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            if (S_ISFIFO(st.st_mode)) {
                return Failed(process::Translate("recording", "no program reads this FIFO"));
            }
            if (S_ISSOCK(st.st_mode)) return Failed(KindRefusal(st.st_mode));
        }
    }
    return Failed(Reason(error));
}

// Takes an opened descriptor if it is something a recording may go to.
OpenedFile Accept(int fd, bool regularAllowed, const std::string& regularRefusal,
                  bool regularExists) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Refused(fd, Reason(errno));
    if (S_ISREG(st.st_mode) && !regularAllowed) return Refused(fd, regularRefusal, regularExists);
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
        return Refused(fd, KindRefusal(st.st_mode));
    }
    OpenedFile result;
    result.fd = fd;
    return result;
}

OpenedFile OpenStandardOutput() {
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0) {
        return Failed(process::Translate("recording", "standard output is closed"));
    }
    if (S_ISBLK(st.st_mode) || S_ISDIR(st.st_mode)) return Failed(KindRefusal(st.st_mode));
    int fd = -1;
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        // A descriptor of its own, so that it does not block without changing the shell's
        // (O_NONBLOCK on a shared terminal would stay after the program).
        fd = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat reopened {};
        if (fd >= 0 && (::fstat(fd, &reopened) != 0 || reopened.st_dev != st.st_dev ||
                        reopened.st_ino != st.st_ino)) {
            ::close(fd);
            fd = -1;
        }
    }
    // A file keeps the shell's offset and append mode; the end's limit covers a blocking pipe.
    if (fd < 0) fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return Failed(Reason(errno));
    OpenedFile result;
    result.fd = fd;
    return result;
}

// OpenRecordFile, with the emptying of a replaced file left to the caller when `empty` is
// false (the file then is open, whole).
OpenedFile OpenPath(const std::string& path, bool overwrite, bool empty) {
    if (path.empty()) return Failed(process::Translate("recording", "no file name given"));
    if (path == kStandardOutput) return OpenStandardOutput();
    // O_EXCL makes only a new file and never follows a symbolic link.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        OpenedFile result;
        result.fd = fd;
        result.created = true;
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            result.device = st.st_dev;
            result.inode = st.st_ino;
        }
        return result;
    }
    if (errno != EEXIST) return OpenFailed(errno, path);
    // Something is there. Without --overwrite only a FIFO or a character device is written to;
    // with it, also a regular file, but not through a symbolic link, which another user may
    // have put in a shared folder.
    constexpr int kExisting = O_WRONLY | O_NONBLOCK | O_CLOEXEC;
    if (!overwrite) {
        fd = ::open(path.c_str(), kExisting);
        if (fd < 0) return OpenFailed(errno, path);
        return Accept(fd, false, Exists(), true);
    }
    fd = ::open(path.c_str(), kExisting | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP) {
        fd = ::open(path.c_str(), kExisting);
        if (fd < 0) return OpenFailed(errno, path);
        return Accept(fd, false,
                      process::Translate("recording",
                                         "it is a symbolic link to a file; --overwrite replaces "
                                         "only a file named as it is"),
                      false);
    }
    if (fd < 0) return OpenFailed(errno, path);
    OpenedFile result = Accept(fd, true, "", false);
    if (result.fd < 0 || !empty) return result;
    struct stat st {};
    if (::fstat(result.fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(result.fd, 0) != 0) {
        return Refused(result.fd, Reason(errno));
    }
    return result;
}

}  // namespace

OpenedFile OpenRecordFile(const std::string& path, bool overwrite) {
    return OpenPath(path, overwrite, true);
}

void RemoveUnwritten(const std::string& path, const OpenedFile& file) {
    if (!file.created || file.inode == 0) return;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == file.device &&
        st.st_ino == file.inode && st.st_size == 0) {
        ::unlink(path.c_str());
    }
}

CheckedRecordFile CheckedRecordFile::Check(const std::string& path, bool overwrite) {
    CheckedRecordFile checked;
    checked.path_ = path;
    checked.overwrite_ = overwrite;
    checked.file_ = OpenPath(path, overwrite, false);
    const int fd = checked.file_.fd;
    if (fd < 0) return checked;
    struct stat opened {};
    struct stat named {};
    if (checked.file_.created) {
        // It could be made; it is made again when the window runs. Only what this check made
        // is taken away.
        if (::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            ::unlink(path.c_str());
        }
        ::close(fd);
        checked.file_.fd = -1;
        checked.file_.created = false;
        checked.createLater_ = true;
    } else if (path != kStandardOutput && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        checked.emptyLater_ = true;  // --overwrite: emptied when the recording starts
    }
    return checked;
}

OpenedFile CheckedRecordFile::Open() {
    if (createLater_) {
        createLater_ = false;
        return OpenRecordFile(path_, overwrite_);
    }
    OpenedFile file = std::exchange(file_, OpenedFile{});
    if (file.fd >= 0 && emptyLater_ && ::ftruncate(file.fd, 0) != 0) {
        return Refused(file.fd, Reason(errno));
    }
    emptyLater_ = false;
    return file;
}

CheckedRecordFile::CheckedRecordFile(CheckedRecordFile&& other) noexcept
    : path_(std::move(other.path_)),
      overwrite_(other.overwrite_),
      createLater_(std::exchange(other.createLater_, false)),
      emptyLater_(std::exchange(other.emptyLater_, false)),
      file_(std::exchange(other.file_, OpenedFile{})) {}

CheckedRecordFile& CheckedRecordFile::operator=(CheckedRecordFile&& other) noexcept {
    if (this != &other) {
        if (file_.fd >= 0) ::close(file_.fd);
        path_ = std::move(other.path_);
        overwrite_ = other.overwrite_;
        createLater_ = std::exchange(other.createLater_, false);
        emptyLater_ = std::exchange(other.emptyLater_, false);
        file_ = std::exchange(other.file_, OpenedFile{});
    }
    return *this;
}

CheckedRecordFile::~CheckedRecordFile() {
    if (file_.fd >= 0) ::close(file_.fd);
}

std::string RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return Reason(errno);
        // A file system without RENAME_NOREPLACE (some network and FUSE ones): a hard link
        // fails on an existing name just the same.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
        } else if (errno == EPERM || errno == EOPNOTSUPP) {
            // No hard links either (FAT): look, then rename.
            if (Exists(to)) return Reason(EEXIST);
            if (::rename(from.c_str(), to.c_str()) != 0) return Reason(errno);
        } else {
            return Reason(errno);
        }
    }
    return SyncFolder(to);
}

std::string RenameReplacing(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return Reason(errno);
    return SyncFolder(to);
}

}  // namespace recording
