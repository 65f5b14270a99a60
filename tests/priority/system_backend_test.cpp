// SPDX-License-Identifier: GPL-3.0-or-later
// The real backend on real threads: what a raised thread goes back to, and the kernel's own
// real-time bound met by a thread that really spins at SCHED_FIFO. Needs the right to use
// SCHED_FIFO (root, CAP_SYS_NICE or RLIMIT_RTPRIO); skipped, with the reason, without it. Run
// alone (RUN_SERIAL): a spinning real-time thread holds its core for 100 ms at a time.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <semaphore>
#include <string>
#include <thread>

#include "priority/stream_priority.h"

namespace priority {
namespace {

// Drops CAP_SYS_NICE from the calling thread alone (capabilities are per thread), so that what
// follows runs as a program without privileges does.
void DropSysNiceOfThisThread() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    data[0].effective &= ~(1u << CAP_SYS_NICE);
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
}

// Whether this process may make a thread SCHED_FIFO (CAP_SYS_NICE, or RLIMIT_RTPRIO of 1 or
// more); tried on a thread of its own, which ends at once.
bool MayUseRealtime(std::string& why) {
    bool may = false;
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = 1;
        may = sched_setscheduler(0, SCHED_FIFO, &param) == 0;
        if (!may) why = std::strerror(errno);
    });
    probe.join();
    return may;
}

int PolicyNow() {
    return sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
}

int NiceNow() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentTid()));
}

// The real backend on a real thread that starts with a policy and nice value of its own (a
// program started with `nice -n 19`, or as SCHED_BATCH): whatever it was raised to, restore and
// the SIGXCPU path put back exactly that, also once the thread has no privilege left (the kernel
// then refuses a change that clears SCHED_RESET_ON_FORK).
TEST(SystemBackend, RaisedThreadGoesBackToThePolicyAndNiceItHad) {
    std::string why;
    if (!MayUseRealtime(why)) GTEST_SKIP() << "needs CAP_SYS_NICE or RLIMIT_RTPRIO: " << why;
    enum class Means { Realtime, Nice };
    enum class Undo { Restore, Sigxcpu };
    struct Start {
        const char* name;
        int policy;
        int nice;
        Means means;
        Undo undo;
    };
    const Start starts[] = {
        {"nice 19, real time, restored", SCHED_OTHER, 19, Means::Realtime, Undo::Restore},
        {"nice 19, real time, SIGXCPU", SCHED_OTHER, 19, Means::Realtime, Undo::Sigxcpu},
        {"batch at nice 5, real time, restored", SCHED_BATCH, 5, Means::Realtime, Undo::Restore},
        {"batch at nice 5, real time, SIGXCPU", SCHED_BATCH, 5, Means::Realtime, Undo::Sigxcpu},
        {"nice 0, real time, restored", SCHED_OTHER, 0, Means::Realtime, Undo::Restore},
        {"nice 19, nice -10, restored", SCHED_OTHER, 19, Means::Nice, Undo::Restore},
        {"batch at nice 3, nice -10, restored", SCHED_BATCH, 3, Means::Nice, Undo::Restore},
    };
    Backend backend = SystemBackend();
    for (const auto& s : starts) {
        std::atomic<pid_t> worker{0};
        std::binary_semaphore raised{0};
        std::thread thread([&] {
            sched_param none{};
            ASSERT_EQ(sched_setscheduler(0, s.policy, &none), 0) << s.name;
            ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentTid()), s.nice), 0);
            DropSysNiceOfThisThread();
            worker = CurrentTid();
            raised.acquire();  // by the main thread, which keeps its privilege
            if (s.means == Means::Realtime) {
                EXPECT_EQ(PolicyNow(), SCHED_FIFO) << s.name;
            } else {
                EXPECT_EQ(NiceNow(), StreamPriority::kNice) << s.name;
            }
            if (s.undo == Undo::Restore) {
                backend.restore(CurrentTid());
            } else {
                EXPECT_EQ(DemoteRaisedThreads(), 1) << s.name;
            }
            EXPECT_EQ(PolicyNow(), s.policy) << s.name;
            EXPECT_EQ(NiceNow(), s.nice) << s.name;
            backend.restore(CurrentTid());  // a second time, or after SIGXCPU: changes nothing
            EXPECT_EQ(PolicyNow(), s.policy) << s.name;
            EXPECT_EQ(NiceNow(), s.nice) << s.name;
        });
        while (worker == 0) std::this_thread::yield();
        std::string error;
        const bool granted =
            s.means == Means::Realtime
                ? backend.realtime(worker, StreamPriority::kPriorities.reader, error)
                : backend.nice(worker, StreamPriority::kNice, error);
        EXPECT_TRUE(granted) << s.name << ": " << error;
        raised.release();
        thread.join();
    }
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
            std::_Exit(PolicyNow() == SCHED_OTHER ? 0 : 4);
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

// A thread that really spins at SCHED_FIFO, raised three times in one process: the kernel's own
// accounting sends SIGXCPU at the soft limit each time, and each time the thread is demoted
// after about the same 100 ms. The kernel raises the soft limit by 1 s on every SIGXCPU, above
// the 200 ms hard limit, so a bound set only once ends the second span with SIGKILL; and a
// thread demoted while it ran keeps its count until it next sleeps at real time, so a raise
// that does not start the count anew ends the next span after one tick.
TEST(SystemBackendDeathTest, EveryRunawaySpanIsDemotedAtTheSoftLimit) {
    std::string why;
    if (!MayUseRealtime(why)) GTEST_SKIP() << "needs CAP_SYS_NICE or RLIMIT_RTPRIO: " << why;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::thread spinner([] {
                // Spins at real time until demoted; milliseconds, or -1 after 3 s.
                auto span = [] {
                    std::string error;
                    if (!SystemBackend().realtime(CurrentTid(), 1, error)) std::_Exit(3);
                    const auto start = std::chrono::steady_clock::now();
                    while (PolicyNow() == SCHED_FIFO) {
                        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) {
                            return -1.0;
                        }
                    }
                    return std::chrono::duration<double, std::milli>(
                               std::chrono::steady_clock::now() - start)
                        .count();
                };
                const double first = span();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // sleeps demoted
                const double second = span();
                const double third = span();  // raised again at once, still running
                std::fprintf(stderr, "demoted after %.0f, %.0f and %.0f ms\n", first, second,
                             third);
                for (double ms : {first, second, third}) {
                    if (ms < 50 || ms > 1000) std::_Exit(4);
                }
                std::_Exit(0);
            });
            spinner.join();
        },
        // Said once, at the first: "pelidron: a thread ran 100 ms at real-time priority ...".
        testing::ExitedWithCode(0), "^pelidron: a thread ran 100 ms[^\n]*\ndemoted after");
}

}  // namespace
}  // namespace priority
