// SPDX-License-Identifier: GPL-3.0-or-later
// pelidron-logger's command line: a table of argument lists and what each gives, good values
// and bad ones (one line each), and the program itself on a bad one (exit 2, one line).
#include "logger/logger_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace logger {
namespace {

// The arguments come without the program's name, which the test puts in front. Of `expected` only
// the pattern, the two rotation limits and `keep` are compared.
struct GoodCase {
    std::vector<std::string> arguments;
    LoggerOptions expected;
};
// Names the row in GoogleTest's output by its command line. It is found through the namespace of
// GoodCase.
void PrintTo(const GoodCase& c, std::ostream* out) {
    for (const auto& a : c.arguments) *out << a << ' ';
}

class GoodCommandLines : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodCommandLines, GiveTheirOptions) {
    // The parser takes the whole argument list, with the program's name first as in argv.
    std::vector<std::string> arguments{"pelidron-logger"};
    for (const auto& a : GetParam().arguments) arguments.push_back(a);
    const LoggerCommandLine line = ParseLoggerCommandLine(arguments);
    // Stops here on a refused line and shows the parser's own message, since the options would
    // mean nothing.
    ASSERT_EQ(line.action, LoggerCommandLine::Action::Run) << line.text.toStdString();
    const LoggerOptions& expected = GetParam().expected;
    EXPECT_EQ(line.options.pattern, expected.pattern);
    EXPECT_EQ(line.options.rotateEvery, expected.rotateEvery);
    EXPECT_EQ(line.options.rotateSize, expected.rotateSize);
    EXPECT_EQ(line.options.keep, expected.keep);
    // Has to be an ASSERT, because the next line dereferences it. Text() equals the given pattern
    // only because no row has a dot folder, which parsing would resolve.
    ASSERT_TRUE(line.pattern);
    EXPECT_EQ(line.pattern->Text(), expected.pattern);
}

// The braces fill the first four members by position, so the order here must follow their
// declaration in LoggerOptions. The members after them keep their defaults. A 0 is what an option
// that was not given leaves.
LoggerOptions Options(std::string pattern, std::int64_t every, std::uint64_t size, int keep) {
    return {std::move(pattern), every, size, keep};
}

// Durations come out in seconds and sizes in bytes. The size units are powers of 1024, in either
// case for k: 16k is 16384, which is also the smallest size taken, and 100M is 100 << 20 =
// 104857600. 3G is 3221225472, which no longer fits a signed 32-bit number, hence the ull. A value
// may follow its option or be joined to it with '='. 24h is the same as 1d.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodCommandLines,
    ::testing::Values(
        GoodCase{{}, Options(kDefaultPattern, 0, 0, 0)},
        GoodCase{{"--output", "data/%Y-%m-%d/pelidron-%H%M%S.csv", "--rotate-every", "10min"},
                 Options("data/%Y-%m-%d/pelidron-%H%M%S.csv", 600, 0, 0)},
        GoodCase{{"-o", "x-%H.csv", "--rotate-every=2s", "--rotate-size", "100M", "--keep", "48"},
                 Options("x-%H.csv", 2, 100ull << 20, 48)},
        GoodCase{{"--rotate-every", "1h", "--rotate-size", "16k"},
                 Options(kDefaultPattern, 3600, 16 * 1024, 0)},
        GoodCase{{"--rotate-every", "1d", "--rotate-size", "3G"},
                 Options(kDefaultPattern, 86400, 3ull << 30, 0)},
        GoodCase{{"--rotate-every", "7d", "--rotate-size", "16384"},
                 Options(kDefaultPattern, 7 * 86400, 16384, 0)},
        GoodCase{{"--rotate-every", "24h", "--rotate-size", "512K"},
                 Options(kDefaultPattern, 86400, 512 * 1024, 0)},
        // A name that is not valid UTF-8 keeps its bytes.
        GoodCase{{"--output", "x\xff\xfe-%H.csv"}, Options("x\xff\xfe-%H.csv", 0, 0, 0)}));

struct BadCase {
    std::vector<std::string> arguments;
    const char* says;  // part of the one line
};
void PrintTo(const BadCase& c, std::ostream* out) {
    for (const auto& a : c.arguments) *out << a << ' ';
}

class BadCommandLines : public ::testing::TestWithParam<BadCase> {};

