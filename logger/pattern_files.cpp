// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/pattern_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "recording/record_file.h"
#include "recording/recording_reader.h"

namespace logger {
namespace {

// Finds, opens, recovers and prunes the files that a pattern names. A file carries the partial
// suffix while it is written, and a lock on its descriptor marks a living writer: OpenLogFile
// takes it, and RecoverPartial tries for it without waiting before it touches a leftover. Both
// turn to FreeName when the name they want is taken. Nothing is remembered between calls; each
// looks at the disk again, so what one look found may have changed by the next step.
std::string Reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Leaves out "." and avoids a double slash: "." and "a.csv" give "a.csv", "/" and "a.csv" give
// "/a.csv".
std::string Join(const std::string& folder, const std::string& name) {
    if (folder == ".") return name;
    if (folder == "/") return "/" + name;
    return folder + "/" + name;
}

// lstat makes a dangling link count as existing. An error other than ENOENT counts as existing
// too, so a name that cannot be looked at is never taken for free.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// `depth` is the number of folder levels still to go down; only regular files at depth 0 are
// matched. `relative` is the path below the root, which is what the pattern is matched against:
// with root "logs" and depth 1, logs/may/a.csv is tried as "may/a.csv". A folder that cannot be
// opened is skipped.
void Walk(const FilePattern& pattern, const std::string& folder, const std::string& relative,
          int depth, PatternFiles& found) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = Join(folder, name);
        const std::string below = relative.empty() ? name : relative + "/" + name;
        struct stat st {};
        // Links are not followed, neither to folders nor to files. An entry that vanished since
        // readdir is passed over.
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (depth > 0) {
            if (S_ISDIR(st.st_mode)) Walk(pattern, path, below, depth - 1, found);
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        if (pattern.Matches(below)) {
            found.finished.push_back({path, st.st_mtim});
        } else if (below.ends_with(kPartialSuffix) &&
                   pattern.Matches(below.substr(0, below.size() - kPartialSuffix.size()))) {
            found.partial.push_back({path, st.st_mtim});
        }
    }
    ::closedir(dir);
}

// The folder `path` lies in, as the file system reads it.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `path` is still the file `opened` (lstat, no link followed): nothing is removed or
// renamed that was put there after its head was read.
bool StillThere(const std::string& path, const struct stat& opened) {
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && SameFile(now, opened);
}

ReadAtFn ReadFrom(int fd) {
    return [fd](std::uint64_t offset, char* buffer, std::size_t length) {
        const ssize_t n = ::pread(fd, buffer, length, static_cast<off_t>(offset));
        return n < 0 ? std::size_t{0} : static_cast<std::size_t>(n);
    };
}

// The kernel's own file systems, where a folder may look writable to root and takes no file.
const char* KernelFileSystem(const std::string& folder) {
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return nullptr;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case PROC_SUPER_MAGIC:
            return "proc";
        case SYSFS_MAGIC:
            return "sysfs";
        case CGROUP_SUPER_MAGIC:
            return "cgroup";
        case CGROUP2_SUPER_MAGIC:
            return "cgroup2";
        case DEBUGFS_MAGIC:
            return "debugfs";
        case TRACEFS_MAGIC:
            return "tracefs";
        case SECURITYFS_MAGIC:
            return "securityfs";
        case BPF_FS_MAGIC:
            return "bpf";
        case PSTOREFS_MAGIC:
            return "pstore";
        case EFIVARFS_MAGIC:
            return "efivarfs";
        case DEVPTS_SUPER_MAGIC:
            return "devpts";
        default:
            return nullptr;
    }
}

// Makes and removes a file in `folder`; empty, or why no file can be made there.
std::string ProbeProblem(const std::string& folder) {
    static std::atomic<unsigned> count{0};
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::string probe =
            Join(folder, ".pelidron-logger-probe-" + std::to_string(::getpid()) + "-" +
                             std::to_string(count++));
        const int fd =
            ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        // A full disk or too many open files may pass: the logger tries again while it runs
        // (and the service is not restarted after a status 2).
        if (fd < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EMFILE || errno == ENFILE ||
                       errno == ENOMEM || errno == EINTR)) {
            return {};
        }
        if (fd < 0) return Reason(errno);
        ::close(fd);
        ::unlink(probe.c_str());
        return {};
    }
    return {};  // every name taken: something else writes there, so it takes files
}

