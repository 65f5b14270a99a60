// SPDX-License-Identifier: GPL-3.0-or-later
#include "process/signal_watch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "process/messages.h"
#include "process/text.h"
#include "process/thread_name.h"

namespace process {

namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The set BlockQuitSignals() blocked; WatchQuitSignals() reads exactly these.
sigset_t gBlocked;
bool gBlockedValid = false;

bool IgnoredAtStart(int signo) {
    struct sigaction current {};
    return sigaction(signo, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Quit signals the event loop has read, for the watchdog.
std::atomic<std::uint64_t> gTaken{0};

// The watchdog: its wake-up, the bounds and what it says. Plain atomics, so that the program's
// exit never waits for it or destroys what it reads.
std::atomic<bool> gWatchdog{false};
int gWake = -1;
std::int64_t gUntakenNs = 0;
constexpr std::int64_t kNotArmed = INT64_MAX;
std::atomic<std::int64_t> gEndBy{kNotArmed};
std::atomic<int> gEndSignal{0};
std::atomic<std::int64_t> gEndBoundMs{0};
std::atomic<bool> gFaulted{false};

std::int64_t Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// "SIGTERM"; for none, what asked instead (EndForFault).
std::string SignalName(int signo) {
    if (signo <= 0) return Translate("process", "it was asked to end");
    const char* abbreviation = sigabbrev_np(signo);
    return std::string("SIG") + (abbreviation ? abbreviation : "?");
}

// The quit signal waiting to be read, 0 for none.
int PendingQuitSignal() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return 0;
    for (int signo : kQuitSignals) {
        if (sigismember(&gBlocked, signo) == 1 && sigismember(&pending, signo) == 1) return signo;
    }
    return 0;
}

[[noreturn]] void EndNow(const std::string& line) {
    Say(line);
    _exit(1);
}

// Sleeps until woken or the nearest bound, never polling the signals' state faster than that:
// a signal is looked at when it arrives (the signalfd turns readable) and again at its bound.
void* RunWatchdog(void* descriptor) {
    const int quitFd = static_cast<int>(reinterpret_cast<std::intptr_t>(descriptor));
    std::int64_t pendingSince = kNotArmed;
    std::uint64_t takenThen = 0;
    for (;;) {
        const std::int64_t now = Now();
        const std::int64_t endBy = gEndBy.load();
        std::int64_t wakeAt = endBy;
        if (pendingSince != kNotArmed) wakeAt = std::min(wakeAt, pendingSince + gUntakenNs);
        int timeoutMs = -1;
        if (wakeAt != kNotArmed) {
            timeoutMs = static_cast<int>(
                std::clamp<std::int64_t>((wakeAt - now + 999'999) / 1'000'000, 0, 60'000));
        }
        // While a signal waits, its descriptor stays readable: only the wake-up is watched then.
        pollfd fds[2] = {{gWake, POLLIN, 0},
                         {quitFd, static_cast<short>(pendingSince == kNotArmed ? POLLIN : 0), 0}};
        if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR) return nullptr;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = read(gWake, &count, sizeof count);
        }
        const std::int64_t at = Now();
        if (gEndBy.load() <= at) {
            EndNow(Filled(Translate("process", "still running %1 ms after %2; ending at once"),
                          {std::to_string(gEndBoundMs.load()), SignalName(gEndSignal.load())}));
        }
        const int pending = PendingQuitSignal();
        const std::uint64_t taken = gTaken.load();
        if (pending == 0) {
            pendingSince = kNotArmed;
        } else if (pendingSince == kNotArmed || taken != takenThen) {
            pendingSince = at;  // a new one: the event loop is given its bound from now
            takenThen = taken;
        } else if (at - pendingSince >= gUntakenNs) {
            const std::string within = std::to_string(gUntakenNs / 1'000'000);
            EndNow(gFaulted
                       ? Filled(Translate("process",
                                          "the program did not end within %1 ms of that; ending at "
                                          "once"),
                                {within})
                       : Filled(Translate("process",
                                          "%2 was not taken within %1 ms: the window is blocked; "
                                          "ending at once"),
                                {within, SignalName(pending)}));
        }
    }
}

}  // namespace

