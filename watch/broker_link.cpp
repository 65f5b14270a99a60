// SPDX-License-Identifier: GPL-3.0-or-later
#include "watch/broker_link.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "process/text.h"
#include "process/thread_name.h"

namespace watch {

namespace {
// Seconds without traffic after which the client pings the broker, so that a connection lost
// without a word still ends as an error in Loop.
constexpr int kKeepAliveSeconds = 30;
constexpr unsigned kFirstRetrySeconds = 1;
constexpr unsigned kLastRetrySeconds = 30;
// Both the longest wait inside mosquitto_loop and the slice of a pause, so it bounds how late Loop
// notices `stop`.
constexpr unsigned kStepMs = 100;

// mosquitto_lib_init is not thread-safe, so links started from several threads must share one
// call.
std::once_flag libraryReady;
}  // namespace

// Handed to the library as the callbacks' opaque pointer and used by the link's thread, so it must
// keep its address until that thread is joined.
struct BrokerLink::State {
    Setup setup;
    mosquitto* client = nullptr;
    // Starts at -1, which no message id equals.
    int subscription = -1;  // the message id of the SUBSCRIBE in flight
    // Set by Stop on the caller's thread, read by Loop on the link's own.
    std::atomic<bool> stop{false};
};

namespace {

// Runs on the link's thread after each connect. A clean session leaves no subscription at the
// broker, so subscribing here also restores the topics after a loss. Success is reported only by
// OnSubscribe, once the broker has answered.
void OnConnect(mosquitto* client, void* opaque, int rc, int, const mosquitto_property*) {
    auto& state = *static_cast<BrokerLink::State*>(opaque);
    if (rc != 0) {
        if (state.setup.connected) state.setup.connected(false, mosquitto_reason_string(rc));
        return;
    }
    std::vector<char*> topics;
    // The pointers borrow from setup.topics, which stays unchanged during the call.
    for (std::string& topic : state.setup.topics) topics.push_back(topic.data());
    const int sent = mosquitto_subscribe_multiple(
        client, &state.subscription, static_cast<int>(topics.size()), topics.data(), 1, 0, nullptr);
    if (sent != MOSQ_ERR_SUCCESS && state.setup.connected) {
        state.setup.connected(false, mosquitto_strerror(sent));
    }
}

void OnSubscribe(mosquitto*, void* opaque, int mid, int count, const int* granted,
                 const mosquitto_property*) {
    auto& state = *static_cast<BrokerLink::State*>(opaque);
    if (mid != state.subscription || !state.setup.connected) return;
    for (int i = 0; i < count; ++i) {
        // Codes from 0x80 up are refusals, lower ones the granted QoS. They come in the order of
        // the topics asked: for {1, 0x87}, topics[1] is named and success is not reported.
        if (granted[i] >= 0x80) {
            state.setup.connected(
                false, process::Filled(
                           process::Translate("watch", "the broker refused the subscription to %1"),
                           {state.setup.topics[static_cast<std::size_t>(i)]}));
            return;
        }
    }
    state.setup.connected(true, {});
}

void OnMessage(mosquitto*, void* opaque, const mosquitto_message* message,
               const mosquitto_property*) {
    auto& state = *static_cast<BrokerLink::State*>(opaque);
    if (!state.setup.message || message->topic == nullptr) return;
    const char* bytes = static_cast<const char*>(message->payload);
    // The library frees the message after this callback, so a receiver must copy what it keeps. An
    // empty payload may come as a null pointer.
    state.setup.message(
        message->topic,
        std::string_view(bytes ? bytes : "", static_cast<std::size_t>(message->payloadlen)));
}

// mosquitto_loop_forever sleeps through its pause between tries (up to 30 s) deaf to a
// disconnect; this loop looks at `stop` every kStepMs.
void Loop(BrokerLink::State& state) {
    unsigned pause = kFirstRetrySeconds;
    while (!state.stop.load()) {
        const int rc = mosquitto_loop(state.client, kStepMs, 1);
        if (rc == MOSQ_ERR_SUCCESS) {
            pause = kFirstRetrySeconds;
            continue;
        }
        if (state.stop.load()) break;
        // Slept in slices: a pause of 1 s is ten steps, each preceded by a look at `stop`.
        for (unsigned waited = 0; waited < pause * 1000 && !state.stop.load(); waited += kStepMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
        }
        // Failures in a row wait 1, 2, 4, 8, 16, then 30 s.
        pause = std::min(pause * 2, kLastRetrySeconds);
        // The result is not needed here: after a failed try the next mosquitto_loop returns an
        // error, which leads to the longer pause.
        if (!state.stop.load()) mosquitto_reconnect(state.client);
    }
}

}  // namespace

std::unique_ptr<BrokerLink> BrokerLink::Start(Setup setup, std::string& error) {
    std::call_once(libraryReady, [] { mosquitto_lib_init(); });
    auto link = std::unique_ptr<BrokerLink>(new BrokerLink);
    link->state_ = std::make_unique<State>();
    State& state = *link->state_;
    state.setup = std::move(setup);
    const BrokerAddress& address = state.setup.address;
    // A clean session: a window watches from now on, it does not collect what it missed.
    state.client = mosquitto_new(nullptr, true, &state);
    if (!state.client) {
        error = process::Translate("watch", "cannot make an MQTT client");
        return nullptr;
    }
    mosquitto_int_option(state.client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(state.client, &OnConnect);
    mosquitto_subscribe_v5_callback_set(state.client, &OnSubscribe);
    mosquitto_message_v5_callback_set(state.client, &OnMessage);
    if (!address.user.empty()) {
        mosquitto_username_pw_set(state.client, address.user.c_str(),
                                  address.password.empty() ? nullptr : address.password.c_str());
    }
    if (address.tls) {
        // Without a CA file the system's certificate directory is used, as the library needs one
        // of the two.
        const int rc = mosquitto_tls_set(
            state.client, address.caFile.empty() ? nullptr : address.caFile.c_str(),
            address.caFile.empty() ? "/etc/ssl/certs" : nullptr,
            address.certFile.empty() ? nullptr : address.certFile.c_str(),
            address.keyFile.empty() ? nullptr : address.keyFile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = std::string("TLS: ") + mosquitto_strerror(rc);
            mosquitto_destroy(state.client);
            // Null makes the destructor's Stop return at once instead of destroying the client
            // twice.
            state.client = nullptr;
            return nullptr;
        }
    }
    // Stop calls mosquitto_disconnect while another thread runs the loop, so the library must be
    // told of threads.
    mosquitto_threaded_set(state.client, true);
    mosquitto_property* properties = nullptr;
    mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMaxMessage);
    // A broker that refuses the connection now (not up yet) is tried again by the loop, as
    // after a loss; the properties are kept for each try.
    const int rc = mosquitto_connect_bind_v5(state.client, address.host.c_str(), address.port,
                                             kKeepAliveSeconds, nullptr, properties);
    mosquitto_property_free_all(&properties);
    // MOSQ_ERR_ERRNO is a failed system call, such as a refused connection, and is left to Loop.
    // Other errors, such as a host name that does not resolve, end the start.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO) {
        error = process::Filled(process::Translate("watch", "cannot connect to %1: %2"),
                                {address.host, mosquitto_strerror(rc)});
        mosquitto_destroy(state.client);
        state.client = nullptr;
        return nullptr;
    }
    try {
        link->thread_ = std::thread([&state] {
            process::NameThisThread("watch");
            Loop(state);
        });
    } catch (const std::system_error& e) {
        error = process::Filled(
            process::Translate("watch", "cannot start the subscriber's thread: %1"), {e.what()});
        mosquitto_destroy(state.client);
        state.client = nullptr;
        return nullptr;
    }
    return link;
}

// The order matters: `stop` comes before the disconnect, so that Loop does not reconnect, and the
// join before the destroy, as the thread uses the client. Not to be called from a callback, which
// would join its own thread. A second call does nothing.
void BrokerLink::Stop() {
    if (!state_ || !state_->client) return;
    state_->stop.store(true);
    mosquitto_disconnect(state_->client);
    if (thread_.joinable()) thread_.join();
    mosquitto_destroy(state_->client);
    state_->client = nullptr;
}

BrokerLink::~BrokerLink() {
    Stop();
}

}  // namespace watch
