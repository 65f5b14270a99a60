// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern's files on disk: which are found (and which are left alone), which --keep
// removes, and how a .partial left by an earlier run is finished.
#include "logger/pattern_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/recording/recording_files.h"

namespace logger {
namespace {

namespace fs = std::filesystem;
using recording::testing::ReadAll;
using recording::testing::ScratchFolder;

// The text must be one that Parse accepts: the result is dereferenced without a check, and the
// error text is dropped.
FilePattern Pattern(const std::string& text) {
    std::string error;
    return *FilePattern::Parse(text, error);
}

// Missing parent folders are made first, because an ofstream does not create them. Binary mode
// keeps the bytes as given, and the temporary stream closes at the end of its statement, so the
// file is complete before the caller goes on.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Brings the paths into a fixed order, since a folder's entries come in no particular one, and
// leaves the rest of each PatternFile out of the comparison.
std::vector<std::string> Sorted(std::vector<PatternFile> files) {
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(PatternFilesTest, FindsThePatternsFilesAndNothingElse) {
    ScratchFolder folder;
    const fs::path root = folder.Path();
    // The date folder is part of the pattern, so a match needs both a folder that fits %Y-%m-%d
    // and a file name that fits inside it.
    const FilePattern pattern = Pattern(root.string() + "/%Y-%m-%d/p-%H%M%S.csv");
    Write(root / "2026-05-01/p-100000.csv", "a\n");
    // A number before the extension still belongs to the pattern: it marks a file whose plain name
    // was taken.
    Write(root / "2026-05-01/p-110000-2.csv", "b\n");
    Write(root / "2026-05-02/p-000000.csv.partial", "c\n");
    Write(root / "2026-05-02/notes.csv", "mine\n");            // not the pattern's
    Write(root / "2026-05-02/p-000000.csv.bak", "mine\n");     // neither
    Write(root / "p-100000.csv", "mine\n");                    // a folder too high
    Write(root / "2026-05-02/deeper/p-100000.csv", "mine\n");  // a folder too deep
    Write(root / "elsewhere/p-120000.csv", "mine\n");
    // A link named like the pattern's file, and one to a folder: neither is followed.
    fs::create_symlink(root / "elsewhere/p-120000.csv", root / "2026-05-02/p-120000.csv");
    // The link's own name fits %Y-%m-%d and its target holds p-120000.csv, so following it would
    // add a third finished file.
    fs::create_directory_symlink(root / "elsewhere", root / "2026-05-03");
    fs::create_directories(root / "2026-05-04/p-130000.csv");  // a folder named like a file

    const PatternFiles found = FindPatternFiles(pattern);
    EXPECT_EQ(Sorted(found.finished),
              (std::vector<std::string>{(root / "2026-05-01/p-100000.csv").string(),
                                        (root / "2026-05-01/p-110000-2.csv").string()}));
    EXPECT_EQ(Sorted(found.partial),
              (std::vector<std::string>{(root / "2026-05-02/p-000000.csv.partial").string()}));
}

TEST(PatternFilesTest, KeepRemovesTheOldestBeyondN) {
    auto file = [](const char* path, std::time_t modified) {
        return PatternFile{path, {modified, 0}};
    };
    // Out of order on purpose, with b2 ahead of b1 at the same time, so that the result shows the
    // tie settled by path and not by input order.
    const std::vector<PatternFile> files{file("c", 300), file("a", 100), file("d", 400),
                                         file("b2", 200), file("b1", 200)};
    // The two newest, d (400) and c (300), stay; the other three come back oldest first.
    EXPECT_EQ(FilesBeyond(files, 2), (std::vector<std::string>{"a", "b1", "b2"}));
    // As many files as are to be kept: nothing goes.
    EXPECT_EQ(FilesBeyond(files, 5), std::vector<std::string>{});
    EXPECT_EQ(FilesBeyond(files, 1), (std::vector<std::string>{"a", "b1", "b2", "c"}));
}

TEST(PatternFilesTest, AFolderThatCannotTakeTheFilesIsToldAtStart) {
    ScratchFolder folder;
    Write(folder.Path() / "plain", "a file, not a folder\n");
    struct Case {
        std::string pattern;
        std::string problem;  // empty: none
    } cases[] = {
        {folder.File("p-%H.csv"), ""},
        {folder.File("new/%Y/p-%H.csv"), ""},  // made when the first file is
        {folder.File("plain/p-%H.csv"), folder.File("plain") + " is not a folder"},
        {folder.File("plain/%Y/p-%H.csv"), folder.File("plain") + " is not a folder"},
        // The kernel's folders pass root's access check and take no file.
        {"/proc/nope/x.csv", "/proc is on the kernel's proc file system, which takes no files"},
        // Not /proc/%Y: /proc/2026 is there while a process numbered 2026 runs.
        {"/proc/nope-%Y/x.csv", "/proc is on the kernel's proc file system, which takes no files"},
        {"/sys/kernel/x-%H.csv",
         "/sys/kernel is on the kernel's sysfs file system, which takes no files"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderProblem(Pattern(c.pattern), 1767225600), c.problem) << c.pattern;
    }
    // Nothing made, nothing left: the probe file is gone, the pattern's folders not made yet.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"plain"});
}

TEST(PatternFilesTest, AnImmutableFolderIsToldAndNothingIsLeftInIt) {
    ScratchFolder folder;
    fs::create_directories(folder.Path() / "ro");
    if (std::system(("chattr +i " + folder.File("ro") + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "no immutable folders on " << folder.Path();
    }
    EXPECT_EQ(FolderProblem(Pattern(folder.File("ro/p-%H.csv")), 1767225600),
              folder.File("ro") + ": Operation not permitted");
    EXPECT_EQ(FolderProblem(Pattern(folder.File("ro/%F/p-%H.csv")), 1767225600),
              folder.File("ro") + ": Operation not permitted");
    std::system(("chattr -i " + folder.File("ro")).c_str());
    EXPECT_EQ(FolderProblem(Pattern(folder.File("ro/p-%H.csv")), 1767225600), "");
    EXPECT_TRUE(fs::is_empty(folder.File("ro")));
}

// A full disk at start is no bad --output: the logger waits and tries again while it runs, and
// the service would not be restarted after a status 2.
TEST(PatternFilesTest, AFullDiskAtStartIsNoProblemOfTheFolder) {
    ScratchFolder folder;
    const std::string full = folder.File("full");
    fs::create_directories(full);
    // A tmpfs whose one inode is its own root: no file can be made in it.
    const std::string mount = "mount -t tmpfs -o size=16k,nr_inodes=1 tmpfs " + full;
    if (std::system((mount + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    const bool noRoom =
        ::open((full + "/x").c_str(), O_CREAT | O_WRONLY, 0600) < 0 && errno == ENOSPC;
    EXPECT_TRUE(noRoom);
    EXPECT_EQ(FolderProblem(Pattern(full + "/p-%H.csv"), 1767225600), "");
    std::system(("umount " + full).c_str());
}

struct LeftOverCase {
    const char* name;
    std::string contents;
    std::string kept;  // what the finished file holds; empty: left alone as not the logger's
    // True when bytes after the last '\n' were dropped. An empty file loses nothing, so it is
    // false there although nothing is kept either.
    bool cut;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const LeftOverCase& c, std::ostream* out) {
    *out << c.name;
}

class LeftOverPartial : public ::testing::TestWithParam<LeftOverCase> {};

TEST_P(LeftOverPartial, IsRenamedWithItsWholeLinesOnlyWhenTheLoggerWroteIt) {
    ScratchFolder folder;
    const FilePattern pattern = Pattern(folder.File("p-%H.csv"));
    const std::string partial = folder.File("p-07.csv.partial");
    Write(partial, GetParam().contents);
    // Made at 03:00 local time: not the time p-07 names (an empty one named so is taken).
    std::tm three{
        .tm_sec = 0, .tm_min = 0, .tm_hour = 3, .tm_mday = 2, .tm_mon = 0, .tm_year = 126};
    three.tm_isdst = -1;
    const timespec times[2] = {{::mktime(&three), 0}, {::mktime(&three), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, partial.c_str(), times, 0), 0);
    const Recovered recovered = RecoverPartial(pattern, partial);
    EXPECT_EQ(recovered.error, "");
    EXPECT_EQ(recovered.cut, GetParam().cut);
    if (GetParam().kept.empty()) {
        EXPECT_TRUE(recovered.notOurs);
        EXPECT_EQ(recovered.to, "");
        EXPECT_EQ(ReadAll(partial), GetParam().contents);
        EXPECT_FALSE(fs::exists(folder.File("p-07.csv")));
    } else {
        EXPECT_FALSE(recovered.notOurs);
        EXPECT_FALSE(fs::exists(partial));
        EXPECT_EQ(recovered.to, folder.File("p-07.csv"));
        EXPECT_EQ(ReadAll(recovered.to), GetParam().kept);
    }
}

// The mark of a logger whose pattern is p-%H.csv, in a folder of its own: the one below.
const std::string kHead =
    "# pelidron 1.0.0\n# board: USB 1784:07d8\n# started: 2026-01-01T07:00:00.000+01:00\n"
    "# logger: pelidron-logger --output /var/lib/pelidron/p-%H.csv\n"
    "# channel A: 0.0196078 V per count, offset 0 V\ntime_s,A,B,C,D,E,F,G,H\n";
const std::string kUnmarked =
    "# pelidron 1.0.0\n# board: USB 1784:07d8\n# started: 2026-01-01T07:00:00.000+01:00\n"
    "time_s,A,B,C,D,E,F,G,H\n";
// Longer than the block WholeLinesLength reads, so that the last '\n' is blocks back.
const std::string kLongRow = "0.000001," + std::string(9000, '7') + "\n";
const std::string kRow = "0.1,1,2,3,4,5,6,7,8\n";

INSTANTIATE_TEST_SUITE_P(
    Table, LeftOverPartial,
    ::testing::Values(
        LeftOverCase{"Whole", kHead + kRow, kHead + kRow, false},
        LeftOverCase{"CutRow", kHead + kRow + "0.2,1,2", kHead + kRow, true},
        LeftOverCase{"CrLf", "# pelidron 1.0.0\r\n#logger: pelidron-logger --output p-%H.csv\r\n",
                     "# pelidron 1.0.0\r\n#logger: pelidron-logger --output p-%H.csv\r\n", false},
        // What a power cut can leave: the size grew, the data never came.
        LeftOverCase{"ZerosAtTheEnd", kHead + std::string(5000, '\0'), kHead, true},
        LeftOverCase{"CutFarBack", kHead + kLongRow + std::string(5000, '9'), kHead + kLongRow,
                     true},
        // Not the logger's, or nothing shows it: left as they are.
        LeftOverCase{"Unmarked", kUnmarked + kRow + "0.2,1", "", false},
        LeftOverCase{"AnotherPattern",
                     "# pelidron 1.0.0\n# logger: pelidron-logger --output p-%H%M.csv\n" + kRow, "",
                     false},
        LeftOverCase{"MarkAfterTheHeader",
                     kUnmarked + "# logger: pelidron-logger --output p-%H.csv\n" + kRow, "", false},
        LeftOverCase{"MarkCut", "# pelidron 1.0.0\n# logger: pelidron-logger --output p-%H.csv", "",
                     false},
        LeftOverCase{"MarkPastTheHead",
                     "# pelidron 1.0.0\n" + std::string(70000, '#') +
                         "\n# logger: pelidron-logger --output p-%H.csv\n",
                     "", false},
        LeftOverCase{"UserText", "a user's draft\n", "", false},
        LeftOverCase{"CutHeader", "# pelid", "", false}, LeftOverCase{"Empty", "", "", false}),
    [](const ::testing::TestParamInfo<LeftOverCase>& info) { return info.param.name; });

// A crash (or power cut) before a file's head reached the disk leaves NAME.partial of 0 bytes:
// no mark to read, and nothing in it to lose. It is taken (removed, said) where its name is the
// one the pattern makes for the time it was made, as OpenLogFile names it (to the minute or
// finer), and left alone where a user's empty file has a name of the pattern for another time
// or a day's name, or has a byte.
TEST(PatternFilesTest, AnEmptyPartialIsRemovedWhereItsNameIsTheOneMadeWhenItWasMade) {
    ScratchFolder folder;
    const FilePattern pattern = Pattern(folder.File("p-%Y%m%d-%H%M%S.csv"));
    const std::time_t made = 1767250800;  // its mtime
    auto named = [&](std::time_t at) {
        std::tm local{};
        ::localtime_r(&at, &local);
        return pattern.Expand(local);
    };
    struct Case {
        std::string partial;
        std::string contents;
        bool removed;
    };
    const Case cases[] = {
        {named(made) + ".partial", "", true},
        {named(made - 2) + ".partial", "", true},  // a rotation's round time, the file after it
        {pattern.WithNumber(named(made), 2) + ".partial", "", true},
        {named(made - 3600) + ".partial", "", false},  // an hour before it was made
        {named(made + 60) + ".partial", "", false},
        {named(made - 1) + ".partial", "#", false},  // a byte, and no mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partial);
        Write(c.partial, c.contents);
        const timespec times[2] = {{made, 0}, {made, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, c.partial.c_str(), times, 0), 0);
        const Recovered recovered = RecoverPartial(pattern, c.partial);
        EXPECT_EQ(recovered.error, "");
        EXPECT_EQ(recovered.to, "");
        EXPECT_EQ(recovered.notOurs, !c.removed);
        EXPECT_EQ(fs::exists(c.partial), !c.removed);
        fs::remove(c.partial);
    }
    // A pattern that names a day: an empty file named for its day may be anyone's.
    const FilePattern daily = Pattern(folder.File("report-%B-%d.csv"));
    std::tm local{};
    ::localtime_r(&made, &local);
    const std::string partial = daily.Expand(local) + ".partial";
    Write(partial, "");
    const timespec times[2] = {{made, 0}, {made, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, partial.c_str(), times, 0), 0);
    EXPECT_TRUE(RecoverPartial(daily, partial).notOurs);
    EXPECT_TRUE(fs::exists(partial));
}

TEST(PatternFilesTest, ALeftOverPartialTakesAFreeNameWhenItsOwnIsTaken) {
    ScratchFolder folder;
    const FilePattern pattern = Pattern(folder.File("p-%H.csv"));
    Write(folder.File("p-07.csv"), "an earlier file\n");
    Write(folder.File("p-07-2.csv"), "an earlier version's\n");
    Write(folder.File("p-07.csv-002.csv.partial"), "another run's\n");
    Write(folder.File("p-07.csv.partial"), kHead + "left over\n");
    const Recovered recovered = RecoverPartial(pattern, folder.File("p-07.csv.partial"));
    EXPECT_EQ(recovered.error, "");
    EXPECT_EQ(recovered.to, folder.File("p-07.csv-003.csv"));
    EXPECT_EQ(ReadAll(folder.File("p-07.csv")), "an earlier file\n");
    EXPECT_EQ(ReadAll(folder.File("p-07.csv-003.csv")), kHead + "left over\n");
}

// A free name sorts after every file of the same name that is left, also when the older
// ones were removed (--keep 1 and three files in one second).
TEST(PatternFilesTest, AFreeNameComesAfterTheHighestNumberLeft) {
    ScratchFolder folder;
    const FilePattern pattern = Pattern(folder.File("p-%H.csv"));
    const std::string plain = folder.File("p-07.csv");
    EXPECT_EQ(FreeName(pattern, plain), plain);
    Write(folder.File("p-07.csv-003.csv"), "x\n");
    EXPECT_EQ(FreeName(pattern, plain), folder.File("p-07.csv-004.csv"));
    Write(folder.File("p-07.csv-004.csv.partial"), "x\n");
    EXPECT_EQ(FreeName(pattern, plain), folder.File("p-07.csv-005.csv"));
    Write(folder.File("p-07.csv-x001000.csv"), "x\n");
    EXPECT_EQ(FreeName(pattern, plain), folder.File("p-07.csv-x001001.csv"));
    // Other names and earlier versions' numbers do not count.
    EXPECT_EQ(FreeName(pattern, folder.File("p-08.csv")), folder.File("p-08.csv"));
    Write(folder.File("p-09-5.csv"), "x\n");
    EXPECT_EQ(FreeName(pattern, folder.File("p-09.csv")), folder.File("p-09.csv"));
    // The highest number taken (a user's file, say): the rows still get a file, out of order
    // rather than none for the rest of the hour.
    Write(folder.File("p-07.csv-x999999.csv"), "x\n");
    EXPECT_EQ(FreeName(pattern, plain), folder.File("p-07.csv-002.csv"));
}

struct HeadCase {
    const char* name;
    std::string bytes;
    Maker maker;
};

TEST(PatternFilesTest, TheHeadSaysWhoWroteTheFile) {
    const FilePattern pattern = Pattern("/srv/log/%F/p-%H%M%S.csv");
    const std::string mark = "# " + pattern.MarkText() + "\n";
    const HeadCase cases[] = {
        {"logger", "# pelidron 1.0.0\n# started: x\n" + mark + "time_s,A,B,C,D,E,F,G,H\n",
         Maker::Us},
        {"only the mark", mark, Maker::Us},
        {"no space", "#" + pattern.MarkText() + "\n", Maker::Us},
        {"blank lines", "\n\n" + mark, Maker::Us},
        {"byte order mark", "\xEF\xBB\xBF" + mark, Maker::Us},
        {"window", "# pelidron 1.0.0\n# started: x\ntime_s,A,B,C,D,E,F,G,H\n" + mark,
         Maker::Unknown},
        {"a row first", "1,2\n" + mark, Maker::Unknown},
        {"no line end", mark.substr(0, mark.size() - 1), Maker::Unknown},
        {"within 64 KiB", "#" + std::string(65000, 'x') + "\n" + mark, Maker::Us},
        {"past 64 KiB", "#" + std::string(66000, 'x') + "\n" + mark, Maker::Unknown},
        {"empty", "", Maker::Unknown},
    };
    for (const HeadCase& c : cases) {
        const Maker maker =
            HeadMaker(pattern, [&](std::uint64_t offset, char* buffer, std::size_t length) {
                if (offset >= c.bytes.size()) return std::size_t{0};
                const std::size_t n = std::min<std::size_t>(length, c.bytes.size() - offset);
                std::memcpy(buffer, c.bytes.data() + offset, n);
                return n;
            });
        EXPECT_EQ(maker, c.maker) << c.name;
    }
}

// --keep counts and removes only the files with the logger's mark for the pattern.
TEST(PatternFilesTest, KeepRemovesOnlyTheLoggersOwnFiles) {
    ScratchFolder folder;
    const FilePattern pattern = Pattern(folder.File("%F/../pelidron-%Y%m%d-%H%M%S.csv"));
    const std::string head = "# pelidron 1.0.0\n# " + pattern.MarkText() + "\n";
    const std::string window = "# pelidron 1.0.0\n# board: USB 1784:07d8\ntime_s,A\n";
    auto write = [&](const std::string& name, const std::string& text, std::time_t modified) {
        Write(folder.File(name), text);
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        ::utimensat(AT_FDCWD, folder.File(name).c_str(), times, 0);
    };
    write("pelidron-20260101-090000.csv", window, 100);  // the window's Ctrl+R
    write("pelidron-20260101-090001.csv", head, 200);
    write("pelidron-20260101-090002.csv-002.csv", head, 300);
    write("pelidron-20260101-090003.csv", head, 400);
    write("pelidron-20260101-090004-2.csv", window, 50);  // an earlier version's
    const Removal removal = RemoveBeyond(pattern, 1);
    EXPECT_EQ(removal.removed,
              (std::vector<std::string>{folder.File("pelidron-20260101-090001.csv"),
                                        folder.File("pelidron-20260101-090002.csv-002.csv")}));
    EXPECT_EQ(removal.failed, std::vector<std::string>{});
    EXPECT_EQ(removal.notOurs,
              (std::vector<std::string>{folder.File("pelidron-20260101-090000.csv"),
                                        folder.File("pelidron-20260101-090004-2.csv")}));
    EXPECT_EQ(ReadAll(folder.File("pelidron-20260101-090000.csv")), window);
    EXPECT_EQ(ReadAll(folder.File("pelidron-20260101-090004-2.csv")), window);
    EXPECT_EQ(ReadAll(folder.File("pelidron-20260101-090003.csv")), head);
}

}  // namespace
}  // namespace logger
