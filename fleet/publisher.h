// SPDX-License-Identifier: GPL-3.0-or-later
// One board's reports and marks to an MQTT broker (fleet/fleet_format.h's topics and payload),
// through libmosquitto, beside the files, which stay the record.
//
// Threads: Add is called from any one thread at a time (the logger's road, under its lock) and
// never waits for the network: it appends to a vector under a lock held for a push_back, which
// the publisher's thread swaps out once an interval. Everything else of libmosquitto's runs on
// that thread ("pel-publish"): the connection, reconnecting with backoff, the batches, their
// acknowledgements. Start, Stop and the counters are for the thread that owns the publisher.
//
// Delivery: QoS 1 in a persistent session (clean session off, a client id made from the host
// and the board), so a broker restarted with persistence still has what it acknowledged. The
// retained status is "online" once connected, "offline" on Stop and, as the connection's will,
// when the logger dies. While the broker cannot be reached the items wait, in order, up to
// `bound` of them; past it the oldest go and a "missing" mark (cause "publish") before the
// first kept says how many reports went. A failure (no broker, a refusal, a TLS error) is said
// once per outage through `say` and never ends the logger; what Stop cannot deliver within its
// wait is said and left to the files.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fleet/broker_url.h"
#include "fleet/fleet_format.h"

struct mosquitto;

namespace fleet {

struct PublisherOptions {
    BrokerUrl url;
    std::string host;    // this machine's name, as the topics have it
    std::string board;   // BoardId, or a replayed file's name
    std::string caFile;  // TLS: the CA's certificates; empty: the system's
    std::string certFile, keyFile;
    std::string user, password;  // empty: none
    std::string description;     // the retained description's text
    std::chrono::milliseconds interval{100};
    std::size_t bound = 600000;                     // 10 minutes at 1000 reports a second
    std::chrono::milliseconds reconnectFirst{250};  // then doubled up to reconnectMost
    std::chrono::milliseconds reconnectMost{8000};
    std::chrono::milliseconds stopWait{1000};  // Stop's wait for the last acknowledgements
};

class Publisher {
  public:
    using SayFn = std::function<void(const std::string& line)>;
    // A batch holds at most this many items (about 110 kB), so a backlog goes in pieces.
    static constexpr std::size_t kMaxBatch = 1000;
    // Batches handed to libmosquitto and not yet acknowledged; the rest wait in the buffer.
    static constexpr int kInFlight = 16;

    Publisher(PublisherOptions options, SayFn say);
    ~Publisher();  // Stop
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // Starts the thread; empty, or why not (libmosquitto refused a setting: a TLS file).
    std::string Start();
    void Add(const Item& item);
    // Publishes what waits and "offline", within stopWait, then disconnects; once.
    void Stop();

    std::uint64_t Acknowledged() const { return acknowledged_; }  // reports the broker took
    std::uint64_t Dropped() const { return dropped_; }            // reports past the bound
    const Topics& TopicNames() const { return topics_; }

  private:
    struct Sent {
        int mid = 0;
        std::uint64_t reports = 0;
    };
    void Run();
    bool Connect();
    void Intake();
    void Trim();
    void PublishPending();
    void PublishState(std::string_view status);
    void Lost(const std::string& why);
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);

    PublisherOptions options_;
    SayFn say_;
    Topics topics_;
    std::string host_, board_;  // the topics' levels
    mosquitto* client_ = nullptr;

    std::mutex mutex_;  // guards incoming_ and stopping_
    std::condition_variable wake_;
    std::vector<Item> incoming_;
    bool stopping_ = false;

    // The publisher's thread only:
    std::deque<Item> pending_;
    std::deque<Sent> sent_;
    bool socket_ = false;     // connected at TCP level (and TLS), CONNACK maybe not yet
    bool connected_ = false;  // the broker accepted us
    bool everConnected_ = false;
    bool outageSaid_ = false;
    std::chrono::milliseconds backoff_{0};
    std::chrono::steady_clock::time_point nextTry_{};
    std::string payload_;

    std::atomic<std::uint64_t> acknowledged_{0};
    std::atomic<std::uint64_t> dropped_{0};
    bool started_ = false;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace fleet