// Whatever is wrong, the message has the same form: the program's name, the reason, and a single
// newline at the end.
TEST_P(BadCommandLines, FailWithOneLineThatSaysWhat) {
    std::vector<std::string> arguments{"pelidron-logger"};
    for (const auto& a : GetParam().arguments) arguments.push_back(a);
    const LoggerCommandLine line = ParseLoggerCommandLine(arguments);
    ASSERT_EQ(line.action, LoggerCommandLine::Action::Fail);
    const std::string text = line.text.toStdString();
    EXPECT_NE(text.find(GetParam().says), std::string::npos) << text;
    // rfind with the position 0 looks at the start only, so this asks whether the text begins with
    // the prefix.
    EXPECT_EQ(text.rfind("pelidron-logger: ", 0), 0u) << text;
    // The first newline must be the last character. For an empty text both sides would be npos and
    // equal, but the prefix check above fails then.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadCommandLines,
    ::testing::Values(
        BadCase{{"--rotate-every", "10"}, "'10' is not a duration"},
        BadCase{{"--rotate-every", "10m"}, "'10m' is not a duration"},
        BadCase{{"--rotate-every", "0s"}, "'0s' is not a duration"},
        BadCase{{"--rotate-every", "-5min"}, "'-5min' is not a duration"},
        BadCase{{"--rotate-every", "1.5h"}, "'1.5h' is not a duration"},
        BadCase{{"--rotate-every", "36h"}, "not whole days"},
        BadCase{{"--rotate-every", "367d"}, "longer than 366d"},
        BadCase{{"--rotate-every", "99999999999999999999s"}, "is not a duration"},
        BadCase{{"--rotate-size", "100MB"}, "'100MB' is not a size"},
        BadCase{{"--rotate-size", "512"}, "smaller than 16k"},
        BadCase{{"--rotate-size", "99999999999G"}, "too large"},
        BadCase{{"--rotate-size", ""}, "'' is not a size"},
        BadCase{{"--keep", "0"}, "--keep: '0' is not a number of files"},
        BadCase{{"--keep", "many"}, "--keep: 'many'"},
        BadCase{{"--output", "data/"}, "--output: 'data/' ends with '/'"},
        BadCase{{"--output", "x-%Q.csv"}, "'%Q'"},
        BadCase{{"--output", ""}, "the pattern is empty"},
        BadCase{{"--output", "a", "--output", "b"}, "--output is given more than once"},
        BadCase{{"--rotate-every"}, "Missing value after '--rotate-every'"},
        BadCase{{"--colour"}, "Unknown option 'colour'"},
        BadCase{{"file.csv"}, "unexpected argument 'file.csv'"},
        // --publish and its options.
        BadCase{{"--publish", "mqtt://broker.lab/lab"}, "--plain-mqtt to mean it"},
        BadCase{{"--publish", "tcp://localhost/lab"}, "--publish: expected mqtt://"},
        BadCase{{"--publish", "mqtt://localhost"}, "no prefix"},
        BadCase{{"--plain-mqtt"}, "--plain-mqtt is for --publish"},
        BadCase{{"--mqtt-credentials", "f"}, "--mqtt-credentials is for --publish"},
        BadCase{{"--publish", "mqtt://localhost/l", "--mqtt-ca", "ca.pem"}, "are for mqtts://"},
        BadCase{{"--publish", "mqtts://localhost/l", "--mqtt-cert", "c.pem"},
                "--mqtt-cert and --mqtt-key go together"},
        BadCase{{"--publish", "mqtt://localhost/l", "--publish-interval", "5"}, "from 10 to 60000"},
        BadCase{{"--publish", "mqtt://localhost/l", "--publish-interval", "1s"},
                "'1s' is not a number of milliseconds"},
        BadCase{{"--publish", "mqtt://localhost/l", "--publish-buffer", "0"},
                "from 1 to 100000000"},
        BadCase{{"--publish", "mqtt://localhost/a", "--publish", "mqtt://localhost/b"},
                "--publish is given more than once"}));

// The address is split into its parts: mqtts sets `tls`, and the prefix loses its leading slash
// but keeps the one inside, so "/lab/a" becomes "lab/a".
TEST(LoggerCommandLineTest, PublishTakesItsOptions) {
    const LoggerCommandLine line = ParseLoggerCommandLine(
        {"pelidron-logger", "--replay", "run.csv", "--publish", "mqtts://broker.lab:9883/lab/a",
         "--mqtt-ca", "ca.pem", "--mqtt-cert", "c.pem", "--mqtt-key", "k.pem", "--mqtt-credentials",
         "/etc/pelidron/mqtt", "--publish-interval", "250", "--publish-buffer", "1000"});
    ASSERT_EQ(line.action, LoggerCommandLine::Action::Run) << line.text.toStdString();
    EXPECT_EQ(line.options.replay, "run.csv");
    // An ASSERT, because the next line takes a reference into the optional.
    ASSERT_TRUE(line.options.publish);
    const LoggerOptions::Publish& publish = *line.options.publish;
    EXPECT_TRUE(publish.url.tls);
    EXPECT_EQ(publish.url.host, "broker.lab");
    EXPECT_EQ(publish.url.port, 9883);
    EXPECT_EQ(publish.url.prefix, "lab/a");
    EXPECT_EQ(publish.caFile, "ca.pem");
    EXPECT_EQ(publish.certFile, "c.pem");
    EXPECT_EQ(publish.keyFile, "k.pem");
    EXPECT_EQ(publish.credentials, "/etc/pelidron/mqtt");
    EXPECT_EQ(publish.intervalMillis, 250);
    EXPECT_EQ(publish.bound, 1000u);
    // Without --publish nothing is published.
    EXPECT_FALSE(ParseLoggerCommandLine({"pelidron-logger"}).options.publish);
}

