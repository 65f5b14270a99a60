// SPDX-License-Identifier: GPL-3.0-or-later
// File names from strftime patterns: what a pattern makes at a given time in a given zone, which
// patterns are refused, and which names on disk are recognised as the pattern's own again.
#include "logger/file_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/logger/collations.h"
#include "tests/logger/local_zone.h"

namespace logger {
namespace {

using testing::LocalZone;
using testing::Utc;

// The answer depends on the TZ in force at the call, so a LocalZone must be alive before this
// runs. Its constructor has called tzset(), which localtime_r itself need not do.
std::tm LocalTime(std::time_t t) {
    std::tm local{};
    ::localtime_r(&t, &local);
    return local;
}

// A pattern that does not parse is recorded as a failure but does not stop the test: the caller
// gets the pattern "x" instead, so there is no empty optional to dereference. It is EXPECT, not
// ASSERT, because ASSERT can only be used in functions that return void.
FilePattern Pattern(const std::string& text) {
    std::string error;
    auto pattern = FilePattern::Parse(text, error);
    EXPECT_TRUE(pattern) << text << ": " << error;
    return pattern ? *pattern : *FilePattern::Parse("x", error);
}

// One row: the instant is written as UTC and the name is what that instant gives on the wall clock
// of the zone.
struct NameCase {
    const char* pattern;
    const char* zone;
    const char* utc;
    const char* name;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase. Without it a failing row would be shown as the raw bytes of four pointers.
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.pattern << " at " << c.utc;
}

class PatternNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(PatternNames, ExpandToTheLocalTime) {
    const NameCase& c = GetParam();
    // Has to come before LocalTime below, and to live until the name is expanded. Utc goes through
    // timegm and is the same in any zone.
    LocalZone zone(c.zone);
    const FilePattern pattern = Pattern(c.pattern);
    const std::string name = pattern.Expand(LocalTime(Utc(c.utc)));
    EXPECT_EQ(name, c.name);
    // What it makes, it recognises again, below its root.
    std::string relative = name;
    // Matches takes a path below the root. With the root "data", five characters go (the folder
    // and its slash), which leaves "2026-03-08/pelidron-015959.csv". The root "." does not appear
    // in the name, so nothing is cut.
    if (pattern.Root() != ".") relative = name.substr(pattern.Root().size() + 1);
    // The root "/" is its own slash, so one character goes and not size() + 1 = 2. It starts again
    // from the whole name because the line above has already cut too much.
    if (pattern.Root() == "/") relative = name.substr(1);
    EXPECT_TRUE(pattern.Matches(relative)) << relative;
    EXPECT_TRUE(pattern.Matches(pattern.WithNumber(relative, 2))) << relative;
}

// Several rows sit on the edge of a clock change. In New York 06:59:59 UTC is 01:59:59 and the
// next second is 03:00:00, so hour 02 never appears. On Lord Howe 14:59 UTC is 01:59 at +11, and a
// minute later it is 01:30 at +10:30: a later file gets an earlier time, and only %Z tells which
// is which. In Kolkata 18:30 UTC is already midnight of the next day, here also of the next month.
// "%%" gives a plain '%'.
INSTANTIATE_TEST_SUITE_P(
    Table, PatternNames,
    ::testing::Values(
        NameCase{"pelidron-%Y%m%d-%H%M%S.csv", "UTC0", "2026-12-22 06:01:02",
                 "pelidron-20261222-060102.csv"},
        NameCase{"pelidron-%Y%m%d-%H%M%S.csv", testing::kBerlin, "2026-12-22 06:01:02",
                 "pelidron-20261222-070102.csv"},
        // Summer time in Berlin: two hours ahead.
        NameCase{"pelidron-%Y%m%d-%H%M%S.csv", testing::kBerlin, "2026-07-01 22:30:00",
                 "pelidron-20260702-003000.csv"},
        NameCase{"data/%Y-%m-%d/pelidron-%H%M%S.csv", testing::kNewYork, "2026-03-08 06:59:59",
                 "data/2026-03-08/pelidron-015959.csv"},
        NameCase{"data/%Y-%m-%d/pelidron-%H%M%S.csv", testing::kNewYork, "2026-03-08 07:00:00",
                 "data/2026-03-08/pelidron-030000.csv"},
        NameCase{"/var/lib/pelidron/%F/%T%z.csv", testing::kKolkata, "2026-01-31 18:30:00",
                 "/var/lib/pelidron/2026-02-01/00:00:00+0530.csv"},
        NameCase{"%Y/%j/run-%H%M-%Z.csv", testing::kLordHowe, "2026-04-04 14:59:00",
                 "2026/095/run-0159-+11.csv"},
        NameCase{"%Y/%j/run-%H%M-%Z.csv", testing::kLordHowe, "2026-04-04 15:00:00",
                 "2026/095/run-0130-+1030.csv"},
        NameCase{"week-%G-W%V/%a-%d-%b-%I%p.csv", testing::kBerlin, "2026-01-01 13:00:00",
                 "week-2026-W01/Thu-01-Jan-02PM.csv"},
        NameCase{"100%%-%s", "UTC0", "2026-01-01 00:00:00", "100%-1767225600"},
        NameCase{"no-conversion.csv", "UTC0", "2026-01-01 00:00:00", "no-conversion.csv"}));

// The root is the folders before the first one with a conversion, and the depth counts the folders
// between the root and the file, fixed names included: "a/b/%Y/%m/c/x.csv" has the root "a/b" and
// the depth 3, for %Y, %m and c. Without a conversion all the folders are root and the depth is 0.
TEST(FilePatternTest, RootAndDepthAreWhereTheConversionsBegin) {
    struct Case {
        const char* pattern;
        const char* root;
        int depth;
    } cases[] = {
        {"pelidron-%H.csv", ".", 0},
        {"data/%Y-%m-%d/pelidron-%H%M%S.csv", "data", 1},
        {"/var/lib/pelidron/x-%H.csv", "/var/lib/pelidron", 0},
        {"/%Y/x.csv", "/", 1},
        {"a/b/%Y/%m/c/x.csv", "a/b", 3},
        {"a/b/plain.csv", "a/b", 0},
    };
    for (const Case& c : cases) {
        const FilePattern pattern = Pattern(c.pattern);
        EXPECT_EQ(pattern.Root(), c.root) << c.pattern;
        EXPECT_EQ(pattern.Depth(), c.depth) << c.pattern;
    }
}

// Numbers up to 999 are padded to three digits. From 1000 on they are an 'x' and six digits, since
// "-1000" would sort before "-999", while 'x' comes after the digits.
TEST(FilePatternTest, ATakenNameGetsANumberAfterTheWholeNameThenItsExtension) {
    EXPECT_EQ(Pattern("p-%H.csv").WithNumber("p-07.csv", 2), "p-07.csv-002.csv");
    EXPECT_EQ(Pattern("p-%H.csv").WithNumber("p-07.csv", 999), "p-07.csv-999.csv");
    EXPECT_EQ(Pattern("p-%H.csv").WithNumber("p-07.csv", 1000), "p-07.csv-x001000.csv");
    // Only the last extension is repeated after the number: ".gz", not ".csv.gz".
    EXPECT_EQ(Pattern("d/p-%H.csv.gz").WithNumber("d/p-07.csv.gz", 3), "d/p-07.csv.gz-003.gz");
    // No extension, or one a conversion follows: the number goes at the end.
    EXPECT_EQ(Pattern("p-%H").WithNumber("p-07", 2), "p-07-002");
    EXPECT_EQ(Pattern("p.%H").WithNumber("p.07", 2), "p.07-002");
    EXPECT_EQ(Pattern(".hidden-%H").WithNumber(".hidden-07", 2), ".hidden-07-002");
    // The first argument may have folders, the second is a bare file name. The result is the
    // number that name carries as a later copy of the first, or 0 when it is none: another hour's
    // file, or a number put before the extension.
    EXPECT_EQ(Pattern("p-%H.csv").NumberOf("d/p-07.csv", "p-07.csv-017.csv"), 17);
    EXPECT_EQ(Pattern("p-%H.csv").NumberOf("d/p-07.csv", "p-07.csv-x001000.csv"), 1000);
    EXPECT_EQ(Pattern("p-%H.csv").NumberOf("d/p-07.csv", "p-07-2.csv"), 0);
    EXPECT_EQ(Pattern("p-%H.csv").NumberOf("d/p-07.csv", "p-08.csv-002.csv"), 0);
}

// A day's files joined in name order (ls, a glob, sorted()) must come in the order they were
// made: the plain name, its numbered ones, then the next second's, in every collation.
TEST(FilePatternTest, NumberedNamesSortAfterThePlainOneAndBeforeTheNextInEveryCollation) {
    const auto& collations = testing::Collations::All();
    // A locale that cannot be had is left out of the list, so without these two checks the test
    // would pass with fewer orders compared.
    ASSERT_EQ(collations.Error(), "");
    ASSERT_EQ(collations.List().size(), 3u);
    LocalZone zone("UTC0");
    const char* patterns[] = {"p-%H%M%S.csv",           "p-%H%M.csv",   "%F/pelidron-%H%M%S.csv",
                              "pelidron-%Y%m%d-%H%M%S", "p-%H%M%S.zip", "p-%H%M%S.data.csv",
                              "run %H.%M.%S.csv",       "%Y/%j/%H%M%S"};
    for (const char* text : patterns) {
        const FilePattern pattern = Pattern(text);
        // Two neighbouring seconds in which each digit of the time changes, from 095959 to 100000,
        // so that patterns without seconds get two different names as well.
        const std::string first = pattern.Expand(LocalTime(Utc("2026-05-01 09:59:59")));
        const std::string next = pattern.Expand(LocalTime(Utc("2026-05-01 10:00:00")));
        std::vector<std::string> made{first};
        // The numbers lie on both sides of each change of length or form: 9 and 10, 99 and 100,
        // 999 and 1000. They must stay ascending, because the order of `made` is the expected
        // result.
        for (int n : {2, 3, 9, 10, 11, 99, 100, 101, 999, 1000, 1001, 12345}) {
            made.push_back(pattern.WithNumber(first, n));
        }
        made.push_back(next);
        made.push_back(pattern.WithNumber(next, 2));
        for (const auto& collation : collations.List()) {
            // A copy is sorted for each collation, and `made` stays as the order of creation to
            // compare with.
            std::vector<std::string> sorted = made;
            std::sort(sorted.begin(), sorted.end(),
                      [&](const auto& a, const auto& b) { return collation.Less(a, b); });
            EXPECT_EQ(sorted, made) << text << " in " << collation.name;
        }
        for (std::size_t i = 0; i < made.size(); ++i) {
            std::string relative = made[i];
            if (pattern.Root() != ".") relative = relative.substr(pattern.Root().size() + 1);
            // Sorting well is not enough: the names must also be recognised, the 'x' form of 1000
            // and above included.
            EXPECT_TRUE(pattern.Matches(relative)) << made[i];
        }
    }
}

// A dot folder left in the pattern would count as a level that is not there: "data/%F/./x-%H.csv"
// has the depth 1, not 2. A ".." cancels the folder before it only from the first conversion on.
// In "data/%F/../../x-%H.csv" the first one removes %F and the second stays, giving the root
// "data/..". "%%" is no conversion, so "100%%/." belongs to the root, where it reads "100%/.".
TEST(FilePatternTest, DotFoldersAfterAConversionAreResolvedSoTheFilesAreFoundAgain) {
    struct Case {
        const char* pattern;
        const char* text;
        const char* root;
        int depth;
    } cases[] = {
        {"%F/../x-%H.csv", "x-%H.csv", ".", 0},
        {"data/%F/./x-%H.csv", "data/%F/x-%H.csv", "data", 1},
        {"data/%F/.//./x-%H.csv", "data/%F/x-%H.csv", "data", 1},
        {"data/%Y/%m/../x-%H.csv", "data/%Y/x-%H.csv", "data", 1},
        // Back past the first conversion: the folders before it are the file system's.
        {"data/%F/../../x-%H.csv", "data/../x-%H.csv", "data/..", 0},
        {"../data/%F/x-%H.csv", "../data/%F/x-%H.csv", "../data", 1},
        {"./a/./%F/x.csv", "./a/./%F/x.csv", "./a/.", 1},
        {"100%%/./%F/x.csv", "100%%/./%F/x.csv", "100%/.", 1},
    };
    for (const Case& c : cases) {
        const FilePattern pattern = Pattern(c.pattern);
        EXPECT_EQ(pattern.Text(), c.text) << c.pattern;
        EXPECT_EQ(pattern.Root(), c.root) << c.pattern;
        EXPECT_EQ(pattern.Depth(), c.depth) << c.pattern;
    }
}

// The comparison is of the patterns below their roots, after dot folders are resolved and
// shorthands spelled out: %F equals %Y-%m-%d. %T differs from %H%M%S because it writes colons.
// Patterns that merely share some names are not equal.
TEST(FilePatternTest, TheMarkNamesThePatternAndIsKnownWhereverItsRootLies) {
    const FilePattern pattern = Pattern("/var/lib/pelidron/%F/p-%H%M%S.csv");
    EXPECT_EQ(pattern.MarkText(),
              "logger: pelidron-logger --output /var/lib/pelidron/%F/p-%H%M%S.csv");
    struct Case {
        const char* comment;
        bool ours;
    } cases[] = {
        {"logger: pelidron-logger --output /var/lib/pelidron/%F/p-%H%M%S.csv", true},
        {"logger: pelidron-logger --output %F/p-%H%M%S.csv", true},  // the service's, relative
        {"logger: pelidron-logger --output /mnt/old/%Y-%m-%d/p-%T.csv", false},
        {"logger: pelidron-logger --output /mnt/old/%Y-%m-%d/p-%H%M%S.csv", true},
        {"logger: pelidron-logger --output %F/x/../p-%H%M%S.csv", true},
        {"logger: pelidron-logger --output %F/p-%H%M.csv", false},
        {"logger: pelidron-logger --output %F/p-%H%M%Z.csv", false},  // names in common
        {"logger: pelidron-logger --output p-%H%M%S.csv", false},     // a folder less
        {"logger: pelidron-logger --output %F/p-%H%M%S.csv.gz", false},
        {"logger: pelidron-logger --output ", false},
        {"logger: pelidron-logger --output %F/p-%H%M%S.csv ", false},
        {"logger: pelidron-logger %F/p-%H%M%S.csv", false},
        {"logger: pelidron --output %F/p-%H%M%S.csv", false},
        {"pelidron 1.0.0", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(pattern.IsMark(c.comment), c.ours) << c.comment;
    // Bytes that would break the comment line, written so that it stays one and reads back.
    const FilePattern odd = Pattern("a\\b/%F/x\ny\r\x7f-%H.csv");
    // A backslash is doubled, and a control byte becomes "\x" with two hex digits: newline is
    // \x0a, carriage return \x0d and DEL \x7f.
    EXPECT_EQ(odd.MarkText(),
              "logger: pelidron-logger --output a\\\\b/%F/x\\x0ay\\x0d\\x7f-%H.csv");
    EXPECT_TRUE(odd.IsMark(odd.MarkText()));
    EXPECT_FALSE(odd.IsMark("logger: pelidron-logger --output a\\b/%F/x y \x7f-%H.csv"));
    // Ends in the middle of an escape, with one hex digit where two are written.
    EXPECT_FALSE(odd.IsMark("logger: pelidron-logger --output a\\\\b/%F/x\\x0"));
}

// The fields have fixed widths, so "2026-12-2" fails on its day. The number's form must fit its
// value: "-17" lacks its padding and "-x000999" is below 1000, where the 'x' form starts. The
// repeated extension must be the pattern's own.
TEST(FilePatternTest, RecognisesOnlyItsOwnNames) {
    const FilePattern pattern = Pattern("%Y-%m-%d/pelidron-%H%M%S.csv");
    struct Case {
        const char* relative;
        bool matches;
    } cases[] = {
        {"2026-12-22/pelidron-070102.csv", true},
        {"2026-12-22/pelidron-070102.csv-002.csv", true},
        {"2026-12-22/pelidron-070102.csv-017.csv", true},
        {"2026-12-22/pelidron-070102.csv-x001000.csv", true},
        {"2026-12-22/pelidron-070102.csv-001.csv", false},  // never made: the first has none
        {"2026-12-22/pelidron-070102.csv-17.csv", false},
        {"2026-12-22/pelidron-070102.csv-x000999.csv", false},
        {"2026-12-22/pelidron-070102.csv-002.txt", false},
        {"2026-12-22/pelidron-070102.txt-002.csv", false},
        // Earlier versions' numbers, before the extension.
        {"2026-12-22/pelidron-070102-2.csv", true},
        {"2026-12-22/pelidron-070102-17.csv", true},
        {"2026-12-22/pelidron-070102-1.csv", false},
        {"2026-12-22/pelidron-070102-02.csv", false},
        {"2026-12-22/pelidron-070102.csv.partial", false},
        {"2026-12-22/pelidron-0701.csv", false},
        {"2026-12-22/pelidron-07010x.csv", false},
        {"2026-12-22/notes.csv", false},
        {"2026-12-22/pelidron-070102.csv~", false},
        {"2026-12-2/pelidron-070102.csv", false},
        {"pelidron-070102.csv", false},
        {"2026-12-22/x/pelidron-070102.csv", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(pattern.Matches(c.relative), c.matches) << c.relative;

    // Names of varying length: the zone, the month's name.
    const FilePattern named = Pattern("log-%B-%Z.csv");
    // Neither field has a fixed length, so the match has to find where the month ends and the zone
    // begins. An empty month is refused.
    EXPECT_TRUE(named.Matches("log-May-CEST.csv"));
    EXPECT_TRUE(named.Matches("log-September-+0530.csv"));
    EXPECT_FALSE(named.Matches("log-Ma1-CEST.csv"));
    EXPECT_FALSE(named.Matches("log--CEST.csv"));
    // A name field is one of the C locale's words, not any letters of their length.
    const FilePattern report = Pattern("report-%B.csv");
    EXPECT_TRUE(report.Matches("report-January.csv"));
    // "Final", "Draft" and "Notes" have five letters, as "March" and "April" do, so a check of
    // length and letters alone would take them.
    EXPECT_FALSE(report.Matches("report-Final.csv"));
    EXPECT_FALSE(report.Matches("report-Draft.csv"));
    EXPECT_FALSE(report.Matches("report-Notes.csv"));
    const FilePattern days = Pattern("%a-%A-%b-%h-%p.csv");
    // Each refused name below differs from this one in a single field, so a failure points to the
    // field concerned.
    EXPECT_TRUE(days.Matches("Thu-Thursday-Jan-Jan-PM.csv"));
    EXPECT_FALSE(days.Matches("Thu-Thursday-Jan-Jan-MP.csv"));
    EXPECT_FALSE(days.Matches("Thu-Someday-Jan-Jan-PM.csv"));
    EXPECT_FALSE(days.Matches("Abc-Thursday-Jan-Jan-PM.csv"));
}

// Parse returns nothing and puts the reason into `error`. A last part of "." or ".." is refused
// even after a conversion, where it could be resolved, because no file name would be left.
TEST(FilePatternTest, RefusesWhatCannotNameAFileWithAReason) {
    struct Case {
        const char* pattern;
        const char* error;
    } cases[] = {
        {"", "the pattern is empty"},
        {"data/", "ends with '/'"},
        {"data/%Y/", "ends with '/'"},
        {"data/..", "names a folder"},
        {"%F/..", "names a folder"},
        {"%F/x/.", "names a folder"},
        {"x-%", "lone '%'"},
        {"x-%Q.csv", "'%Q'"},
        // Slashes or spaces of their own, or the locale's words: names it could not recognise.
        {"x-%D.csv", "'%D'"},
        {"x-%c.csv", "'%c'"},
        {"x-%Ey.csv", "'%E'"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(FilePattern::Parse(c.pattern, error)) << c.pattern;
        // Only a part of the message is compared, so the words around it can change.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.pattern << ": " << error;
    }
}

}  // namespace
}  // namespace logger
