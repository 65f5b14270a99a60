// SPDX-License-Identifier: GPL-3.0-or-later
// How long the GUI thread is held while the program asks RealtimeKit for its priority, against a
// stand-in RealtimeKit on a private bus that answers after --answer-ms (-1: never, as a hung
// daemon). The thread's own right is refused here, as for a user without it, so that
// StreamPriority asks RealtimeKit for a reader and for the GUI thread.
//
//   realtimekit_wait [--answer-ms=MS] [--blocking=1] [--seconds=S]
//
// --blocking=1 asks as the program did before, with a blocking call of at most 2 s; without it,
// as the program does. A 1 ms timer on the GUI thread measures its longest gap over S seconds;
// the record also says when the last answer came.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "priority/stream_priority.h"

namespace {

// Answers RealtimeKit's two requests with a refusal after `answerMs`, or never.
class StandIn final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.RealtimeKit1")
  public:
    explicit StandIn(int answerMs) : answerMs_(answerMs) {}
  public slots:
    void MakeThreadRealtime(quint64, quint32, const QDBusMessage& message) { Answer(message); }
    void MakeThreadHighPriority(quint64, qint32, const QDBusMessage& message) { Answer(message); }

  private:
    void Answer(const QDBusMessage& message) {
        message.setDelayedReply(true);
        if (answerMs_ < 0) return;
        const QDBusMessage reply =
            message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                     QStringLiteral("Operation not permitted"));
        QTimer::singleShot(answerMs_, this,
                           [reply] { QDBusConnection(QStringLiteral("standin")).send(reply); });
    }
    int answerMs_;
};

// Starts a private bus daemon; returns its address, empty on failure.
std::string StartBus(pid_t& daemon) {
    int out[2];
    if (pipe(out) != 0) return {};
    daemon = fork();
    if (daemon == 0) {
        dup2(out[1], 1);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
               "--print-address=1", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string address;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
    close(out[0]);
    return address;
}

// The program's former request: a blocking call of at most 2 s.
void BlockingAsk(const char* method, pid_t tid, const QVariant& value,
                 const priority::Backend::Done& done) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return done(false, "no system bus");
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.RealtimeKit1"),
        QStringLiteral("/org/freedesktop/RealtimeKit1"),
        QStringLiteral("org.freedesktop.RealtimeKit1"), QString::fromLatin1(method));
    call << QVariant::fromValue(static_cast<quint64>(tid)) << value;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    done(reply.type() == QDBusMessage::ReplyMessage, reply.errorMessage().toStdString());
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options(argc, argv);
    const int answerMs = static_cast<int>(options.Number("answer-ms", -1));
    const bool blocking = options.Number("blocking", 0) != 0;
    const double seconds = options.Number("seconds", 6);

    pid_t daemon = -1;
    const std::string address = StartBus(daemon);
    if (address.empty()) {
        std::fprintf(stderr, "realtimekit_wait: cannot start dbus-daemon (package dbus)\n");
        return 1;
    }
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    QCoreApplication app(argc, argv);

    QThread standInThread;
    StandIn standIn(answerMs);
    standIn.moveToThread(&standInThread);
    standInThread.start();
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("standin"));
    if (!bus.registerService(QStringLiteral("org.freedesktop.RealtimeKit1")) ||
        !bus.registerObject(QStringLiteral("/org/freedesktop/RealtimeKit1"), &standIn,
                            QDBusConnection::ExportAllSlots)) {
        std::fprintf(stderr, "realtimekit_wait: the stand-in could not take its name\n");
        return 1;
    }

    priority::Backend backend = priority::SystemBackend();
    auto refuse = [](pid_t, int, std::string& error) {
        error = "refused here";
        return false;
    };
    backend.realtime = refuse;
    backend.nice = refuse;
    if (blocking) {
        backend.rtkitRealtime = [](pid_t tid, int value, priority::Backend::Done done) {
            BlockingAsk("MakeThreadRealtime", tid, QVariant::fromValue(quint32(value)), done);
        };
        backend.rtkitNice = [](pid_t tid, int value, priority::Backend::Done done) {
            BlockingAsk("MakeThreadHighPriority", tid, QVariant::fromValue(qint32(value)), done);
        };
    }
    std::int64_t lastAnswerNs = 0;
    int answers = 0;
    const std::int64_t startNs = bench::NowNs();
    auto counting = [&](auto means) {
        return [&, means](pid_t tid, int value, priority::Backend::Done done) {
            means(tid, value, [&, done](bool granted, const std::string& error) {
                ++answers;
                lastAnswerNs = bench::NowNs();
                done(granted, error);
            });
        };
    };
    backend.rtkitRealtime = counting(backend.rtkitRealtime);
    backend.rtkitNice = counting(backend.rtkitNice);
    backend.say = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };

    priority::StreamPriority streaming(backend, priority::CurrentTid());
    std::int64_t lastTickNs = bench::NowNs(), longestGapNs = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const std::int64_t now = bench::NowNs();
        longestGapNs = std::max(longestGapNs, now - lastTickNs);
        lastTickNs = now;
    });
    tick.start(1);
    // A reader stands in for the HID library's: it only starts and keeps its token.
    std::shared_ptr<void> token = streaming.ReaderStarted(priority::CurrentTid() + 1);
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QCoreApplication::quit);
    app.exec();
    token.reset();

    bench::Record record("realtimekit_wait");
    record.Add("way", std::string(blocking ? "blocking" : "asynchronous"))
        .Add("answer_ms", std::int64_t{answerMs})
        .Add("gui_longest_gap_ms", longestGapNs / 1e6)
        .Add("answers", std::int64_t{answers})
        .Add("last_answer_ms", answers ? (lastAnswerNs - startNs) / 1e6 : -1.0);
    record.Print();

    standInThread.quit();
    standInThread.wait();
    if (daemon > 0) {
        kill(daemon, SIGTERM);
        waitpid(daemon, nullptr, 0);
    }
    return 0;
}

#include "realtimekit_wait.moc"
