// SPDX-License-Identifier: GPL-3.0-or-later
#include "process/qt_threads.h"

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <memory>

#include "process/messages.h"
#include "process/signal_watch.h"
#include "process/text.h"

namespace process {

namespace {

// Turns Qt's warning about a thread that could not start into an end of the program, and gets the
// global pool's threads running early. The message handler passes each message on, then matches
// its text and calls EndForFault, which sets the flag that the wait in StartPaintingThreads reads
// through Faulted(). That wait is cut short only if the handler was installed before it.
QtMessageHandler gPrevious = nullptr;

// Qt's qErrnoWarning: "QThread::start: Thread creation error (Resource temporarily unavailable)".
constexpr char kThreadCreationError[] = "QThread::start: Thread creation error";

void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (gPrevious) {
        gPrevious(type, context, message);
    } else {
        Print(std::string(qPrintable(message)) + "\n");
    }
    if (!message.startsWith(QLatin1String(kThreadCreationError))) return;
    // "... error (Resource temporarily unavailable)" leaves the part in parentheses; the trim
    // comes first so that they stand at both ends.
    QString reason = message.mid(static_cast<qsizetype>(sizeof kThreadCreationError - 1)).trimmed();
    if (reason.startsWith(u'(') && reason.endsWith(u')')) reason = reason.mid(1, reason.size() - 2);
    const std::string why =
        reason.isEmpty() ? Translate("process", "no reason given") : reason.toStdString();
    EndForFault(Filled(Translate("process", "Qt cannot start a thread it needs (%1)%2; ending"),
                       {why, ThreadLimitNote()}));
}

}  // namespace

void EndWhereAThreadCannotStart() {
    gPrevious = qInstallMessageHandler(OnMessage);
}

bool StartPaintingThreads(int count, std::chrono::milliseconds bound) {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(count);
    // Each waits until all have started, so that each has a thread of its own.
    auto started = std::make_shared<QSemaphore>();
    // Shared with the tasks, since one may still start or finish after this function has returned
    // on a timeout.
    auto go = std::make_shared<QSemaphore>();
    for (int i = 0; i < count; ++i) {
        pool->start([started, go] {
            started->release();
            go->acquire();
        });
    }
    QElapsedTimer waited;
    waited.start();
    bool all = false;
    // A thread that failed to start is told at once (EndForFault): no need to wait out the bound.
    while (!all && !Faulted() && waited.elapsed() < bound.count()) {
        // Takes all `count` permits or none, in slices of 20 ms so that Faulted() is looked at
        // again in between.
        all = started->tryAcquire(count, 20);
    }
    // Also after a failure: the threads that did start would otherwise hang in acquire().
    go->release(count);
    return all;
}

int PaintingThreadCount() {
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

std::string ThreadLimitNote() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return {};
    return Filled(
        Translate("process", "; this user may run at most %1 processes and threads (RLIMIT_NPROC)"),
        {std::to_string(limit.rlim_cur)});
}

}  // namespace process
