// SPDX-License-Identifier: GPL-3.0-or-later
// What StreamPriority asks for, in which order, and that nothing stays raised once no reader
// reads; with a fake backend that grants what each case allows.
#include "priority/stream_priority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace priority {
namespace {

constexpr pid_t kGui = 100;

// Grants what `allow` holds; logs every call as "means:tid" and keeps each thread's state.
// RealtimeKit answers later, on the GUI thread, as its replies come to the event loop.
struct FakeSystem {
    std::set<std::string> allow;  // "realtime", "nice", "rtkitRealtime", "rtkitNice"
    std::vector<std::string> calls;
    std::map<pid_t, std::string> state;  // tid -> what it has now
    std::vector<std::function<void()>> guiJobs;
    std::vector<std::string> said;

    bool Grant(const char* name, pid_t tid, std::string& error) {
        calls.push_back(std::string(name) + ":" + std::to_string(tid));
        if (!allow.count(name)) {
            error = "refused";
            return false;
        }
        state[tid] = name;
        return true;
    }
    Backend Make() {
        auto here = [this](const char* name) {
            return [this, name](pid_t tid, int, std::string& error) {
                return Grant(name, tid, error);
            };
        };
        auto later = [this](const char* name) {
            return [this, name](pid_t tid, int, Backend::Done done) {
                std::string error;
                const bool granted = Grant(name, tid, error);
                guiJobs.push_back([done, granted, error] { done(granted, error); });
            };
        };
        Backend b;
        b.realtime = here("realtime");
        b.nice = here("nice");
        b.rtkitRealtime = later("rtkitRealtime");
        b.rtkitNice = later("rtkitNice");
        b.restore = [this](pid_t tid) {
            calls.push_back("restore:" + std::to_string(tid));
            state.erase(tid);
        };
        b.runOnGui = [this](std::function<void()> job) { guiJobs.push_back(std::move(job)); };
        b.say = [this](const std::string& line) { said.push_back(line); };
        return b;
    }
    // Runs the GUI thread's queue until it is empty (a job may queue more).
    void RunGui() {
        while (!guiJobs.empty()) {
            auto jobs = std::move(guiJobs);
            guiJobs.clear();
            for (auto& job : jobs) job();
        }
    }
    int Count(const std::string& call) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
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

// The reader raises itself at once; the GUI thread raises itself on its own thread (so that
// its real-time count starts there), and neither asks D-Bus.
TEST(StreamPriority, EachThreadRaisesItselfAndOwnRightAsksNoDBus) {
    FakeSystem system;
    system.allow = {"realtime"};
    StreamPriority priority(system.Make(), kGui);
    auto token = priority.ReaderStarted(200);
    EXPECT_EQ(system.calls, (std::vector<std::string>{"realtime:200"}));
    EXPECT_EQ(priority.GuiGrant(), Grant::None) << "raised before the GUI thread ran";
    system.RunGui();
    EXPECT_EQ(system.calls, (std::vector<std::string>{"realtime:200", "realtime:100"}));
    EXPECT_EQ(priority.GuiGrant(), Grant::Realtime);
}

TEST(StreamPriority, GuiStaysRaisedUntilTheLastReaderEnds) {
    FakeSystem system;
    system.allow = {"realtime"};
    StreamPriority priority(system.Make(), kGui);
    auto first = priority.ReaderStarted(200);
    auto second = priority.ReaderStarted(201);
    system.RunGui();
    // The GUI thread is raised once, by the first reader.
    EXPECT_EQ(system.Count("realtime:100"), 1);
    first.reset();
    EXPECT_EQ(priority.GuiGrant(), Grant::Realtime);
    EXPECT_EQ(system.state.count(200), 0u);
    second.reset();
    EXPECT_EQ(priority.GuiGrant(), Grant::None);
    EXPECT_TRUE(system.state.empty());
    // Streaming again raises it again.
    auto again = priority.ReaderStarted(202);
    system.RunGui();
    EXPECT_EQ(priority.GuiGrant(), Grant::Realtime);
    EXPECT_EQ(system.Count("realtime:100"), 2);
}

// What runs on the GUI thread later (its own raise, RealtimeKit's answers) may find the reading
// over, or over and begun again: nothing may stay raised once no reader reads, and a span that
// began again gets its priority.
TEST(StreamPriority, ReadingEndedBeforeTheGuiThreadOrRealtimeKitAnsweredLeavesNothingRaised) {
    struct Ending {
        const char* name;
        std::set<std::string> allow;
        int guiJobsFirst;  // GUI jobs run before the reader ends, the rest after
        bool readAgain;    // a new reader starts after the first ended
    };
    const Ending endings[] = {
        {"ended before the GUI thread ran", {"realtime"}, 0, false},
        {"ended before RealtimeKit was asked", {"rtkitRealtime"}, 0, false},
        {"ended while RealtimeKit's answers were on their way", {"rtkitRealtime"}, 2, false},
        {"ended and began again before the GUI thread ran", {"realtime"}, 0, true},
        {"ended and began again while RealtimeKit answered", {"rtkitRealtime"}, 2, true},
    };
    for (const auto& e : endings) {
        FakeSystem system;
        system.allow = e.allow;
        StreamPriority priority(system.Make(), kGui);
        auto token = priority.ReaderStarted(200);
        for (int i = 0; i < e.guiJobsFirst; ++i) {
            auto job = std::move(system.guiJobs.front());
            system.guiJobs.erase(system.guiJobs.begin());
            job();
        }
        token.reset();
        std::shared_ptr<void> again;
        if (e.readAgain) again = priority.ReaderStarted(201);
        system.RunGui();
        EXPECT_EQ(system.state.count(200), 0u) << e.name;
        if (e.readAgain) {
            EXPECT_EQ(priority.GuiGrant(), Grant::Realtime) << e.name;
            EXPECT_EQ(system.state.count(kGui), 1u) << e.name;
            EXPECT_EQ(system.state.count(201), 1u) << e.name;
            again.reset();
        }
        EXPECT_TRUE(system.state.empty()) << e.name << ": still raised after the reading ended";
        EXPECT_TRUE(system.said.empty()) << e.name;
    }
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

// The logger's way (InstallForLogging): only the reader is raised, the event loop's thread is left
// as it is, and a backend without RealtimeKit asks it nothing; the reader's own right or nice
// value is what it gets, and nothing granted is said once, with why.
TEST(StreamPriority, ReadersOnlyWithoutRealtimeKit) {
    struct Case {
        std::set<std::string> allow;
        Grant expected;
        std::size_t said;
    };
    for (const Case& c : {Case{{"realtime", "rtkitRealtime"}, Grant::Realtime, 0},
                          Case{{"nice", "rtkitRealtime"}, Grant::Nice, 0},
                          Case{{"rtkitRealtime", "rtkitNice"}, Grant::None, 1}}) {
        FakeSystem system;
        system.allow = c.allow;
        Backend backend = system.Make();
        backend.rtkitRealtime = nullptr;
        backend.rtkitNice = nullptr;
        StreamPriority priority(std::move(backend), kGui, {.reader = 1, .raiseGui = false});
        auto token = priority.ReaderStarted(200);
        system.RunGui();
        EXPECT_EQ(priority.ReaderGrant(200), c.expected);
        EXPECT_EQ(priority.GuiGrant(), Grant::None);
        EXPECT_EQ(system.Count("realtime:" + std::to_string(kGui)), 0);
        EXPECT_EQ(system.Count("nice:" + std::to_string(kGui)), 0);
        ASSERT_EQ(system.said.size(), c.said);
        if (c.said) EXPECT_NE(system.said[0].find("nice -10: refused"), std::string::npos);
        token.reset();
        EXPECT_TRUE(system.state.empty());
    }
}

}  // namespace
}  // namespace priority
