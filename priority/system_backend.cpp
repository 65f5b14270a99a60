// SPDX-License-Identifier: GPL-3.0-or-later
// The real means of StreamPriority: the kernel's own calls, RealtimeKit over D-Bus, and the
// RLIMIT_RTTIME bound with its SIGXCPU handler.
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMetaObject>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "hid_library.h"
#include "stream_priority.h"

namespace priority {

namespace {

// A soft limit of 100 ms of real-time CPU without a blocking call (SIGXCPU, handled below) and
// a hard one of 200 ms, RealtimeKit's own ceiling: the readers sleep every millisecond, the
// window thread between ticks, so only a runaway thread ever reaches them.
constexpr rlim_t kRtTimeSoftUs = 100'000;
constexpr rlim_t kRtTimeHardUs = 200'000;

// Threads raised to SCHED_FIFO, for the signal handler; 0 is a free slot.
constexpr int kSlots = 16;
std::atomic<pid_t> gRaised[kSlots];

void Remember(pid_t tid) {
    for (auto& slot : gRaised) {
        pid_t expected = 0;
        if (slot.load() == tid || slot.compare_exchange_strong(expected, tid)) return;
    }
}

void Forget(pid_t tid) {
    for (auto& slot : gRaised) {
        pid_t expected = tid;
        slot.compare_exchange_strong(expected, 0);
    }
}

void OnSigxcpu(int) {
    const int saved = errno;
    // Nothing of ours was real-time: the signal is RLIMIT_CPU's (ulimit -t), whose default
    // action, ending the program, is left to it.
    if (DemoteRaisedThreads() == 0) {
        signal(SIGXCPU, SIG_DFL);
        raise(SIGXCPU);
    }
    errno = saved;
}

// Bounds real-time CPU before the first real-time request; RealtimeKit also refuses a process
// without this limit. Never raises a limit someone set lower.
bool BoundRealtime(std::string& error) {
    static std::once_flag once;
    static bool bounded = false;
    static std::string why;
    std::call_once(once, [] {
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
        if (setrlimit(RLIMIT_RTTIME, &limit) != 0) {
            why = std::string("RLIMIT_RTTIME: ") + std::strerror(errno);
            return;
        }
        bounded = true;
    });
    if (!bounded) error = why;
    return bounded;
}

bool SetFifo(pid_t tid, int priority, std::string& error) {
    if (!BoundRealtime(error)) return false;
    sched_param param{};
    param.sched_priority = priority;
    // Reset on fork: a child process of a raised thread starts at normal priority.
    if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0) {
        error = std::strerror(errno);
        return false;
    }
    Remember(tid);
    return true;
}

bool SetNice(pid_t tid, int nice, std::string& error) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool AskRealtimeKit(const char* method, pid_t tid, const QVariant& value, std::string& error) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        error = "no system bus (" + bus.lastError().message().toStdString() + ")";
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.RealtimeKit1"),
        QStringLiteral("/org/freedesktop/RealtimeKit1"),
        QStringLiteral("org.freedesktop.RealtimeKit1"), QString::fromLatin1(method));
    call << QVariant::fromValue(static_cast<quint64>(tid)) << value;
    // RealtimeKit answers in milliseconds; a missing one is known at once (ServiceUnknown).
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        error = reply.errorMessage().toStdString();
        if (error.empty()) error = reply.errorName().toStdString();
        return false;
    }
    return true;
}

}  // namespace

pid_t CurrentTid() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// Back to SCHED_OTHER keeps SCHED_RESET_ON_FORK: the kernel refuses an unprivileged thread
// the clearing of that flag (EPERM), and RealtimeKit sets it too.
int DemoteRaisedThreads() {
    int demoted = 0;
    for (auto& slot : gRaised) {
        const pid_t tid = slot.exchange(0);
        if (tid == 0) continue;
        sched_param param{};
        sched_setscheduler(tid, SCHED_OTHER | SCHED_RESET_ON_FORK, &param);
        ++demoted;
    }
    return demoted;
}

Backend SystemBackend() {
    Backend backend;
    backend.realtime = SetFifo;
    backend.nice = SetNice;
    backend.rtkitRealtime = [](pid_t tid, int priority, std::string& error) {
        if (!BoundRealtime(error)) return false;
        if (!AskRealtimeKit("MakeThreadRealtime", tid, QVariant::fromValue(quint32(priority)),
                            error)) {
            return false;
        }
        Remember(tid);
        return true;
    };
    backend.rtkitNice = [](pid_t tid, int nice, std::string& error) {
        return AskRealtimeKit("MakeThreadHighPriority", tid, QVariant::fromValue(qint32(nice)),
                              error);
    };
    backend.restore = [](pid_t tid) {
        Forget(tid);
        sched_param param{};
        sched_setscheduler(tid, SCHED_OTHER | SCHED_RESET_ON_FORK, &param);
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 0);
    };
    backend.runOnGui = [](std::function<void()> job) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, std::move(job), Qt::QueuedConnection);
        }
    };
    backend.say = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    return backend;
}

void InstallForStreaming() {
    // Lives until the program ends: reader tokens may be released as late as the library's
    // own destruction.
    static StreamPriority* streaming = new StreamPriority(SystemBackend(), CurrentTid());
    hid::SetReaderThreadHook([] { return streaming->ReaderStarted(CurrentTid()); });
}

}  // namespace priority
