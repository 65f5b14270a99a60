// SPDX-License-Identifier: GPL-3.0-or-later
// File names from strftime patterns: what a pattern makes at a given time in a given zone, which
// patterns are refused, and which names on disk are recognised as the pattern's own again.
#include "file_pattern.h"

#include <gtest/gtest.h>

#include "local_zone.h"

namespace logger {
namespace {

using testing::LocalZone;
using testing::Utc;

// Checks FilePattern on names alone; no file is made on disk. Most tests get their pattern from
// Pattern, which reports a refused text, while the refusals call FilePattern::Parse directly to
// see its error. In the expansion test a UTC text becomes a time_t, LocalTime breaks it down in
// the zone that TZ names at that moment, Expand makes the name, and the name goes back through
// Matches. The zone therefore has to be set before LocalTime is called.
std::tm LocalTime(std::time_t t) {
    std::tm local{};
    ::localtime_r(&t, &local);
    return local;
}

// A refused text fails the test without ending it: the caller gets the pattern "x" instead, so an
// empty result is not dereferenced. That rests on Parse accepting "x", a plain name with no
// conversion.
FilePattern Pattern(const std::string& text) {
    std::string error;
    auto pattern = FilePattern::Parse(text, error);
    EXPECT_TRUE(pattern) << text << ": " << error;
    return pattern ? *pattern : *FilePattern::Parse("x", error);
}

struct NameCase {
    const char* pattern;
    const char* zone;
    const char* utc;
    const char* name;
};
// googletest finds this by argument-dependent lookup and shows a failed row with it; without it
// the struct would be printed as raw bytes.
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.pattern << " at " << c.utc;
}

class PatternNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(PatternNames, ExpandToTheLocalTime) {
    const NameCase& c = GetParam();
    // Stays alive to the end of the test, because its destructor puts the old TZ back.
    LocalZone zone(c.zone);
    const FilePattern pattern = Pattern(c.pattern);
    const std::string name = pattern.Expand(LocalTime(Utc(c.utc)));
    EXPECT_EQ(name, c.name);
    // What it makes, it recognises again, below its root.
    std::string relative = name;
    // Matches takes a name below the root, so the root and its slash come off: with root "data",
    // five characters go and "2026-03-08/pelidron-015959.csv" is left. The root "." is not part of
    // the name, so nothing is cut.
    if (pattern.Root() != ".") relative = name.substr(pattern.Root().size() + 1);
    // This root is itself the slash, so the cut above would take one character too many; it starts
    // again from the full name.
    if (pattern.Root() == "/") relative = name.substr(1);
    EXPECT_TRUE(pattern.Matches(relative)) << relative;
    EXPECT_TRUE(pattern.Matches(pattern.WithNumber(relative, 2))) << relative;
}

// The paired rows sit on either side of a clock change. New York goes from 01:59:59 (-5) to
// 03:00:00 (-4) within one second. Lord Howe goes from 01:59 (+11) back to 01:30 (+10:30) within
// one minute, both on day 095 (90 days to the end of March, plus 5).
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

// The root ends before the first path component that holds a conversion, and the depth counts the
// folders between root and file name. A plain folder after a conversion counts too: in
// "a/b/%Y/%m/c/x.csv" these are %Y, %m and c, so 3.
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

TEST(FilePatternTest, ATakenNameGetsANumberBeforeItsExtension) {
    EXPECT_EQ(Pattern("p-%H.csv").WithNumber("p-07.csv", 2), "p-07-2.csv");
    EXPECT_EQ(Pattern("d/p-%H.csv.gz").WithNumber("d/p-07.csv.gz", 3), "d/p-07.csv-3.gz");
    // No extension, or one a conversion follows: the number goes at the end.
    EXPECT_EQ(Pattern("p-%H").WithNumber("p-07", 2), "p-07-2");
    // Only the pattern can tell that "07" is the hour here; the name alone looks like "p" with an
    // extension and would become "p-2.07".
    EXPECT_EQ(Pattern("p.%H").WithNumber("p.07", 2), "p.07-2");
    EXPECT_EQ(Pattern(".hidden-%H").WithNumber(".hidden-07", 2), ".hidden-07-2");
}

TEST(FilePatternTest, RecognisesOnlyItsOwnNames) {
    // The whole relative path has to fit: fixed-width digits, the same number of folders, and a
    // number, if there is one, from 2 up without a leading zero.
    const FilePattern pattern = Pattern("%Y-%m-%d/pelidron-%H%M%S.csv");
    struct Case {
        const char* relative;
        bool matches;
    } cases[] = {
        {"2026-12-22/pelidron-070102.csv", true},
        {"2026-12-22/pelidron-070102-2.csv", true},
        {"2026-12-22/pelidron-070102-17.csv", true},
        {"2026-12-22/pelidron-070102-1.csv", false},  // never made: the first has no number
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
    EXPECT_TRUE(named.Matches("log-May-CEST.csv"));
    EXPECT_TRUE(named.Matches("log-September-+0530.csv"));
    // A month's name is letters only, and at least one of them, so neither "Ma1" nor the empty
    // text in the next line will do.
    EXPECT_FALSE(named.Matches("log-Ma1-CEST.csv"));
    EXPECT_FALSE(named.Matches("log--CEST.csv"));
}

TEST(FilePatternTest, RefusesWhatCannotNameAFileWithAReason) {
    struct Case {
        const char* pattern;
        const char* error;
    } cases[] = {
        {"", "the pattern is empty"},
        {"data/", "ends with '/'"},
        {"data/%Y/", "ends with '/'"},
        {"data/..", "names a folder"},
        {"x-%", "lone '%'"},
        {"x-%Q.csv", "'%Q'"},
        // Slashes or spaces of their own, or the locale's words: names it could not recognise.
        {"x-%D.csv", "'%D'"},
        {"x-%c.csv", "'%c'"},
        {"x-%Ey.csv", "'%E'"},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so a message left by an earlier row cannot satisfy a later one.
        std::string error;
        EXPECT_FALSE(FilePattern::Parse(c.pattern, error)) << c.pattern;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.pattern << ": " << error;
    }
}

}  // namespace
}  // namespace logger
