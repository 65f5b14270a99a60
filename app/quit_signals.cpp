// SPDX-License-Identifier: GPL-3.0-or-later
#include "quit_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace quit_signals {

namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The set Block() blocked; CloseOnQuitSignal() reads exactly these.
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

bool CloseOnQuitSignal(QWidget& window) {
    if (!gBlockedValid) {
        std::fprintf(stderr,
                     "pelidron: quit signals were not blocked; they end the program at once\n");
        return false;
    }
    const int fd = signalfd(-1, &gBlocked, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr,
                     "pelidron: no signalfd (%s); SIGTERM, SIGINT and SIGHUP end the program at "
                     "once, without closing the window\n",
                     std::strerror(errno));
        // Blocked and never read they would be lost: the program could not be stopped with
        // them at all. Threads started since still block them, so this thread takes them.
        pthread_sigmask(SIG_UNBLOCK, &gBlocked, nullptr);
        gBlockedValid = false;
        return false;
    }
    // Owned by the window, so it goes (and closes the descriptor) with it.
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QObject::destroyed, [fd] { close(fd); });
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [fd, &window] {
        signalfd_siginfo info{};
        bool received = false;
        while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) received = true;
        if (!received) return;
        // The same road as the close box: closeEvent runs Unload. With the window closed the
        // program has nothing left to do, whatever other windows (a dialog) are open.
        window.close();
        QCoreApplication::exit(0);
    });
    return true;
}

}  // namespace quit_signals
