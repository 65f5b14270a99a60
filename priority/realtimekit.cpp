// SPDX-License-Identifier: GPL-3.0-or-later
// RealtimeKit over D-Bus (QtDBus, asynchronous) for the window's threads, where the kernel's own
// means (system_backend.cpp) are refused.
#include <pthread.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <atomic>
#include <cstring>

#include "priority/kernel_means.h"
#include "priority/stream_priority.h"

namespace priority {

namespace {

// RealtimeKit answers in milliseconds; nothing waits for it, so this only bounds how long an
// unanswered request is kept.
constexpr int kRealtimeKitTimeoutMs = 2000;

// Why no thread can be started now; empty when one can. QtDBus starts its connection thread on
// first use and, where that fails, waits for it for ever (as a user at RLIMIT_NPROC): a thread
// started and ended here leaves room for it.
std::string NoThread() {
    pthread_t thread{};
    const int error = pthread_create(
        &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
    if (error != 0) return std::strerror(error);
    pthread_join(thread, nullptr);
    return {};
}

// Asks RealtimeKit without waiting: the reply comes to the GUI thread's event loop. The first
// use connects to the system bus, which fails at once where there is none.
void AskRealtimeKit(const char* method, pid_t tid, int value, Backend::Done done) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return done(false, "no Qt application");
    if (const std::string why = NoThread(); !why.empty()) {
        return done(false, "no thread for the system bus (" + why + ")");
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return done(false, "no system bus (" + bus.lastError().message().toStdString() + ")");
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.RealtimeKit1"),
        QStringLiteral("/org/freedesktop/RealtimeKit1"),
        QStringLiteral("org.freedesktop.RealtimeKit1"), QString::fromLatin1(method));
    call << QVariant::fromValue(static_cast<quint64>(tid));
    // MakeThreadRealtime takes an unsigned priority, MakeThreadHighPriority a signed nice value.
    if (std::strcmp(method, "MakeThreadRealtime") == 0) {
        call << QVariant::fromValue(static_cast<quint32>(value));
    } else {
        call << QVariant::fromValue(static_cast<qint32>(value));
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kRealtimeKitTimeoutMs), app);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, app,
        [done = std::move(done)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusMessage reply = finished->reply();
            if (reply.type() == QDBusMessage::ReplyMessage) return done(true, {});
            std::string error = reply.errorMessage().toStdString();
            if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply")) {
                error = "no answer in " + std::to_string(kRealtimeKitTimeoutMs / 1000) + " s";
            }
            if (error.empty()) error = reply.errorName().toStdString();
            done(false, error);
        });
}

}  // namespace

Backend SystemBackend() {
    return detail::BackendAsking(&AskRealtimeKit);
}

namespace {
std::atomic<StreamPriority*> gStreaming{nullptr};
}  // namespace

void InstallForStreaming(hid::HidLibrary& library, Priorities priorities) {
    // Lives until the program ends: readers may end as late as the library's own destruction.
    // One for every library, so the GUI thread stays raised while any of them reads.
    static StreamPriority* streaming =
        new StreamPriority(SystemBackend(), CurrentTid(), priorities);
    gStreaming = streaming;
    library.SetThreadStarter([](hid::HidLibrary::ThreadRole role, std::function<void()> body) {
        if (role != hid::HidLibrary::ThreadRole::Reader) return std::thread(std::move(body));
        return std::thread([body = std::move(body)] {
            const std::shared_ptr<void> raised = streaming->ReaderStarted(CurrentTid());
            body();
        });
    });
}

std::shared_ptr<void> RaiseAsReader() {
    StreamPriority* streaming = gStreaming;
    return streaming ? streaming->ReaderStarted(CurrentTid()) : nullptr;
}

}  // namespace priority
