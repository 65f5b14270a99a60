// SPDX-License-Identifier: GPL-3.0-or-later
// The kernel's means of StreamPriority: its own calls and the RLIMIT_RTTIME bound with its
// SIGXCPU handler. RealtimeKit, over D-Bus, is realtimekit.cpp's, so that a program of QtCore
// alone (the logger) has the rest.
//
// How the kernel keeps the bound (kernel/sched/rt.c, kernel/time/posix-cpu-timers.c): each
// real-time thread counts the ticks it ran since it last woke up as a real-time thread; at the
// soft limit the process gets SIGXCPU and the kernel raises the process's soft limit by 1 s, at
// the hard limit SIGKILL. So:
//   - the soft limit is set again before every real-time request and after every SIGXCPU: left
//     at 1.1 s, above the 200 ms hard limit, the next runaway thread would be killed, and the
//     program with it, instead of demoted;
//   - a thread that raises itself then sleeps once, at real-time: the count of a thread that
//     was demoted while it ran goes on from where it stopped until it next sleeps at real
//     time, and would end the new span after one tick (4 ms).
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "hid/hid_library.h"
#include "priority/kernel_means.h"
#include "priority/stream_priority.h"
#include "process/messages.h"
#include "process/text.h"

namespace priority {

namespace {

// A soft limit of 100 ms of real-time CPU without a blocking call (SIGXCPU, handled below) and
// a hard one of 200 ms, RealtimeKit's own ceiling: the readers sleep every millisecond, the
// window thread between ticks, so only a runaway thread ever reaches them.
constexpr rlim_t kRtTimeSoftUs = 100'000;
constexpr rlim_t kRtTimeHardUs = 200'000;

// Threads of ours raised to real time, for the signal handler, with the policy each had
// before; tid 0 is a free slot.
constexpr int kSlots = 16;
struct RaisedThread {
    std::atomic<pid_t> tid{0};
    std::atomic<int> policy{SCHED_OTHER};
};
RaisedThread gRaised[kSlots];

// The limit set, worked out once; the signal handler sets it again.
std::atomic<bool> gBounded{false};
rlimit gBound{};

// What a thread had before the first change, for restore. Guarded by gSavedMutex.
struct Saved {
    int policy = SCHED_OTHER;
    int nice = 0;
    bool niceChanged = false;
};
std::mutex gSavedMutex;
std::map<pid_t, Saved> gSaved;

int PolicyOf(pid_t tid) {
    const int policy = sched_getscheduler(tid);
    return policy < 0 ? SCHED_OTHER : policy & ~SCHED_RESET_ON_FORK;
}

bool IsRealtime(int policy) {
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

// Notes what `tid` has now, unless it was noted already (a thread raised twice, e.g. nice by
// its own right and real time from RealtimeKit, goes back to what it had before the first).
void SaveOnce(pid_t tid) {
    std::lock_guard lock(gSavedMutex);
    if (gSaved.count(tid)) return;
    Saved saved;
    saved.policy = PolicyOf(tid);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    saved.nice = errno == 0 ? nice : 0;
    gSaved[tid] = saved;
}

void NoteNiceChanged(pid_t tid) {
    std::lock_guard lock(gSavedMutex);
    gSaved[tid].niceChanged = true;
}

bool Raised(pid_t tid) {
    for (auto& slot : gRaised) {
        if (slot.tid.load() == tid) return true;
    }
    return false;
}

// After a refusal: what was noted goes if nothing was changed, or a thread that is refused
// every time (a user without the rights) would leave an entry per reader, and a later thread
// with the same id would find another's.
void ForgetIfUnchanged(pid_t tid) {
    std::lock_guard lock(gSavedMutex);
    auto it = gSaved.find(tid);
    if (it != gSaved.end() && !it->second.niceChanged && !Raised(tid)) gSaved.erase(it);
}

// Takes a slot for a thread about to be raised; false when every slot is taken (the thread is
// then not raised: the handler could not take it back).
bool Remember(pid_t tid, int policy) {
    if (Raised(tid)) return true;
    for (auto& slot : gRaised) {
        pid_t expected = 0;
        if (slot.tid.compare_exchange_strong(expected, tid)) {
            slot.policy = policy;
            return true;
        }
    }
    return false;
}

// Frees the slot of `tid`; true when it was still there (not demoted by the handler).
bool Forget(pid_t tid) {
    bool found = false;
    for (auto& slot : gRaised) {
        pid_t expected = tid;
        if (slot.tid.compare_exchange_strong(expected, 0)) found = true;
    }
    return found;
}

void Rearm() {
    if (gBounded) setrlimit(RLIMIT_RTTIME, &gBound);
}

// The handler's line in the user's language, set before the handler is.
std::string gXcpuLine;

void OnSigxcpu(int) {
    const int saved = errno;
    // Nothing of ours was real-time: the signal is RLIMIT_CPU's (ulimit -t), whose default
    // action, ending the program, is left to it.
    if (DemoteRaisedThreads() == 0) {
        signal(SIGXCPU, SIG_DFL);
        raise(SIGXCPU);
    }
    Rearm();
    // Once per process, with write(2), which a signal handler may call.
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        process::SayFromSignalHandler(gXcpuLine.c_str());
    }
    errno = saved;
}

// Bounds real-time CPU before a real-time request (RealtimeKit also refuses a process without
// this limit): the handler once, the limit every time. Never raises a limit someone set lower.
bool BoundRealtime(std::string& error) {
    static std::once_flag once;
    static std::string why;
    std::call_once(once, [] {
        // Made here: the handler may not allocate, nor ask the translator.
        gXcpuLine = process::Translate("priority",
                                       "a thread ran 100 ms at real-time priority without "
                                       "sleeping; the program's threads are back at normal "
                                       "priority until the board is read again");
        struct sigaction action {};
        action.sa_handler = OnSigxcpu;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (sigaction(SIGXCPU, &action, nullptr) != 0) {
            why = std::string("SIGXCPU handler: ") + std::strerror(errno);
            return;
        }
        rlimit limit{};
        getrlimit(RLIMIT_RTTIME, &limit);
        limit.rlim_max = std::min(limit.rlim_max, kRtTimeHardUs);
        limit.rlim_cur = std::min({limit.rlim_cur, kRtTimeSoftUs, limit.rlim_max});
        gBound = limit;
        gBounded = true;
    });
    if (!gBounded) {
        error = why;
        return false;
    }
    if (setrlimit(RLIMIT_RTTIME, &gBound) != 0) {
        error = std::string("RLIMIT_RTTIME: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Sleeps until the calling thread has blocked once: a wake-up at real time starts its count
// of real-time CPU from zero. A sleep of 1 us often returns without blocking; 50 us did in
// every try here.
void StartCountAtZero() {
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    for (int i = 0; i < 10; ++i) {
        const timespec pause{0, 50'000};
        nanosleep(&pause, nullptr);
        rusage now{};
        getrusage(RUSAGE_THREAD, &now);
        if (now.ru_nvcsw != before.ru_nvcsw) return;
    }
}

bool SetFifo(pid_t tid, int priority, std::string& error) {
    const int policy = PolicyOf(tid);
    // Already real-time (e.g. started with chrt): someone chose that; it stays as it is, and
    // unbounded by us.
    if (IsRealtime(policy)) return true;
    if (!BoundRealtime(error)) return false;
    SaveOnce(tid);
    if (!Remember(tid, policy)) {
        error = "more than " + std::to_string(kSlots) + " threads";
        ForgetIfUnchanged(tid);
        return false;
    }
    sched_param param{};
    param.sched_priority = priority;
    // Reset on fork: a child process of a raised thread starts at normal priority.
    if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0) {
        error = std::strerror(errno);
        Forget(tid);
        ForgetIfUnchanged(tid);
        return false;
    }
    if (tid == CurrentTid()) StartCountAtZero();
    return true;
}

bool SetNice(pid_t tid, int nice, std::string& error) {
    SaveOnce(tid);
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0) {
        error = std::strerror(errno);
        ForgetIfUnchanged(tid);
        return false;
    }
    NoteNiceChanged(tid);
    return true;
}

void Restore(pid_t tid) {
    Saved saved;
    {
        std::lock_guard lock(gSavedMutex);
        auto it = gSaved.find(tid);
        if (it == gSaved.end()) return;
        saved = it->second;
        gSaved.erase(it);
    }
    // Back to the old policy keeps SCHED_RESET_ON_FORK: the kernel refuses an unprivileged
    // thread the clearing of that flag (EPERM), and RealtimeKit sets it too. The nice value
    // outlives real time, so only a nice grant needs setting back.
    if (Forget(tid) || IsRealtime(PolicyOf(tid))) {
        sched_param param{};
        sched_setscheduler(tid, saved.policy | SCHED_RESET_ON_FORK, &param);
    }
    if (saved.niceChanged) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), saved.nice);
}

}  // namespace

pid_t CurrentTid() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

int DemoteRaisedThreads() {
    int demoted = 0;
    for (auto& slot : gRaised) {
        const int policy = slot.policy.load();
        const pid_t tid = slot.tid.exchange(0);
        if (tid == 0) continue;
        sched_param param{};
        sched_setscheduler(tid, policy | SCHED_RESET_ON_FORK, &param);
        ++demoted;
    }
    return demoted;
}

Backend KernelBackend() {
    Backend backend;
    backend.realtime = SetFifo;
    backend.nice = SetNice;
    backend.restore = Restore;
    backend.runOnGui = [](std::function<void()> job) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, std::move(job), Qt::QueuedConnection);
        }
    };
    backend.say = [](const std::string& line) { process::Say(line); };
    return backend;
}