// Whether `path` is the name OpenLogFile gives a file made at `modified` (a file of 0 bytes
// keeps its creation's time): the pattern for that second, or the seconds before it that a
// rotation names (its round time, up to 2 s late) and one after (file times follow the coarse
// clock, a few milliseconds behind the one the name was read from), plain or numbered. Only
// where the pattern names files to the minute or finer there: a user's empty
// report-January.csv.partial made in January is no sign of the logger.
bool NamedWhenMade(const FilePattern& pattern, const std::string& path, std::time_t modified) {
    auto expand = [&pattern](std::time_t at) {
        std::tm local{};
        ::localtime_r(&at, &local);
        return pattern.Expand(local);
    };
    for (std::time_t at = modified - 3; at <= modified + 1; ++at) {
        const std::string made = expand(at);
        if (made != path &&
            (FolderOf(made) != FolderOf(path) || pattern.NumberOf(made, path) == 0)) {
            continue;
        }
        return expand(at - 61) != made && expand(at + 61) != made;
    }
    return false;
}

// Equal times are settled by path, so the order does not depend on how the folder was read.
bool Older(const PatternFile& a, const PatternFile& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
    if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec < b.modified.tv_nsec;
    return a.path < b.path;
}

}  // namespace

// readdir promises no order, so both lists are sorted by path.
PatternFiles FindPatternFiles(const FilePattern& pattern) {
    PatternFiles found;
    Walk(pattern, pattern.Root(), {}, pattern.Depth(), found);
    auto byPath = [](const PatternFile& a, const PatternFile& b) { return a.path < b.path; };
    std::sort(found.finished.begin(), found.finished.end(), byPath);
    std::sort(found.partial.begin(), found.partial.end(), byPath);
    return found;
}

// Takes its own copy, since it sorts by age instead of path. Five files with keep 3 give the two
// oldest. A keep of 0 lists every file here, and a negative one lists none.
std::vector<std::string> FilesBeyond(std::vector<PatternFile> finished, int keep) {
    std::vector<std::string> remove;
    // Also guards the unsigned subtraction below from wrapping when there are fewer files than
    // `keep`.
    if (keep < 0 || finished.size() <= static_cast<std::size_t>(keep)) return remove;
    std::sort(finished.begin(), finished.end(), Older);
    for (std::size_t i = 0; i < finished.size() - static_cast<std::size_t>(keep); ++i) {
        remove.push_back(finished[i].path);
    }
    return remove;
}

// Searches backwards for the last newline and returns the length up to and including it, so only
// the tail of a long file is normally read. For 5000 bytes the first block starts at 5000 - 4096 =
// 904, and the next covers 0 to 903. With the last newline at offset 7, the result is 8.
std::uint64_t WholeLinesLength(std::uint64_t size, const ReadAtFn& read) {
    char block[4096];
    std::uint64_t end = size;
    while (end > 0) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(end, sizeof block));
        const std::uint64_t start = end - length;
        if (read(start, block, length) != length) return 0;
        // The test comes before the decrement, so the unsigned index runs from length - 1 down to
        // 0 without wrapping.
        for (std::size_t i = length; i-- > 0;) {
            if (block[i] == '\n') return start + i + 1;
        }
        end = start;
    }
    return 0;
}

