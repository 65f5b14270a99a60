// SPDX-License-Identifier: GPL-3.0-or-later
// The line a user sees when the board's node is not accessible: it must name the node, where the
// rule is, both udevadm commands and the re-plug, and stay on one line.
#include "hid/permission_diagnostic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The test below expects these ids as "1784:07d8", so change both together; 0x07d8 also checks
// that the leading zero is kept.
const hid::DeviceInfo kBoard{"/dev/hidraw7", 0x1784, 0x07d8};

// One input for the diagnostic and what its line must contain (`mentions`) or must not contain
// (`absent`).
struct DiagnosticCase {
    const char* name;
    std::string detail;
    // The installed path comes first, then the source path. An empty installed path selects the
    // "not installed" wording with the install command.
    hid::UdevRuleLocation rule;
    std::vector<std::string> mentions;
    std::vector<std::string> absent;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DiagnosticCase; failures then show the case name.
void PrintTo(const DiagnosticCase& c, std::ostream* os) {
    *os << c.name;
}

class PermissionDiagnosticText : public testing::TestWithParam<DiagnosticCase> {};

TEST_P(PermissionDiagnosticText, SaysWhatToDoOnOneLine) {
    const DiagnosticCase& c = GetParam();
    const std::string line = hid::PermissionDiagnostic(kBoard, c.detail, c.rule);
    // Adds the whole line to each failure message, since the checks below print only the text they
    // looked for.
    SCOPED_TRACE(line);
    const std::vector<std::string> always = {"/dev/hidraw7", "1784:07d8",
                                             "sudo udevadm control --reload-rules",
                                             "sudo udevadm trigger", "re-plug the board"};
    for (const std::string& text : always) EXPECT_NE(line.find(text), std::string::npos) << text;
    for (const std::string& text : c.mentions)
        EXPECT_NE(line.find(text), std::string::npos) << text;
    for (const std::string& text : c.absent) EXPECT_EQ(line.find(text), std::string::npos) << text;
    // DetailWithNewlines exercises this: "Permission denied\n(seen twice)\r\n" must come out as
    // "Permission denied (seen twice)", with the inner break turned into a space.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    // The reload must come before the trigger, or the trigger applies the old rules.
    EXPECT_LT(line.find("--reload-rules"), line.find("udevadm trigger"));
}

// The empty prefix leaves the test names without a leading "prefix/" part.
INSTANTIATE_TEST_SUITE_P(
    , PermissionDiagnosticText,
    testing::Values(
        DiagnosticCase{
            "Installed",
            "Permission denied",
            {"/usr/lib/udev/rules.d/70-pelidron.rules", "/src/packaging/70-pelidron.rules"},
            {"Permission denied", "/usr/lib/udev/rules.d/70-pelidron.rules"},
            {"/src/packaging", "install -m"}},
        DiagnosticCase{"NotInstalled",
                       "Operation not permitted",
                       {"", "/src/packaging/70-pelidron.rules"},
                       {"Operation not permitted", "not installed",
                        "sudo install -m 644 /src/packaging/70-pelidron.rules /etc/udev/rules.d/"},
                       {"/usr/lib"}},
        DiagnosticCase{"DetailWithNewlines",
                       "Permission denied\n(seen twice)\r\n",
                       {"/usr/local/lib/udev/rules.d/70-pelidron.rules", "rules"},
                       {"Permission denied (seen twice)", "/usr/local/lib/udev/rules.d"},
                       {}}),
    [](const testing::TestParamInfo<DiagnosticCase>& info) {
        // GoogleTest accepts only unique names of letters, digits and underscores here, which
        // limits what a new case may be called.
        return std::string(info.param.name);
    });

// FindUdevRule against a scratch install tree: <root>/bin holds the program, the rule lies where
// `cmake --install` puts it.
class FindUdevRuleTest : public testing::Test {
  protected:
    void SetUp() override {
        // The test name keeps the tests of this fixture in separate trees.
        root_ =
            std::filesystem::temp_directory_path() /
            ("pelidron-rule-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
        // A repeated seed gives the same path, so a tree left by an aborted run is removed first.
        std::filesystem::remove_all(root_);
        // On POSIX, "bin/../lib" resolves only while bin itself exists.
        std::filesystem::create_directories(root_ / "bin");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Returns the path of the rule it wrote. The temporary stream closes at the end of its
    // statement, so the file is complete before a test searches for it.
    std::filesystem::path InstallRule(const std::filesystem::path& dir) {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "70-pelidron.rules") << "# rule\n";
        return dir / "70-pelidron.rules";
    }

    std::filesystem::path root_;
};

TEST_F(FindUdevRuleTest, FindsTheRuleRelativeToTheProgramAndNormalisesThePath) {
    const auto rule = InstallRule(root_ / "lib/udev/rules.d");
    const hid::UdevRuleLocation found =
        hid::FindUdevRule((root_ / "bin").string(), "../lib/udev/rules.d/70-pelidron.rules",
                          "/src/70-pelidron.rules");
    // <root>/bin/../lib/udev/rules.d must be reported as <root>/lib/udev/rules.d, without the
    // "..".
    EXPECT_EQ(found.installed, rule.string());
    EXPECT_EQ(found.source, "/src/70-pelidron.rules");
}

// The program directory does not exist, so the rule can be found only through its absolute path.
TEST_F(FindUdevRuleTest, TakesAnAbsoluteRulePathAsIs) {
    const auto rule = InstallRule(root_ / "etc/udev/rules.d");
    const hid::UdevRuleLocation found =
        hid::FindUdevRule("/nonexistent/bin", rule.string(), "/src/70-pelidron.rules");
    EXPECT_EQ(found.installed, rule.string());
}

TEST_F(FindUdevRuleTest, ReportsNothingInstalledWhenTheRuleIsAbsentOrUnknown) {
    const std::string bin = (root_ / "bin").string();
    EXPECT_EQ(hid::FindUdevRule(bin, "../lib/udev/rules.d/70-pelidron.rules", "s").installed, "");
    // Joining an empty path to bin names the bin directory, which exists, yet the result must
    // still be empty.
    EXPECT_EQ(hid::FindUdevRule(bin, "", "s").installed, "");
    // A directory of the rule's name is not the rule.
    std::filesystem::create_directories(root_ / "lib/udev/rules.d/70-pelidron.rules");
    EXPECT_EQ(hid::FindUdevRule(bin, "../lib/udev/rules.d/70-pelidron.rules", "s").installed, "");
}

}  // namespace