// The program itself: 2 and the line on standard error, nothing on standard output.
TEST(LoggerProgramTest, ABadOptionEndsWithTwoBeforeTouchingAnything) {
    // The order of the redirections matters: standard error goes to the pipe first, and only then
    // is standard output dropped. The other way round both would be lost. The echo is a command of
    // its own, so its output still reaches the pipe and carries the program's exit status in the
    // text.
    const std::string command =
        std::string(PELIDRON_LOGGER_PROGRAM) + " --rotate-every 10 2>&1 >/dev/null; echo status $?";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    EXPECT_EQ(out,
              "pelidron-logger: --rotate-every: '10' is not a duration: a whole number with s, "
              "min, h or d, e.g. 10min or 1h (pelidron-logger --help lists the options)\n"
              "status 2\n");
}

// What --publish and --replay read at start: a file that is not there is one line and 2.
TEST(LoggerProgramTest, MissingCredentialsOrRecordingEndWithTwoAtStart) {
    // Each file is missing, and `says` ends where the reason begins.
    const struct {
        std::string arguments;
        std::string says;
    } cases[] = {
        {"--publish mqtt://127.0.0.1:1/lab --mqtt-credentials /nonexistent/mqtt",
         "pelidron-logger: cannot publish: cannot read the credentials /nonexistent/mqtt: "},
        {"--replay /nonexistent/run.csv", "pelidron-logger: cannot replay /nonexistent/run.csv: "},
    };
    for (const auto& c : cases) {
        // timeout ends a program that starts running instead of failing; the status is then 124
        // and the check below fails instead of the test hanging. The working folder is /tmp, so
        // relative output names would land there and not in the build tree.
        const std::string command = "cd /tmp && timeout 10 " +
                                    std::string(PELIDRON_LOGGER_PROGRAM) + " " + c.arguments +
                                    " 2>&1 >/dev/null; echo status $?";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
        EXPECT_TRUE(out.starts_with(c.says)) << out;
        EXPECT_TRUE(out.ends_with("\nstatus 2\n")) << out;
        // Two newlines, one for the message and one for the status line. The checks of start and
        // end alone would let more lines through between them.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    }
}

// Also as root, whose access check passes there: told at start, not when the board comes.
TEST(LoggerProgramTest, AFolderOfTheKernelsEndsWithTwoAtStart) {
    // The first pattern needs a folder that does not exist and cannot be made in /proc. The second
    // names a folder that does exist but in which no file can be created.
    for (const char* pattern : {"/proc/nope/x.csv", "/sys/kernel/x-%H.csv"}) {
        const std::string command = "timeout 10 " + std::string(PELIDRON_LOGGER_PROGRAM) +
                                    " --output " + pattern + " 2>&1 >/dev/null; echo status $?";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
        // The message goes on with an absolute path, of which only the slash is checked, and ends
        // in the same words for both patterns.
        EXPECT_TRUE(out.starts_with("pelidron-logger: cannot write the files there: /")) << out;
        EXPECT_TRUE(out.ends_with("which takes no files\nstatus 2\n")) << out;
    }
}

TEST(LoggerProgramTest, HelpAndVersionGoToStandardOutput) {
    for (const char* option : {"--help", "--version"}) {
        // Here standard error is the one dropped, so text written there would be missing from
        // `out`.
        const std::string command =
            std::string(PELIDRON_LOGGER_PROGRAM) + " " + option + " 2>/dev/null; echo status $?";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
        EXPECT_TRUE(out.ends_with("status 0\n")) << out;
        if (std::string(option) == "--version") {
            // PELIDRON_TEST_VERSION has to be a string literal, as it is joined to its neighbours
            // at compile time. The whole output is compared, so an extra line would fail.
            EXPECT_EQ(out, "pelidron-logger " PELIDRON_TEST_VERSION "\nstatus 0\n");
        } else {
            // Of the help only the names of these options are looked for, which leaves its wording
            // and layout free.
            for (const char* name : {"--output", "--rotate-every", "--rotate-size", "--keep"}) {
                EXPECT_NE(out.find(name), std::string::npos) << name;
            }
        }
    }
}

}  // namespace
}  // namespace logger
