// SPDX-License-Identifier: GPL-3.0-or-later
// A real Mosquitto for a test: its own config and persistence in a temporary folder, on a free
// loopback port, started and stopped (SIGTERM, which saves its sessions) or killed; a
// subscriber on libmosquitto in a persistent session that keeps every message it gets; a
// logger process replaying a recording.
#pragma once

#include <mosquitto.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace fleet_test {

// A port nobody listens on now (bound to 0 and let go).
int FreePort();

class Broker {
  public:
    // `listeners`: more mosquitto.conf lines after the plain anonymous one on `port`, each
    // listener with its own settings (per_listener_settings).
    Broker(std::string folder, int port, const std::string& listeners = {});
    ~Broker();  // Kill
    // Starts it and waits until it listens; false after 10 s.
    bool Start();
    void Stop();  // SIGTERM and wait: it saves its persistence
    void Kill();  // SIGKILL and wait
    int Port() const { return port_; }

  private:
    std::string folder_;
    int port_;
    pid_t pid_ = -1;
};

struct Message {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class Subscriber {
  public:
    // Subscribes to `filter` with QoS 1 in a persistent session as `id`, and reconnects by
    // itself (libmosquitto's loop thread) when the broker goes.
    Subscriber(int port, const std::string& id, const std::string& filter);
    ~Subscriber();
    bool Connected(std::chrono::milliseconds within);
    // Waits until `done` holds for the messages so far, within `within`.
    bool WaitFor(const std::function<bool(const std::vector<Message>&)>& done,
                 std::chrono::milliseconds within);
    std::vector<Message> Messages();

  private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    mosquitto* client_ = nullptr;
    std::string filter_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Message> messages_;
    bool connected_ = false;
};

// Starts `program` with `arguments`, standard error to `log`; the process id.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& log);
// Sends `signo` and waits; the exit status, or 128 + the signal.
int EndProcess(pid_t pid, int signo);

}  // namespace fleet_test