Maker HeadMaker(const FilePattern& pattern, const ReadAtFn& read) {
    constexpr std::uint64_t kHeadLimit = recording::RecordingFile::kHeadLimit;
    char block[4096];
    std::string line;
    std::uint64_t offset = 0;
    bool first = true;
    while (offset < kHeadLimit) {
        const std::size_t n = read(offset, block, sizeof block);
        if (n == 0 || n > sizeof block) return Maker::Unknown;
        offset += n;
        for (std::size_t i = 0; i < n; ++i) {
            if (block[i] != '\n') {
                line += block[i];
                continue;
            }
            std::string_view text = line;
            if (first && text.starts_with(recording::kByteOrderMark)) {
                text.remove_prefix(recording::kByteOrderMark.size());
            }
            first = false;
            if (text.ends_with('\r')) text.remove_suffix(1);
            if (!text.empty()) {
                if (text.front() != '#') return Maker::Unknown;  // the column header or a row
                text.remove_prefix(1);
                while (text.starts_with(' ')) text.remove_prefix(1);
                if (pattern.IsMark(text)) return Maker::Us;
            }
            line.clear();
        }
    }
    return Maker::Unknown;
}

std::string FreeName(const FilePattern& pattern, const std::string& path) {
    // The .partial first: a file being finished goes from it to the name, so a name whose
    // .partial was not there a moment ago cannot appear after the look at the name.
    auto free = [](const std::string& name) {
        return !Exists(name + std::string(kPartialSuffix)) && !Exists(name);
    };
    // The highest number of this name in its folder (1: the plain name), so that the new one
    // sorts after every file of the name that is left. A name taken while the folder is read
    // is still caught by the looks below, and by the O_EXCL of the file's creation.
    const std::string plain = path.substr(path.rfind('/') + 1);
    int highest = 0;
    if (DIR* dir = ::opendir(FolderOf(path).c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name.ends_with(kPartialSuffix)) name.resize(name.size() - kPartialSuffix.size());
            highest = std::max(highest, name == plain ? 1 : pattern.NumberOf(path, name));
        }
        ::closedir(dir);
    }
    if (highest == 0 && free(path)) return path;
    for (int n = std::max(2, highest + 1); n < 1000000; ++n) {
        const std::string numbered = pattern.WithNumber(path, n);
        if (free(numbered)) return numbered;
    }
    // The highest number is taken (by a file of someone else's, most likely): a name out of
    // order is better than no file for the reports.
    for (int n = 2; n <= highest && n < 1000000; ++n) {
        const std::string numbered = pattern.WithNumber(path, n);
        if (free(numbered)) return numbered;
    }
    return {};
}

