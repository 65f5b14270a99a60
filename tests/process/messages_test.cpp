// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program's messages go: standard error, one line in one write, each with the name the
// program's main gave itself.
#include "process/messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Everything written to standard error while `body` runs, read through a pipe as a journal or
// a terminal would read it.
std::string StandardErrorOf(const std::function<void()>& body) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "(no pipe)";
    const int saved = dup(STDERR_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[1]);
    std::string text;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    });
    body();
    dup2(saved, STDERR_FILENO);  // the pipe's last writer goes: the reader sees its end
    close(saved);
    reader.join();
    close(pipeFds[0]);
    return text;
}

struct Case {
    const char* name;
    const char* program;
    std::function<void()> say;
    std::string expected;
};

const Case kCases[] = {
    {"a line with the name", "pelidron-logger", [] { process::Say("cannot write the files"); },
     "pelidron-logger: cannot write the files\n"},
    {"the name set last", "pelidron", [] { process::Say("cannot replay a.csv: gone"); },
     "pelidron: cannot replay a.csv: gone\n"},
    {"as it is", "pelidron", [] { process::Print("\rpelidron: exporting a.csv:  50%"); },
     "\rpelidron: exporting a.csv:  50%"},
    {"named without a line end", "pelidron",
     [] { process::Print("\r\033[K" + process::Named("2 files") + "\n"); },
     "\r\033[Kpelidron: 2 files\n"},
    {"from a signal handler", "pelidron-logger",
     [] { process::SayFromSignalHandler("a thread ran 100 ms"); },
     "pelidron-logger: a thread ran 100 ms\n"},
    {"from a signal handler, cut", "pelidron",
     [] { process::SayFromSignalHandler(std::string(300, 'x').c_str()); },
     "pelidron: " + std::string(255 - 10, 'x') + "\n"},
    {"an empty line", "pelidron", [] { process::Say(""); }, "pelidron: \n"},
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class Messages : public testing::TestWithParam<Case> {};

TEST_P(Messages, GoToStandardErrorAsSaid) {
    const Case& c = GetParam();
    process::SetProgramName(c.program);
    EXPECT_EQ(StandardErrorOf(c.say), c.expected);
    EXPECT_STREQ(process::ProgramName(), c.program);
}

INSTANTIATE_TEST_SUITE_P(Cases, Messages, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// In a program of its own (the death test runs this test alone in a new process): no main has
// set a name there.
TEST(MessagesDeathTest, AreThePelidronsUntilAMainNamesItself) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            process::Say("a line");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^pelidron: a line\n$");
}

// Eight threads saying lines at once (the recording's writer, the replay, the library and the
// GUI thread may): every line arrives whole, none cut into another.
TEST(Messages, FromManyThreadsAtOnceEachLineArrivesWhole) {
    process::SetProgramName("pelidron");
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    const std::string text = StandardErrorOf([] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i) {
                    process::Say("thread " + std::to_string(t) + " line " + std::to_string(i) +
                                 " " + std::string(200, static_cast<char>('a' + t)));
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
    });
    std::map<int, int> next;  // each thread's lines come in its order
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        int t = -1, i = -1;
        char rest[256] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "pelidron: thread %d line %d %255s", &t, &i, rest), 3)
            << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(i, next[t]++) << line;
        EXPECT_EQ(std::string(rest), std::string(200, static_cast<char>('a' + t))) << line;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
