// SPDX-License-Identifier: GPL-3.0-or-later
// A Mosquitto broker of the test's own on a free loopback port, its persistence in a temporary
// folder, and a publisher (libmosquitto, QoS 1) to it. The broker is killed with its test.
#pragma once

#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace watch::testing {

// Binding with sin_port left at zero makes the kernel pick an unused port, which getsockname reads
// back. The socket is closed again before the return, so the number is only known to be unused at
// that moment and nothing listens on it.
inline int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        throw std::runtime_error("no free loopback port");
    }
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// One plain TCP connect, closed at once without a word of MQTT: true as soon as something listens
// on the port.
inline bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// The port and the folder outlast Kill, so Start after it brings a broker back at the same address
// with the same persistence folder. Start overwrites pid_, so a running broker has to be killed
// before the next Start.
class Broker {
  public:
    explicit Broker(const std::string& name) {
        folder_ = std::filesystem::temp_directory_path() /
                  (name + "-" + std::to_string(getpid()) + "-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(folder_);
        Start();
    }
    ~Broker() {
        Kill();
        // Kill has reaped the broker by now, so it no longer writes here. The error_code overload
        // keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    int Port() const { return port_; }

    void Start() {
        // Zero only on the first start; a restart keeps the number that clients got from Port().
        port_ = port_ ? port_ : FreeLoopbackPort();
        const std::filesystem::path config = folder_ / "mosquitto.conf";
        // The stream is a temporary, so the file is flushed and closed before the fork.
        std::ofstream(config) << "listener " << port_ << " 127.0.0.1\n"
                              << "allow_anonymous true\n"
                              << "persistence true\n"
                              << "persistence_location " << folder_.string() << "/\n"
                              << "log_dest none\n";
        pid_ = fork();
        if (pid_ == 0) {
            // Goes with the test, also one that crashed or was killed.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            execlp("mosquitto", "mosquitto", "-c", config.c_str(), static_cast<char*>(nullptr));
            // Reached only if the exec failed. _exit skips the exit handlers and stdio buffers
            // copied from the test process.
            _exit(127);
        }
        // The child reports nothing back, so readiness is probed every 10 ms. A missing mosquitto
        // program also ends here, as the timeout.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Accepts(port_)) {
            if (std::chrono::steady_clock::now() > end) throw std::runtime_error("no mosquitto");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void Kill() {
        // kill() with 0 or -1 would signal a whole group of processes, not one broker. The check
        // also makes a second Kill do nothing.
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    std::filesystem::path folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// Publishes at QoS 1 and waits for the broker's acknowledgement of each message.
class Publisher {
  public:
    explicit Publisher(int port) {
        mosquitto_lib_init();
        client_ = mosquitto_new(nullptr, true, this);
        // For QoS 1 the library calls this once the broker has acknowledged the message. It runs
        // on the thread mosquitto_loop_start began, hence the mutex.
        mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int mid) {
            auto& publisher = *static_cast<Publisher*>(self);
            {
                std::lock_guard lock(publisher.mutex_);
                publisher.acknowledged_.insert(mid);
            }
            publisher.changed_.notify_all();
        });
        if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
            throw std::runtime_error("the publisher cannot connect");
        }
        mosquitto_loop_start(client_);
    }
    ~Publisher() {
        // The disconnect lets the network thread end, so the unforced stop can join it. Only then
        // may the client and the members its callback uses go.
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }
    void Publish(const std::string& topic, const std::string& payload, bool retain = false) {
        int mid = 0;
        if (mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), 1, retain) != MOSQ_ERR_SUCCESS) {
            throw std::runtime_error("cannot publish to " + topic);
        }
        std::unique_lock lock(mutex_);
        // The acknowledgement may come before the wait begins; the set remembers it, and the
        // predicate is checked before sleeping.
        if (!changed_.wait_for(lock, std::chrono::seconds(5),
                               [&] { return acknowledged_.contains(mid); })) {
            throw std::runtime_error("no acknowledgement for " + topic);
        }
    }

  private:
    mosquitto* client_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<int> acknowledged_;
};

}  // namespace watch::testing
