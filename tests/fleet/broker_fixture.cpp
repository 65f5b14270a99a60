// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fleet/broker_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace fleet_test {

// The zeroed sin_port asks the kernel to pick a port, and getsockname reads back which one it was.
// The result is 0 if either call fails.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

namespace {

// Probes with a real TCP connect, closed again at once without any MQTT traffic.
bool Listens(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& log) {
    // The argument array is built before the fork, so the child allocates nothing between fork and
    // exec; another thread, such as a subscriber's loop, could hold the allocator's lock at the
    // fork. The pointers borrow from `program` and `arguments`, and execv needs the closing null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    // The child appends both output streams to the log, so a restart keeps the earlier output.
    // execv returns only on failure, and the child then leaves with 127, which EndProcess hands on
    // as the exit status.
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

int EndProcess(pid_t pid, int signo) {
    // A pid of 0 or -1 would make kill signal a whole group of processes. This also makes ending a
    // broker that is not running do nothing.
    if (pid <= 0) return -1;
    ::kill(pid, signo);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A process ended by SIGKILL (9) gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Broker::Broker(std::string folder, int port, const std::string& listeners)
    : folder_(std::move(folder)), port_(port) {
    std::ofstream config(folder_ + "/mosquitto.conf");
    // This stands ahead of the first listener, so that allow_anonymous below belongs to that
    // listener alone and the lines in `listeners` bring their own settings.
    if (!listeners.empty()) config << "per_listener_settings true\n";
    config << "listener " << port_ << " 127.0.0.1\n"
           << "allow_anonymous true\n"
           << "persistence true\n"
           << "persistence_location " << folder_ << "/\n"
           << "max_queued_messages 0\n"
           << "log_dest file " << folder_ << "/mosquitto.log\n"
           << listeners;
}

Broker::~Broker() {
    Kill();
}

bool Broker::Start() {
    pid_ = Spawn(PELIDRON_MOSQUITTO, {"-c", folder_ + "/mosquitto.conf"}, folder_ + "/broker.out");
    // 1000 tries 10 ms apart make the 10 s. On failure pid_ stays set, so the destructor still
    // ends the process.
    for (int i = 0; i < 1000; ++i) {
        if (Listens(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void Broker::Stop() {
    EndProcess(pid_, SIGTERM);
    // Forgetting the pid keeps a later Kill, such as the destructor's, from signalling a process
    // that has since been given the same number.
    pid_ = -1;
}

void Broker::Kill() {
    EndProcess(pid_, SIGKILL);
    pid_ = -1;
}

Subscriber::Subscriber(int port, const std::string& id, const std::string& filter)
    : filter_(filter) {
    mosquitto_lib_init();
    // The `false` turns clean session off, so the broker keeps the subscription and queued QoS 1
    // messages for this id while it is away. `this` comes back to the callbacks as `self`, and
    // they are set before the loop thread starts so that no event is missed.
    client_ = mosquitto_new(id.c_str(), false, this);
    mosquitto_connect_callback_set(client_, &Subscriber::OnConnect);
    mosquitto_message_callback_set(client_, &Subscriber::OnMessage);
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    mosquitto_connect(client_, "127.0.0.1", port, 10);
    mosquitto_loop_start(client_);
}

Subscriber::~Subscriber() {
    // The loop thread has to be stopped before the client is freed and the members go, since its
    // callbacks use both.
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, true);
    mosquitto_destroy(client_);
}

// Runs on the loop thread after each connect, so a reconnect subscribes again. connected_ is not
// reset when the connection drops: it says that a connect has succeeded at some time.
void Subscriber::OnConnect(mosquitto* client, void* self, int rc) {
    auto* s = static_cast<Subscriber*>(self);
    if (rc != 0) return;
    mosquitto_subscribe(client, nullptr, s->filter_.c_str(), 1);
    std::lock_guard lock(s->mutex_);
    s->connected_ = true;
    s->changed_.notify_all();
}

void Subscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* s = static_cast<Subscriber*>(self);
    std::lock_guard lock(s->mutex_);
    // The message belongs to libmosquitto and is gone after the callback, so its parts are copied;
    // the payload has no closing zero, hence the explicit length.
    s->messages_.push_back({message->topic,
                            std::string(static_cast<const char*>(message->payload),
                                        static_cast<std::size_t>(message->payloadlen)),
                            message->retain});
    s->changed_.notify_all();
}

bool Subscriber::Connected(std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    // The subscription's SUBACK is not waited for; a moment covers it on the loopback.
    const bool connected = changed_.wait_for(lock, within, [this] { return connected_; });
    // Unlocked before the sleep, or OnMessage would be held up for those 200 ms.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return connected;
}

bool Subscriber::WaitFor(const std::function<bool(const std::vector<Message>&)>& done,
                         std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    // `done` runs under the lock, so it must not call Messages(), which would deadlock. It is
    // tested before the first wait too, so messages that are already in count.
    return changed_.wait_for(lock, within, [&] { return done(messages_); });
}

std::vector<Message> Subscriber::Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
}

}  // namespace fleet_test
