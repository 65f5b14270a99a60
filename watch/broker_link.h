// SPDX-License-Identifier: GPL-3.0-or-later
// One subscriber's connection to an MQTT broker through libmosquitto, on a thread of its own
// ("pel-watch"): it connects, subscribes to its topics at QoS 1 (again after each reconnect,
// with a growing pause of 1 s to 30 s between tries) and hands every message to `message` on
// that thread. The broker is asked (MQTT 5's maximum packet size) to send nothing larger than
// kMaxMessage, so that memory stays bounded whatever is published.
//
// Threads: Start, Stop and the destructor on the owner's thread; `message` and `connected` on
// the link's thread. A broker that cannot be reached is retried until Stop; Start fails only
// when the connection cannot even be set up (bad TLS files, no thread), with `error` saying why.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace watch {

// Where the broker is and how to reach it (WatchTarget gives it from a URL).
struct BrokerAddress {
    std::string host = "localhost";
    int port = 1883;
    bool tls = false;  // mqtts://
    std::string caFile;
    std::string certFile;  // the client's certificate and key, both or neither
    std::string keyFile;
    std::string user;  // from the credentials file, never the command line
    std::string password;
};

class BrokerLink {
  public:
    static constexpr std::uint32_t kMaxMessage = 4u << 20;

    struct Setup {
        BrokerAddress address;
        std::vector<std::string> topics;
        std::function<void(std::string_view topic, std::string_view payload)> message;
        // Each time the subscription is in place (after the first connection and each
        // reconnect), or false when the broker refused the connection; `why` in a few words.
        std::function<void(bool ok, const std::string& why)> connected;
    };
    static std::unique_ptr<BrokerLink> Start(Setup setup, std::string& error);
    ~BrokerLink();  // Stop

    void Stop();

    struct State;  // what libmosquitto's callbacks reach

  private:
    BrokerLink() = default;

    std::unique_ptr<State> state_;
    std::thread thread_;
};

}  // namespace watch