bool BlockQuitSignals() {
    sigemptyset(&gBlocked);
    for (int signo : kQuitSignals) {
        // Linux keeps a blocked signal pending even when its action is to ignore it, so an
        // ignored one must stay out of the set or the signalfd would still see it.
        if (!IgnoredAtStart(signo)) sigaddset(&gBlocked, signo);
    }
    // pthread_sigmask, not sigprocmask: the latter is unspecified once there are threads.
    const int error = pthread_sigmask(SIG_BLOCK, &gBlocked, nullptr);
    if (error != 0) {
        errno = error;
        return false;
    }
    gBlockedValid = true;
    return true;
}

bool WatchQuitSignals(QObject& owner, std::function<void(int signo)> onSignal) {
    if (!gBlockedValid) {
        Say(Translate("process", "quit signals were not blocked; they end the program at once"));
        return false;
    }
    const int fd = signalfd(-1, &gBlocked, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) {
        Say(Filled(
            Translate("process",
                      "no signalfd (%1); SIGTERM, SIGINT and SIGHUP end the program at once"),
            {std::strerror(errno)}));
        // Blocked and never read they would be lost: the program could not be stopped with
        // them at all. Threads started since still block them, so this thread takes them.
        pthread_sigmask(SIG_UNBLOCK, &gBlocked, nullptr);
        gBlockedValid = false;
        return false;
    }
    // Owned by `owner`, so it goes (and closes the descriptor) with it.
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QObject::destroyed, [fd] { close(fd); });
    QObject::connect(notifier, &QSocketNotifier::activated, &owner,
                     [fd, onSignal = std::move(onSignal)] {
                         signalfd_siginfo info{};
                         while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                             gTaken.fetch_add(1);
                             onSignal(static_cast<int>(info.ssi_signo));
                         }
                     });
    return true;
}

bool StartWatchdog(std::chrono::milliseconds untaken) {
    if (!gBlockedValid) return false;
    // Its own descriptor, never read: only whether a signal waits, and the event loop's reads
    // stay the only ones.
    const int quitFd = signalfd(-1, &gBlocked, SFD_NONBLOCK | SFD_CLOEXEC);
    gWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    int error = quitFd < 0 || gWake < 0 ? errno : 0;
    gUntakenNs = std::chrono::duration_cast<std::chrono::nanoseconds>(untaken).count();
    pthread_t thread{};
    if (error == 0) {
        // A small stack: the thread only waits.
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 64 * 1024);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        error = pthread_create(&thread, &attributes, RunWatchdog,
                               reinterpret_cast<void*>(static_cast<std::intptr_t>(quitFd)));
        pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        if (quitFd >= 0) close(quitFd);
        if (gWake >= 0) close(gWake);
        gWake = -1;
        pthread_sigmask(SIG_UNBLOCK, &gBlocked, nullptr);
        gBlockedValid = false;
        errno = error;
        return false;
    }
    NameThread(thread, "watchdog");
    gWatchdog = true;
    return true;
}

void EndWithin(std::chrono::milliseconds bound, int signo) {
    if (!gWatchdog) return;
    const std::int64_t endBy =
        Now() + std::chrono::duration_cast<std::chrono::nanoseconds>(bound).count();
    // The first bound holds: a second request does not put the end off.
    static std::atomic<bool> armed{false};
    if (armed.exchange(true)) return;
    gEndSignal = signo;
    gEndBoundMs = bound.count();
    gEndBy = endBy;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(gWake, &one, sizeof one);
}

void EndForFault(const std::string& line) {
    if (gFaulted.exchange(true)) return;
    Say(line);
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        // One the event loop takes (blocked), or, unblocked, one whose default ends the program.
        if (!IgnoredAtStart(signo)) {
            kill(getpid(), signo);
            return;
        }
    }
    _exit(1);
}

bool Faulted() {
    return gFaulted;
}

}  // namespace process
