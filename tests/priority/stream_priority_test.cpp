// SPDX-License-Identifier: GPL-3.0-or-later
// What StreamPriority asks for, in which order, and that nothing stays raised once no reader
// reads; with a fake backend that grants what each case allows.
#include "stream_priority.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <map>
#include <semaphore>
#include <thread>
#include <vector>

namespace priority {
namespace {

constexpr pid_t kGui = 100;

// Grants what `allow` holds; logs every call as "means:tid" and keeps each thread's state.
struct FakeSystem {
    std::set<std::string> allow;  // "realtime", "nice", "rtkitRealtime", "rtkitNice"
    std::vector<std::string> calls;
    std::map<pid_t, std::string> state;  // tid -> what it has now
    std::vector<std::function<void()>> guiJobs;
    std::vector<std::string> said;

    Backend Make() {
        auto means = [this](const char* name) {
            return [this, name](pid_t tid, int, std::string& error) {
                calls.push_back(std::string(name) + ":" + std::to_string(tid));
                if (!allow.count(name)) {
                    error = "refused";
                    return false;
                }
                state[tid] = name;
                return true;
            };
        };
        Backend b;
        b.realtime = means("realtime");
        b.nice = means("nice");
        b.rtkitRealtime = means("rtkitRealtime");
        b.rtkitNice = means("rtkitNice");
        b.restore = [this](pid_t tid) {
            calls.push_back("restore:" + std::to_string(tid));
            state.erase(tid);
        };
        b.runOnGui = [this](std::function<void()> job) { guiJobs.push_back(std::move(job)); };
        b.say = [this](const std::string& line) { said.push_back(line); };
        return b;
    }
    void RunGui() {
        auto jobs = std::move(guiJobs);
        guiJobs.clear();
        for (auto& job : jobs) job();
    }
};

struct Case {
    const char* name;
    std::set<std::string> allow;
    Grant expected;
    std::string means;  // what each thread ends up with, "" for nothing
    bool toldTheUser;
};

class StreamPriorityGrants : public testing::TestWithParam<Case> {};

TEST_P(StreamPriorityGrants, BestAvailableForReaderAndGuiAndAllUndoneAtTheEnd) {
    const Case& c = GetParam();
    FakeSystem system;
    system.allow = c.allow;
    StreamPriority priority(system.Make(), kGui);
    auto token = priority.ReaderStarted(200);
    system.RunGui();
    EXPECT_EQ(priority.ReaderGrant(200), c.expected) << c.name;
    EXPECT_EQ(priority.GuiGrant(), c.expected) << c.name;
    const std::string got = c.means.empty() ? "" : c.means;
    EXPECT_EQ(system.state.count(200) ? system.state[200] : "", got) << c.name;
    EXPECT_EQ(system.state.count(kGui) ? system.state[kGui] : "", got) << c.name;
    EXPECT_EQ(system.said.size(), c.toldTheUser ? 1u : 0u) << c.name;
    token.reset();
    EXPECT_TRUE(system.state.empty()) << c.name << ": still raised after the reader ended";
}

INSTANTIATE_TEST_SUITE_P(
    Means, StreamPriorityGrants,
    testing::Values(Case{"own real-time right",
                         {"realtime", "nice", "rtkitRealtime"},
                         Grant::Realtime,
                         "realtime",
                         false},
                    Case{"RealtimeKit real-time",
                         {"rtkitRealtime", "rtkitNice"},
                         Grant::Realtime,
                         "rtkitRealtime",
                         false},
                    // A nice value in hand is still upgraded to real time by RealtimeKit.
                    Case{"own nice, RealtimeKit real-time",
                         {"nice", "rtkitRealtime"},
                         Grant::Realtime,
                         "rtkitRealtime",
                         false},
                    Case{"own nice only", {"nice"}, Grant::Nice, "nice", false},
                    Case{"RealtimeKit nice only", {"rtkitNice"}, Grant::Nice, "rtkitNice", false},
                    Case{"nothing", {}, Grant::None, "", true}),
    [](const testing::TestParamInfo<Case>& info) { return std::to_string(info.index); });

TEST(StreamPriority, RealtimeByOwnRightAsksNoDBus) {
    FakeSystem system;
    system.allow = {"realtime"};
    StreamPriority priority(system.Make(), kGui);
    auto token = priority.ReaderStarted(200);
    EXPECT_TRUE(system.guiJobs.empty());
    EXPECT_EQ(system.calls, (std::vector<std::string>{"realtime:200", "realtime:100"}));
}

TEST(StreamPriority, GuiStaysRaisedUntilTheLastReaderEnds) {
    FakeSystem system;
    system.allow = {"realtime"};
    StreamPriority priority(system.Make(), kGui);
    auto first = priority.ReaderStarted(200);
    auto second = priority.ReaderStarted(201);
    // The GUI thread is raised once, by the first reader.
    EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "realtime:100"), 1);
    first.reset();
    EXPECT_EQ(priority.GuiGrant(), Grant::Realtime);
    EXPECT_EQ(system.state.count(200), 0u);
    second.reset();
    EXPECT_EQ(priority.GuiGrant(), Grant::None);
    EXPECT_TRUE(system.state.empty());
    // Streaming again raises it again.
    auto again = priority.ReaderStarted(202);
    EXPECT_EQ(priority.GuiGrant(), Grant::Realtime);
}

