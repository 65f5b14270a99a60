// SPDX-License-Identifier: GPL-3.0-or-later
#include "pattern_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "record_file.h"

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

// Tries the path itself, then numbers from 2 up to 999999; empty when all are taken. The answer is
// only a look and reserves nothing, so callers must cope with a name that is taken afterwards.
std::string FreeName(const FilePattern& pattern, const std::string& path) {
    // The .partial first: a file being finished goes from it to the name, so a name whose
    // .partial was not there a moment ago cannot appear after the look at the name.
    auto free = [](const std::string& name) {
        return !Exists(name + std::string(kPartialSuffix)) && !Exists(name);
    };
    if (free(path)) return path;
    for (int n = 2; n < 1000000; ++n) {
        const std::string numbered = pattern.WithNumber(path, n);
        if (free(numbered)) return numbered;
    }
    return {};
}

// The order matters: lock, cut to whole lines, sync, then rename. `to` is set only when the rename
// succeeded.
Recovered RecoverPartial(const FilePattern& pattern, const std::string& partialPath) {
    Recovered result;
    result.from = partialPath;
    // Writing is needed for the cut; O_NOFOLLOW refuses a link in place of the file.
    const int fd = ::open(partialPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.error = Reason(fd < 0 ? errno : EINVAL);
        if (fd >= 0) ::close(fd);
        return result;
    }
    // The kernel drops a flock when the last descriptor of its open file closes, so a crashed
    // writer leaves none behind. A lock that is held means the file is still being written, and it
    // is left alone.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        result.busy = errno == EWOULDBLOCK;
        result.error = result.busy ? "another logger is writing it" : Reason(errno);
        ::close(fd);
        return result;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t keep =
        WholeLinesLength(size, [fd](std::uint64_t offset, char* buffer, std::size_t length) {
            const ssize_t n = ::pread(fd, buffer, length, static_cast<off_t>(offset));
            return n < 0 ? std::size_t{0} : static_cast<std::size_t>(n);
        });
    if (keep == 0) {
        // An empty file loses nothing, so `cut` is set only when there were bytes.
        result.cut = size > 0;
        ::close(fd);
        if (::unlink(partialPath.c_str()) != 0) result.error = Reason(errno);
        return result;
    }
    if (keep < size) {
        result.cut = true;
        if (::ftruncate(fd, static_cast<off_t>(keep)) != 0) result.error = Reason(errno);
    }
    // Synced before the rename, so that the finished name does not appear ahead of the data. After
    // any error the file keeps its partial name.
    if (result.error.empty() && ::fdatasync(fd) != 0) result.error = Reason(errno);
    ::close(fd);
    if (!result.error.empty()) return result;

    const std::string name = partialPath.substr(0, partialPath.size() - kPartialSuffix.size());
    // The name is checked directly first, because FreeName would see this very .partial and always
    // move on to a number. So a.csv.partial becomes a.csv when that is not there.
    const std::string to = Exists(name) ? FreeName(pattern, name) : name;
    if (to.empty()) {
        result.error = "no free name";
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

// Makes nothing; an empty result means no problem was found.
std::string FolderProblem(const FilePattern& pattern, std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    const std::string name = pattern.Expand(local);
    const std::size_t slash = name.rfind('/');
    std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
    // The nearest folder that exists is where the rest would be made.
    struct stat st {};
    // For a/b/c.csv with only "a" there, "a/b" fails and "a" is checked. ENOTDIR climbs as well,
    // until the path is the plain file in the way, which the test after the loop reports.
    while (::stat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return folder + ": " + Reason(errno);
        const std::size_t up = folder.rfind('/');
        folder = up == std::string::npos ? "." : (up == 0 ? "/" : folder.substr(0, up));
    }
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    // Making an entry in a folder takes both write and search permission.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return folder + ": " + Reason(errno);
    return {};
}

// A file that cannot be removed is skipped and not counted.
int RemoveBeyond(const FilePattern& pattern, int keep) {
    int removed = 0;
    for (const std::string& path : FilesBeyond(FindPatternFiles(pattern).finished, keep)) {
        if (::unlink(path.c_str()) != 0) continue;
        ++removed;
        // The folders the pattern made for it, up to the root, while they are empty.
        std::string folder = path;
        for (int level = 0; level < pattern.Depth(); ++level) {
            const std::size_t slash = folder.rfind('/');
            if (slash == std::string::npos || slash == 0) break;
            folder.resize(slash);
            if (::rmdir(folder.c_str()) != 0) break;
        }
    }
    return removed;
}

}  // namespace logger
