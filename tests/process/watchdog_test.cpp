// SPDX-License-Identifier: GPL-3.0-or-later
// The quit signals' watchdog: each case runs in a child process of its own (the watchdog is one
// per process and ends it), with an untaken bound of 300 ms, and is judged by its status, its
// standard error and how long it took. The event loop that takes its signals ends as before;
// one that is blocked, or an end that does not come, is ended by the watchdog with one line,
// under the name the child gave itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "process/messages.h"
#include "process/signal_watch.h"
#include "recording/record_writer.h"

namespace {

using namespace std::chrono_literals;

struct Case {
    const char* name;
    // In the child, once the watchdog runs and the application exists: sets up the case on
    // `owner`; the event loop then runs, and its status is the child's.
    std::function<void(QObject& owner)> setUp;
    int status;
    const char* line;         // a part of standard error; empty: nothing on it
    int atLeastMs, atMostMs;  // how long the child ran
};

[[noreturn]] void Block(int ms) {
    usleep(static_cast<useconds_t>(ms) * 1000);
    _exit(30);  // not ended in time: a status no case expects
}

void Watch(QObject& owner, std::function<void(int)> onSignal) {
    if (!process::WatchQuitSignals(owner, std::move(onSignal))) _exit(21);
}

void ExitOnSignal(QObject& owner) {
    Watch(owner, [](int) { QCoreApplication::exit(process::Faulted() ? 1 : 0); });
}

void Later(int ms, std::function<void()> job) {
    QTimer::singleShot(ms, qApp, std::move(job));
}

// The file the recording case writes, named after the test process (the child's parent).
std::string RecordingPath(pid_t parent) {
    return "/tmp/pelidron-watchdog-test-" + std::to_string(parent) + ".csv";
}
constexpr int kRows = 2000;

const Case kCases[] = {
    {"a signal taken ends as the program chooses",
     [](QObject& owner) {
         ExitOnSignal(owner);
         Later(0, [] { kill(getpid(), SIGTERM); });
     },
     0, "", 0, 250},
    {"a loop busy for less than the bound is not ended",
     [](QObject& owner) {
         ExitOnSignal(owner);
         Later(0, [] {
             kill(getpid(), SIGTERM);
             usleep(150'000);
         });
     },
     0, "", 150, 280},
    {"a blocked loop is ended once the signal waits 300 ms",
     [](QObject& owner) {
         ExitOnSignal(owner);
         Later(0, [] {
             kill(getpid(), SIGTERM);
             Block(5000);
         });
     },
     1,
     "watchdog-child: SIGTERM was not taken within 300 ms: the window is blocked; ending at once",
     300, 1000},
    {"a signal before anything reads them is bounded too",
     [](QObject&) {
         kill(getpid(), SIGINT);
         Block(5000);
     },
     1, "watchdog-child: SIGINT was not taken within 300 ms", 300, 1000},
    {"each signal taken starts the bound again",
     [](QObject& owner) {
         // SIGHUP goes on (as the logger's next file); SIGTERM 500 ms later ends.
         Watch(owner, [](int signo) {
             if (signo == SIGTERM) QCoreApplication::exit(0);
         });
         Later(0, [] { kill(getpid(), SIGHUP); });
         Later(500, [] { kill(getpid(), SIGTERM); });
     },
     0, "", 500, 800},
    {"an end that does not come within its bound",
     [](QObject& owner) {
         Watch(owner, [](int signo) {
             process::EndWithin(200ms, signo);
             process::EndWithin(5s, signo);  // the first bound holds
             Block(5000);
         });
         Later(0, [] { kill(getpid(), SIGHUP); });
     },
     1, "watchdog-child: still running 200 ms after SIGHUP; ending at once", 200, 900},
    {"a fault ends the program as a quit signal does, with 1",
     [](QObject& owner) {
         ExitOnSignal(owner);
         Later(0, [] {
             process::EndForFault("a fault");
             process::EndForFault("said once");
         });
     },
     1, "watchdog-child: a fault\n", 0, 250},
    {"a fault where the loop is blocked",
     [](QObject& owner) {
         ExitOnSignal(owner);
         Later(0, [] {
             process::EndForFault("a fault");
             Block(5000);
         });
     },
     1,
     "watchdog-child: a fault\nwatchdog-child: the program did not end within 300 ms of that; "
     "ending at once\n",
     300, 1000},
    // The window's recording is written on a thread of its own, which a blocked event loop
    // does not hold up: what it was given before is in the file, whole, when the watchdog ends
    // the program (RecordingIsWholeWhenTheWatchdogEnds reads it).
    {"a recording's rows given before the loop blocked",
     [](QObject& owner) {
         ExitOnSignal(owner);
         const std::string path = RecordingPath(getppid());
         const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
         std::string error;
         static std::unique_ptr<recording::RecordWriter> writer;
         writer = recording::RecordWriter::Start(fd, "time_s,A,B,C,D,E,F,G,H\n", {}, error);
         if (!writer) _exit(22);
         for (int i = 0; i < kRows; ++i) {
             recording::Entry entry;
             entry.micros = i * 1000;
             writer->Add(entry);
         }
         // Past the writer's flush interval (250 ms), as 3 s are in the window.
         Later(400, [] {
             kill(getpid(), SIGTERM);
             Block(5000);
         });
     },
     1, "watchdog-child: SIGTERM was not taken within 300 ms", 700, 1400},
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

struct ChildRun {
    int status = -1;   // the exit status, or -1 when ended by a signal
    std::string text;  // standard error
    qint64 ms = 0;
};

// Runs `setUp` in a child with a watchdog; its status, standard error and time.
ChildRun RunChild(const std::function<void(QObject&)>& setUp) {
    ChildRun run;
    int out[2];
    if (pipe(out) != 0) return run;
    QElapsedTimer ran;
    ran.start();
    const pid_t child = fork();
    if (child < 0) return run;
    if (child == 0) {
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        // As a main does: every line says this name, not the executable's.
        process::SetProgramName("watchdog-child");
        if (!process::StartWatchdog(300ms)) _exit(20);
        int argc = 1;
        char name[] = "watchdog_test";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        QObject owner;
        setUp(owner);
        _exit(QCoreApplication::exec());
    }
    close(out[1]);
    char buffer[512];
    for (;;) {
        pollfd descriptor{out[0], POLLIN, 0};
        if (poll(&descriptor, 1, 10000) <= 0) break;
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        run.text.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child) return run;
    run.ms = ran.elapsed();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// What a child costs that ends at once, in this run (a sanitizer's start and end take a second).
qint64 Overhead() {
    static const qint64 ms = RunChild([](QObject&) {
                                 QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
                             }).ms;
    return ms;
}

class WatchdogTest : public testing::TestWithParam<Case> {};

TEST_P(WatchdogTest, EndsAsItShould) {
    const Case& c = GetParam();
    const qint64 overhead = Overhead();
    const ChildRun run = RunChild(c.setUp);
    EXPECT_EQ(run.status, c.status)
        << "-1: ended by a signal, 20: no watchdog, 21: no signalfd, 30: not ended";
    if (*c.line == '\0') {
        EXPECT_EQ(run.text, "");
    } else {
        EXPECT_NE(run.text.find(c.line), std::string::npos) << run.text;
        EXPECT_EQ(run.text.find("said once"), std::string::npos) << run.text;
    }
    EXPECT_GE(run.ms, c.atLeastMs);
    EXPECT_LE(run.ms, c.atMostMs + overhead) << "a child that ends at once took " << overhead;
    const std::string path = RecordingPath(getpid());
    if (std::ifstream in{path}) {
        std::stringstream text;
        text << in.rdbuf();
        std::remove(path.c_str());
        const std::string lines = text.str();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), kRows + 1);
        EXPECT_TRUE(lines.ends_with("1.999000,0,0,0,0,0,0,0,0\n"))
            << lines.substr(lines.size() - 40);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WatchdogTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

}  // namespace

int main(int argc, char** argv) {
    // As the program does: before any thread exists; each case's child inherits it.
    if (!process::BlockQuitSignals()) return 2;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
