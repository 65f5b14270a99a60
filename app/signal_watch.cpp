// SPDX-License-Identifier: GPL-3.0-or-later
#include "signal_watch.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace quit_signals {

namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The set Block() blocked; WatchQuitSignals() reads exactly these.
sigset_t gBlocked;
bool gBlockedValid = false;

bool IgnoredAtStart(int signo) {
    struct sigaction current {};
    return sigaction(signo, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

bool Block() {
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
    const QByteArray program = QCoreApplication::applicationName().toLocal8Bit();
    if (!gBlockedValid) {
        std::fprintf(stderr, "%s: quit signals were not blocked; they end the program at once\n",
                     program.constData());
        return false;
    }
    const int fd = signalfd(-1, &gBlocked, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr,
                     "%s: no signalfd (%s); SIGTERM, SIGINT and SIGHUP end the program at once\n",
                     program.constData(), std::strerror(errno));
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
                             onSignal(static_cast<int>(info.ssi_signo));
                         }
                     });
    return true;
}

}  // namespace quit_signals
