// SPDX-License-Identifier: GPL-3.0-or-later
// The fleet test's network parts (tests/fleet/fleet-test.sh runs them):
//   fleet_net port ADDRESS
//       a TCP port free on ADDRESS now, on standard output;
//   fleet_net listen HOST PORT TOPIC CLIENT_ID CAPTURE READY
//       the test's subscriber: a persistent session (clean session off, QoS 1) that subscribes
//       to TOPIC at every connection and appends every message to CAPTURE as it comes, with the
//       moment it came, for fleet_verify to check; READY is made once the broker has granted
//       the first subscription. Reconnects by itself every second while the broker is away.
//       Every half second CAPTURE.progress says, for each topic of reports, the highest report
//       number come so far (`TOPIC SEQ` lines), so that the test sees when all is in.
//   fleet_net hang PORT ADDRESS...
//       a broker that accepts connections and never answers: it reads nothing, so a client's
//       CONNECT waits for a CONNACK that never comes and its socket fills. Says on standard
//       output how many connections it took when SIGTERM ends it.
// SIGTERM or SIGINT ends listen and hang.
#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/fleet_format.h"

namespace {

std::optional<int> Port(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 65535) {
        return std::nullopt;
    }
    return value;
}

std::optional<sockaddr_in> Address(const char* text, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, text, &address.sin_addr) != 1) return std::nullopt;
    return address;
}

int Listening(const sockaddr_in& address) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 128) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::int64_t RealtimeNanos() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Blocks SIGTERM and SIGINT (before any thread starts, so that all inherit it) and returns
// the set to wait on.
sigset_t QuitSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

int FreePort(const char* host) {
    const std::optional<sockaddr_in> address = Address(host, 0);
    if (!address) return 2;
    const int fd = Listening(*address);
    if (fd < 0) {
        std::fprintf(stderr, "fleet_net: no port on %s: %s\n", host, std::strerror(errno));
        return 1;
    }
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    std::printf("%d\n", ntohs(bound.sin_port));
    close(fd);
    return 0;
}

int Hang(int port, const std::vector<const char*>& hosts) {
    const sigset_t quit = QuitSignals();
    std::vector<pollfd> fds;
    for (const char* host : hosts) {
        const std::optional<sockaddr_in> address = Address(host, port);
        const int fd = address ? Listening(*address) : -1;
        if (fd < 0) {
            std::fprintf(stderr, "fleet_net: cannot listen on %s:%d: %s\n", host, port,
                         std::strerror(errno));
            return 1;
        }
        fds.push_back({fd, POLLIN, 0});
    }
    std::vector<int> taken;  // held open, never read
    timespec step{0, 50 * 1000 * 1000};
    for (;;) {
        siginfo_t info{};
        if (sigtimedwait(&quit, &info, &step) > 0) break;
        if (poll(fds.data(), fds.size(), 0) <= 0) continue;
        for (pollfd& listening : fds) {
            if ((listening.revents & POLLIN) == 0) continue;
            const int fd = accept4(listening.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) taken.push_back(fd);
        }
    }
    std::printf("%zu\n", taken.size());
    return 0;
}

struct Capture {
    std::FILE* out = nullptr;
    std::string topic;
    std::string ready;
    std::atomic<bool> granted{false};
    std::mutex mutex;
    std::map<std::string, std::uint64_t> highest;  // reports' topic -> highest seq
};

void OnConnect(mosquitto* client, void* data, int result) {
    auto* capture = static_cast<Capture*>(data);
    if (result != 0) return;
    mosquitto_subscribe(client, nullptr, capture->topic.c_str(), 1);
}

void OnSubscribe(mosquitto*, void* data, int, int, const int*) {
    auto* capture = static_cast<Capture*>(data);
    if (!capture->granted.exchange(true)) std::ofstream(capture->ready) << "granted\n";
}

// `M <ns> <retained> <topic> <bytes>\n<payload>\n` per message.
void OnMessage(mosquitto*, void* data, const mosquitto_message* message) {
    auto* capture = static_cast<Capture*>(data);
    std::fprintf(capture->out, "M %lld %d %s %d\n", static_cast<long long>(RealtimeNanos()),
                 message->retain ? 1 : 0, message->topic, message->payloadlen);
    std::fwrite(message->payload, 1, static_cast<std::size_t>(message->payloadlen), capture->out);
    std::fputc('\n', capture->out);
    std::fflush(capture->out);
    const std::string_view topic = message->topic;
    if (!topic.ends_with("/reports")) return;
    fleet::Batch batch;
    fleet::Decode(
        {static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen)},
        batch);
    std::lock_guard lock(capture->mutex);
    std::uint64_t& highest = capture->highest[std::string(topic)];
    for (const fleet::Item& item : batch.items) {
        if (item.kind == fleet::Item::Kind::Report && item.sequence > highest) {
            highest = item.sequence;
        }
    }
}

void WriteProgress(Capture& capture, const std::string& path) {
    std::string text;
    {
        std::lock_guard lock(capture.mutex);
        for (const auto& [topic, highest] : capture.highest) {
            text += topic + " " + std::to_string(highest) + "\n";
        }
    }
    const std::string partial = path + ".new";
    std::ofstream(partial) << text;
    std::rename(partial.c_str(), path.c_str());
}

int Listen(const char* host, int port, const char* topic, const char* id, const char* path,
           const char* ready) {
    const sigset_t quit = QuitSignals();
    Capture capture;
    capture.topic = topic;
    capture.ready = ready;
    capture.out = std::fopen(path, "ab");
    if (capture.out == nullptr) {
        std::fprintf(stderr, "fleet_net: cannot write %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    mosquitto_lib_init();
    mosquitto* client = mosquitto_new(id, false, &capture);
    if (client == nullptr) return 1;
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client, OnConnect);
    mosquitto_subscribe_callback_set(client, OnSubscribe);
    mosquitto_message_callback_set(client, OnMessage);
    mosquitto_reconnect_delay_set(client, 1, 1, false);
    // The first connection may come before the broker listens: retried as the later ones are.
    mosquitto_connect_async(client, host, port, 5);
    mosquitto_loop_start(client);
    const timespec halfSecond{0, 500 * 1000 * 1000};
    siginfo_t info{};
    while (sigtimedwait(&quit, &info, &halfSecond) < 0) {
        WriteProgress(capture, std::string(path) + ".progress");
    }
    WriteProgress(capture, std::string(path) + ".progress");
    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, false);
    mosquitto_destroy(client);
    mosquitto_lib_cleanup();
    std::fclose(capture.out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "port" && argc == 3) return FreePort(argv[2]);
    if (mode == "hang" && argc >= 4 && Port(argv[2])) {
        return Hang(*Port(argv[2]), std::vector<const char*>(argv + 3, argv + argc));
    }
    if (mode == "listen" && argc == 8 && Port(argv[3])) {
        return Listen(argv[2], *Port(argv[3]), argv[4], argv[5], argv[6], argv[7]);
    }
    std::fputs(
        "usage: fleet_net port ADDRESS | listen HOST PORT TOPIC CLIENT_ID CAPTURE READY | "
        "hang PORT ADDRESS...\n",
        stderr);
    return 2;
}
