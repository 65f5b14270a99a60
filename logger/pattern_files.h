// SPDX-License-Identifier: GPL-3.0-or-later
// The files a pattern names on disk: the finished ones (for --keep) and the .partial ones an
// earlier run left (a kill -9, a power cut). Only regular files are taken, and no symbolic
// link is followed, so that nothing outside the pattern's folders is renamed or removed.
// Nothing is removed, cut or renamed unless its head carries the mark this logger writes for
// the pattern (FilePattern::MarkText): a name alone does not make a file the logger's (the
// window's recordings have the default pattern's names; %Z matches many words).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "logger/file_pattern.h"

namespace logger {

inline constexpr std::string_view kPartialSuffix = ".partial";

struct PatternFile {
    std::string path;          // Root()/relative
    std::timespec modified{};  // st_mtim
};

struct PatternFiles {
    std::vector<PatternFile> finished;  // names the pattern makes
    std::vector<PatternFile> partial;   // the same with .partial after them
};

// Walks Root() down to the pattern's depth. Folders that cannot be read are left out.
PatternFiles FindPatternFiles(const FilePattern& pattern);

// Where a file's head says who made it.
enum class Maker {
    Us,       // this logger, for a pattern that makes the same names
    Unknown,  // no such mark before the column header (another program, a user, an earlier
              // version of the logger, a head cut short)
};

// The finished files to remove so that `keep` remain: the oldest by modification time (a
// finished file is last written when it ends), then by name.
std::vector<std::string> FilesBeyond(std::vector<PatternFile> finished, int keep);

// Reads `length` bytes at `offset` into `buffer`; returns how many it read (0 at the end or on
// an error).
using ReadAtFn = std::function<std::size_t(std::uint64_t offset, char* buffer, std::size_t length)>;

// How much of a file of `size` bytes ends with its last whole line: everything up to and with
// its last '\n', 0 when it has none. Reads backwards from the end, a block at a time.
std::uint64_t WholeLinesLength(std::uint64_t size, const ReadAtFn& read);

// Reads the comment lines of a recording's head (up to its column header, within 64 KiB) for
// the pattern's mark. Bounded work for any bytes.
Maker HeadMaker(const FilePattern& pattern, const ReadAtFn& read);

struct Recovered {
    std::string from;   // NAME.partial
    std::string to;     // NAME, or a numbered name when NAME is taken; empty when removed
    bool cut = false;   // its cut last line was taken off
    bool busy = false;  // another logger holds it: left alone
    bool notOurs = false;  // no mark of this logger for the pattern: left alone
    std::string error;  // why it could not be finished; empty on success
};

// Finishes a .partial left by an earlier run: cut back to its last whole line, synced and
// renamed to its name (a free one, FreeName, when NAME is taken). One that another logger holds
// locked (OpenLogFile) is left alone, and so is one without the mark (HeadMaker); a marked one
// always has a whole line. One of 0 bytes that OpenLogFile named for the time it was made (its
// mtime), by a pattern that names files to the minute or finer, is removed: the logger died
// before its head reached the disk.
Recovered RecoverPartial(const FilePattern& pattern, const std::string& partialPath);

struct LogFile {
    int fd = -1;          // open for writing, locked (flock) for as long as it is open
    std::string name;     // NAME, where it goes when finished
    std::string partial;  // NAME.partial, where it is written
    std::string error;    // why there is none, when fd is -1
};

// Makes the file for the local time of `when`: its folders, a free name, NAME.partial created
// (never over a file that is there) and locked, so that no other logger takes it for one left
// over.
LogFile OpenLogFile(const FilePattern& pattern, std::time_t when);

// Why the files of `when` could not be made where the pattern puts them (their folder, or the
// nearest one that exists, is not a folder, is the kernel's (/proc, /sys), or takes no new
// file: a probe file is made there and removed, since root passes every access check), checked
// at start so that a bad --output is told at once rather than when the board comes; empty when
// they can. Makes none of the pattern's folders.
std::string FolderProblem(const FilePattern& pattern, std::time_t when);

struct Removal {
    std::vector<std::string> removed;  // paths
    std::vector<std::string> failed;   // "path: why"
    std::vector<std::string> notOurs;  // the pattern's names without its mark, left alone
};

// Removes the finished files of this logger (HeadMaker) beyond the `keep` newest
// (FilesBeyond), and folders below the pattern's root that this leaves empty.
Removal RemoveBeyond(const FilePattern& pattern, int keep);

// `path` if neither it nor `path`.partial exists and no numbered name of it does, else the
// first free WithNumber(path, n) after the highest n in its folder, so that a file made later
// sorts later also when older ones of the same name were removed; when the millionth is taken,
// the first free one. Empty if none is free below a million.
std::string FreeName(const FilePattern& pattern, const std::string& path);

}  // namespace logger