Recovered RecoverPartial(const FilePattern& pattern, const std::string& partialPath) {
    Recovered result;
    result.from = partialPath;
    const int fd = ::open(partialPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.error = Reason(fd < 0 ? errno : EINVAL);
        if (fd >= 0) ::close(fd);
        return result;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        result.busy = errno == EWOULDBLOCK;
        result.error = result.busy ? "another logger is writing it" : Reason(errno);
        ::close(fd);
        return result;
    }
    if (HeadMaker(pattern, ReadFrom(fd)) != Maker::Us) {
        ::close(fd);
        // The logger's own file, killed before its head was written: nothing in it to keep.
        // Without this it would be left and named at every start for ever.
        const std::string name = partialPath.substr(0, partialPath.size() - kPartialSuffix.size());
        if (st.st_size == 0 && NamedWhenMade(pattern, name, st.st_mtim.tv_sec)) {
            if (!StillThere(partialPath, st)) return result;
            if (::unlink(partialPath.c_str()) != 0) result.error = Reason(errno);
            return result;
        }
        result.notOurs = true;
        return result;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t keep = WholeLinesLength(size, ReadFrom(fd));
    if (keep == 0) {
        // Unreachable for a file with the mark (a whole line), kept for a file cut meanwhile.
        result.cut = size > 0;
        ::close(fd);
        if (!StillThere(partialPath, st)) return result;
        if (::unlink(partialPath.c_str()) != 0) result.error = Reason(errno);
        return result;
    }
    if (keep < size) {
        result.cut = true;
        if (::ftruncate(fd, static_cast<off_t>(keep)) != 0) result.error = Reason(errno);
    }
    if (result.error.empty() && ::fdatasync(fd) != 0) result.error = Reason(errno);
    ::close(fd);
    if (!result.error.empty()) return result;

    const std::string name = partialPath.substr(0, partialPath.size() - kPartialSuffix.size());
    const std::string to = Exists(name) ? FreeName(pattern, name) : name;
    if (to.empty()) {
        result.error = "no free name";
        return result;
    }
    if (!StillThere(partialPath, st)) {
        result.error = "it was replaced while it was finished";
        return result;
    }
    result.error = recording::RenameNoReplace(partialPath, to);
    if (result.error.empty()) result.to = to;
    return result;
}

// On success the caller gets the open, locked descriptor along with both names; on failure `error`
// says why and `name` holds the name that was tried.
LogFile OpenLogFile(const FilePattern& pattern, std::time_t when) {
    LogFile file;
    std::tm local{};
    ::localtime_r(&when, &local);
    const std::string wanted = pattern.Expand(local);
    const std::size_t slash = wanted.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        std::error_code error;
        std::filesystem::create_directories(wanted.substr(0, slash), error);
        if (error) {
            file.name = wanted;
            file.error = "cannot make its folder: " + error.message();
            return file;
        }
    }
    // Another program may take the free name between the look and the open: look again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.name = FreeName(pattern, wanted);
        if (file.name.empty()) {
            file.name = wanted;
            file.error = "no free name like it";
            return file;
        }
        file.partial = file.name + std::string(kPartialSuffix);
        recording::OpenedFile opened = recording::OpenRecordFile(file.partial, false);
        // Only a name taken in the meantime is worth another round; other errors end the search at
        // once.
        if (opened.exists) continue;
        if (opened.fd < 0) {
            file.error = opened.error;
            return file;
        }
        ::flock(opened.fd, LOCK_EX | LOCK_NB);  // new, so nobody else holds it
        file.fd = opened.fd;
        return file;
    }
    file.error = "every free name was taken at once";
    return file;
}

std::string FolderProblem(const FilePattern& pattern, std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    const std::string name = pattern.Expand(local);
    const std::size_t slash = name.rfind('/');
    std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
    // The nearest folder that exists is where the rest would be made.
    struct stat st {};
    while (::stat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return folder + ": " + Reason(errno);
        const std::size_t up = folder.rfind('/');
        folder = up == std::string::npos ? "." : (up == 0 ? "/" : folder.substr(0, up));
    }
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return folder + ": " + Reason(errno);
    if (const char* kernels = KernelFileSystem(folder)) {
        return folder + " is on the kernel's " + kernels + " file system, which takes no files";
    }
    if (std::string problem = ProbeProblem(folder); !problem.empty()) {
        return folder + ": " + problem;
    }
    return {};
}

Removal RemoveBeyond(const FilePattern& pattern, int keep) {
    Removal removal;
    std::vector<PatternFile> ours;
    std::map<std::string, struct stat> opened;
    for (const PatternFile& file : FindPatternFiles(pattern).finished) {
        const int fd = ::open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const bool marked = regular && HeadMaker(pattern, ReadFrom(fd)) == Maker::Us;
        if (fd >= 0) ::close(fd);
        if (!regular) continue;  // gone, or replaced by something else since the walk
        if (!marked) {
            removal.notOurs.push_back(file.path);
            continue;
        }
        ours.push_back({file.path, st.st_mtim});
        opened[file.path] = st;
    }
    for (const std::string& path : FilesBeyond(std::move(ours), keep)) {
        if (!StillThere(path, opened[path])) continue;
        if (::unlink(path.c_str()) != 0) {
            removal.failed.push_back(path + ": " + Reason(errno));
            continue;
        }
        removal.removed.push_back(path);
        // The folders the pattern made for it, up to the root, while they are empty.
        std::string folder = path;
        for (int level = 0; level < pattern.Depth(); ++level) {
            const std::size_t slash = folder.rfind('/');
            if (slash == std::string::npos || slash == 0) break;
            folder.resize(slash);
            if (::rmdir(folder.c_str()) != 0) break;
        }
    }
    return removal;
}

}  // namespace logger