namespace detail {

Backend BackendAsking(AskRealtimeKitFn ask) {
    Backend backend = KernelBackend();
    backend.rtkitRealtime = [ask](pid_t tid, int priority, Backend::Done done) {
        std::string error;
        const int policy = PolicyOf(tid);
        if (IsRealtime(policy)) return done(true, {});
        if (!BoundRealtime(error)) return done(false, error);
        SaveOnce(tid);
        if (!Remember(tid, policy)) {
            ForgetIfUnchanged(tid);
            return done(false, "more than " + std::to_string(kSlots) + " threads");
        }
        ask("MakeThreadRealtime", tid, priority, [tid, done](bool granted, const std::string& why) {
            if (!granted) {
                Forget(tid);
                ForgetIfUnchanged(tid);
            }
            // The reply runs on the GUI thread: that one can start its count.
            if (granted && tid == CurrentTid()) StartCountAtZero();
            done(granted, why);
        });
    };
    backend.rtkitNice = [ask](pid_t tid, int nice, Backend::Done done) {
        SaveOnce(tid);
        ask("MakeThreadHighPriority", tid, nice, [tid, done](bool granted, const std::string& why) {
            if (granted) {
                NoteNiceChanged(tid);
            } else {
                ForgetIfUnchanged(tid);
            }
            done(granted, why);
        });
    };
    return backend;
}

}  // namespace detail

void InstallForLogging(hid::HidLibrary& library) {
    // Lives until the program ends, as InstallForStreaming's.
    static StreamPriority* logging =
        new StreamPriority(KernelBackend(), CurrentTid(),
                           {.reader = StreamPriority::kPriorities.reader, .raiseGui = false});
    library.SetThreadStarter([](hid::HidLibrary::ThreadRole role, std::function<void()> body) {
        if (role != hid::HidLibrary::ThreadRole::Reader) return std::thread(std::move(body));
        return std::thread([body = std::move(body)] {
            const std::shared_ptr<void> raised = logging->ReaderStarted(CurrentTid());
            body();
        });
    });
}

}  // namespace priority
