// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern's files on disk: which are found (and which are left alone), which --keep
// removes, and how a .partial left by an earlier run is finished.
#include "pattern_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "recording_files.h"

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
    };
    for (const Case& c : cases) {
        // For plain/%Y the message still names plain, the existing file in the way, and not the
        // year's folder below it.
        EXPECT_EQ(FolderProblem(Pattern(c.pattern), 1767225600), c.problem) << c.pattern;
    }
}

struct LeftOverCase {
    const char* name;
    std::string contents;
    std::string kept;  // what the finished file holds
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

TEST_P(LeftOverPartial, IsRenamedWithItsWholeLines) {
    ScratchFolder folder;
    const FilePattern pattern = Pattern(folder.File("p-%H.csv"));
    const std::string partial = folder.File("p-07.csv.partial");
    Write(partial, GetParam().contents);
    const Recovered recovered = RecoverPartial(pattern, partial);
    EXPECT_EQ(recovered.error, "");
    EXPECT_EQ(recovered.cut, GetParam().cut);
    EXPECT_FALSE(fs::exists(partial));
    // With no whole line to keep, the partial is removed and no empty finished file takes its
    // place, which is not an error.
    if (GetParam().kept.empty()) {
        EXPECT_EQ(recovered.to, "");
        EXPECT_TRUE(fs::is_empty(folder.Path()));
    } else {
        EXPECT_EQ(recovered.to, folder.File("p-07.csv"));
        EXPECT_EQ(ReadAll(recovered.to), GetParam().kept);
    }
}

// These two lines count as whole lines by themselves: ZerosAtTheEnd has no row, yet its file is
// kept with just this head.
const std::string kHead = "# pelidron 1.0.0\ntime_s,A,B,C,D,E,F,G,H\n";
// Longer than the block WholeLinesLength reads, so that the last '\n' is blocks back.
const std::string kLongRow = "0.000001," + std::string(9000, '7') + "\n";

// In CutRow the tail "0.2,1,2" has no '\n' and goes, while the row before it stays. The last
// argument names each test after its case, so the names must be unique and limited to characters
// GoogleTest allows.
INSTANTIATE_TEST_SUITE_P(
    Table, LeftOverPartial,
    ::testing::Values(LeftOverCase{"Whole", kHead + "0.1,1,2,3,4,5,6,7,8\n",
                                   kHead + "0.1,1,2,3,4,5,6,7,8\n", false},
                      LeftOverCase{"CutRow", kHead + "0.1,1,2,3,4,5,6,7,8\n0.2,1,2",
                                   kHead + "0.1,1,2,3,4,5,6,7,8\n", true},
                      // What a power cut can leave: the size grew, the data never came.
                      LeftOverCase{"ZerosAtTheEnd", kHead + std::string(5000, '\0'), kHead, true},
                      LeftOverCase{"CutFarBack", kHead + kLongRow + std::string(5000, '9'),
                                   kHead + kLongRow, true},
                      LeftOverCase{"CutHeader", "# pelid", "", true},
                      LeftOverCase{"Empty", "", "", false}),
    [](const ::testing::TestParamInfo<LeftOverCase>& info) { return info.param.name; });

TEST(PatternFilesTest, ALeftOverPartialTakesAFreeNameWhenItsOwnIsTaken) {
    ScratchFolder folder;
    const FilePattern pattern = Pattern(folder.File("p-%H.csv"));
    Write(folder.File("p-07.csv"), "an earlier file\n");
    // No finished p-07-2.csv exists, but its partial already claims that name.
    Write(folder.File("p-07-2.csv.partial"), "another run's\n");
    Write(folder.File("p-07.csv.partial"), "left over\n");
    const Recovered recovered = RecoverPartial(pattern, folder.File("p-07.csv.partial"));
    EXPECT_EQ(recovered.error, "");
    // p-07.csv is taken and number 2 is claimed by the other partial, so 3 is the first free
    // number.
    EXPECT_EQ(recovered.to, folder.File("p-07-3.csv"));
    EXPECT_EQ(ReadAll(folder.File("p-07.csv")), "an earlier file\n");
    EXPECT_EQ(ReadAll(folder.File("p-07-3.csv")), "left over\n");
}

}  // namespace
}  // namespace logger