// RealtimeKit is asked later, on the GUI thread; a reader that ended meanwhile must not leave
// the GUI thread (or itself) raised, and is not asked for at all.
TEST(StreamPriority, ReaderEndedBeforeRealtimeKitAnsweredLeavesNothingRaised) {
    FakeSystem system;
    system.allow = {"rtkitRealtime"};
    StreamPriority priority(system.Make(), kGui);
    auto token = priority.ReaderStarted(200);
    token.reset();
    system.RunGui();
    EXPECT_TRUE(system.state.empty());
    EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "rtkitRealtime:100"), 0);
    EXPECT_TRUE(system.said.empty());
}

TEST(StreamPriority, UserIsToldOnceAcrossReaders) {
    FakeSystem system;
    StreamPriority priority(system.Make(), kGui);
    for (pid_t tid : {200, 201, 202}) {
        auto token = priority.ReaderStarted(tid);
        system.RunGui();
    }
    ASSERT_EQ(system.said.size(), 1u);
    EXPECT_NE(system.said[0].find("refused"), std::string::npos) << system.said[0];
}

// Drops CAP_SYS_NICE from the calling thread alone (capabilities are per thread), so that what
// follows runs as a program without privileges does.
void DropSysNiceOfThisThread() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    data[0].effective &= ~(1u << CAP_SYS_NICE);
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
}

// The real backend on a real thread: whatever it grants (nothing, where the test runs without
// the right and without RealtimeKit), restore and the SIGXCPU path put the thread back to
// SCHED_OTHER, also once the thread has no privilege left (the kernel then refuses a change
// that clears SCHED_RESET_ON_FORK).
TEST(SystemBackend, RaisedThreadGoesBackToNormalScheduling) {
    Backend backend = SystemBackend();
    std::string error;
    std::atomic<pid_t> worker{0};
    std::binary_semaphore raised{0}, checked{0};
    std::atomic<bool> skip{false};
    std::thread thread([&] {
        DropSysNiceOfThisThread();
        worker = CurrentTid();
        for (int round = 0; round < 2; ++round) {
            raised.acquire();  // raised by the main thread, which keeps its privilege
            if (skip) return;
            EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_FIFO);
            if (round == 0) {
                DemoteRaisedThreads();
            } else {
                backend.restore(CurrentTid());
            }
            EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_OTHER)
                << (round == 0 ? "demoted" : "restored");
            checked.release();
        }
    });
    while (worker == 0) std::this_thread::yield();
    for (int round = 0; round < 2; ++round) {
        if (!backend.realtime(worker, StreamPriority::kReaderPriority, error)) {
            skip = true;
            raised.release();
            break;
        }
        raised.release();
        checked.acquire();
    }
    thread.join();
    if (skip) GTEST_SKIP() << "no real-time right here: " << error;
}

}  // namespace
}  // namespace priority

namespace priority {
namespace {

// SIGXCPU with a thread of ours real-time: the thread goes back to normal scheduling and the
// program goes on. With none (RLIMIT_CPU's signal, ulimit -t): the signal's default, the end.
TEST(SystemBackendDeathTest, SigxcpuDemotesOrEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string error;
            if (!SystemBackend().realtime(CurrentTid(), 1, error)) std::_Exit(3);
            raise(SIGXCPU);
            std::_Exit((sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_OTHER ? 0 : 4);
        },
        // 3: no real-time right here, nothing to show.
        [](int status) {
            return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
        },
        "");
    EXPECT_EXIT(
        {
            std::string error;
            SystemBackend().realtime(CurrentTid(), 1, error);  // installs the handler
            DemoteRaisedThreads();
            raise(SIGXCPU);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGXCPU), "");
}

}  // namespace
}  // namespace priority
