// SPDX-License-Identifier: GPL-3.0-or-later
#include "fleet/publisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "process/text.h"
#include "process/thread_name.h"

namespace fleet {

namespace {

// Sends items to an MQTT broker from a thread of its own, holding them back while the broker is
// away. Add puts an item into incoming_ under the mutex; Run's thread moves it to pending_, sends
// batches, and keeps each in sent_ until OnPublish sees the acknowledgement. The libmosquitto
// callbacks run inside that thread's own calls, so pending_, sent_ and the connection's state need
// no lock there. Start comes first and Stop last: it lets the thread drain for a limited time,
// then joins it and frees the client.
constexpr int kKeepAliveSeconds = 10;  // a broker that stops answering is left after ~15 s

bool IsReport(const Item& item) {
    return item.kind == Item::Kind::Report;
}

}  // namespace

// topics_, host_ and board_ are made from options_, so options_ must be declared before them:
// members are initialised in the order of declaration. host_ and board_ are cleaned here because
// AppendLine expects topic levels.
Publisher::Publisher(PublisherOptions options, SayFn say)
    : options_(std::move(options)),
      say_(std::move(say)),
      topics_(TopicsFor(options_.url.prefix, options_.host, options_.board)),
      host_(TopicLevel(options_.host)),
      board_(TopicLevel(options_.board)) {}

Publisher::~Publisher() {
    Stop();
}

std::string Publisher::Start() {
    static std::once_flag init;
    // The library is to be initialised once for the process, however many publishers start.
    std::call_once(init, [] { mosquitto_lib_init(); });
    const std::string id = "pelidron-" + host_ + "-" + board_;
    // With clean_session false the broker keeps the session under this id across reconnects, so
    // the id must stay the same for a host and board. Two clients with one id would push each
    // other off the broker.
    client_ = mosquitto_new(id.c_str(), /*clean_session=*/false, this);
    if (!client_) return process::Translate("fleet", "libmosquitto could not make a client");
    mosquitto_connect_callback_set(client_, &Publisher::OnConnect);
    mosquitto_disconnect_callback_set(client_, &Publisher::OnDisconnect);
    mosquitto_publish_callback_set(client_, &Publisher::OnPublish);
    // Two places above the batches' own limit, for the status and the description that
    // PublishState sends.
    mosquitto_max_inflight_messages_set(client_, kInFlight + 2);
    // libmosquitto wants the will before it connects. QoS 1 and retained, on the status topic: if
    // the connection dies, the broker itself says "offline".
    int rc = mosquitto_will_set(client_, topics_.status.c_str(), static_cast<int>(kOffline.size()),
                                kOffline.data(), 1, true);
    if (rc != MOSQ_ERR_SUCCESS)
        return process::Filled(process::Translate("fleet", "the will: %1"),
                               {mosquitto_strerror(rc)});
    if (!options_.user.empty()) {
        // A null password means a user name alone, which differs from sending an empty password.
        rc = mosquitto_username_pw_set(
            client_, options_.user.c_str(),
            options_.password.empty() ? nullptr : options_.password.c_str());
        if (rc != MOSQ_ERR_SUCCESS)
            return process::Filled(process::Translate("fleet", "the user name: %1"),
                                   {mosquitto_strerror(rc)});
    }
    if (options_.url.tls) {
        // Takes a reference, as the pointer returned goes into the string itself; a copy would be
        // gone before mosquitto_tls_set reads it.
        auto file = [](const std::string& name) { return name.empty() ? nullptr : name.c_str(); };
        if (options_.caFile.empty()) mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        // Without a CA file the system's certificate directory is named, since the call wants a
        // file or a directory.
        rc = mosquitto_tls_set(client_, file(options_.caFile),
                               options_.caFile.empty() ? "/etc/ssl/certs" : nullptr,
                               file(options_.certFile), file(options_.keyFile), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) return std::string("TLS: ") + mosquitto_strerror(rc);
    }
    try {
        thread_ = std::thread([this] {
            process::NameThisThread("publish");
            Run();
        });
    } catch (const std::system_error& error) {
        return process::Filled(process::Translate("fleet", "no thread for it: %1"), {error.what()});
    }
    // Set only once the thread exists, so that Stop after a failed Start skips the join and just
    // frees the client.
    started_ = true;
    return {};
}

void Publisher::Add(const Item& item) {
    std::lock_guard lock(mutex_);
    incoming_.push_back(item);
}

void Publisher::Stop() {
    // A second call does nothing, so the destructor may follow an explicit Stop.
    if (stopped_) return;
    stopped_ = true;
    if (started_) {
        {
            // The lock ends before the join: Run takes the same mutex to see stopping_, and
            // joining with it held would wait forever.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // Freed after the join, as the thread uses the client up to its last step.
    if (client_) mosquitto_destroy(client_);
    client_ = nullptr;
}

void Publisher::OnConnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<Publisher*>(self);
    if (rc != 0) {
        p->Lost(
            process::Filled(process::Translate("fleet", "the broker refused the connection: %1"),
                            {mosquitto_connack_string(rc)}));
        // Lost has set the wait already. A disconnect we ask for reaches OnDisconnect with 0, so
        // the same failure is not counted twice.
        mosquitto_disconnect(p->client_);
        return;
    }
    p->connected_ = true;
    // The next outage starts again from reconnectFirst.
    p->backoff_ = std::chrono::milliseconds(0);
    if (p->outageSaid_) p->say_(process::Translate("fleet", "publishing to the broker again"));
    p->outageSaid_ = false;
    p->everConnected_ = true;
    // Said on every connect, because the will may have left "offline" retained on the topic.
    p->PublishState(kOnline);
}

void Publisher::OnDisconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<Publisher*>(self);
    p->connected_ = false;
    // connected_ means the broker has accepted us, socket_ that a connection is open. Clearing
    // both lets Run try again once nextTry_ has come.
    p->socket_ = false;
    if (rc != 0) p->Lost(process::Translate("fleet", "the connection to the broker was lost"));
}

void Publisher::OnPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<Publisher*>(self);
    const auto sent = std::find_if(p->sent_.begin(), p->sent_.end(),
                                   [mid](const Sent& s) { return s.mid == mid; });
    if (sent == p->sent_.end()) return;  // the status or the description
    // For QoS 1 this callback means the broker has acknowledged the batch, so its reports no
    // longer count as left over when Run ends.
    p->acknowledged_ += sent->reports;
    p->sent_.erase(sent);
}

void Publisher::Lost(const std::string& why) {
    connected_ = false;
    // One message per outage, however many tries fail; OnConnect resets it.
    if (!outageSaid_) {
        say_(process::Filled(
            process::Translate(
                "fleet",
                "cannot publish to %1:%2: %3; the reports wait (at most %4) and trying again"),
            {options_.url.host, std::to_string(options_.url.port), why,
             std::to_string(options_.bound)}));
    }
    outageSaid_ = true;
    // Doubles from zero: the clamp lifts the first wait to reconnectFirst, then come twice and
    // four times that, up to reconnectMost.
    backoff_ = std::clamp(backoff_ * 2, options_.reconnectFirst, options_.reconnectMost);
    nextTry_ = std::chrono::steady_clock::now() + backoff_;
}

bool Publisher::Connect() {
    const int rc = everConnected_ || socket_
                       ? mosquitto_reconnect(client_)
                       : mosquitto_connect(client_, options_.url.host.c_str(), options_.url.port,
                                           kKeepAliveSeconds);
    if (rc == MOSQ_ERR_SUCCESS) {
        socket_ = true;
        return true;
    }
    // For MOSQ_ERR_ERRNO the real reason is in errno, which is read before another call can change
    // it.
    Lost(rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc));
    return false;
}

void Publisher::PublishState(std::string_view status) {
    // QoS 1 and retained, so a subscriber who comes later still gets the last state. The
    // description goes along with "online" alone.
    mosquitto_publish(client_, nullptr, topics_.status.c_str(), static_cast<int>(status.size()),
                      status.data(), 1, true);
    if (status == kOnline) {
        mosquitto_publish(client_, nullptr, topics_.description.c_str(),
                          static_cast<int>(options_.description.size()),
                          options_.description.data(), 1, true);
    }
}

void Publisher::Intake() {
    std::vector<Item> taken;
    {
        std::lock_guard lock(mutex_);
        // A swap keeps the lock short, so Add hardly waits while the items are moved to pending_.
        taken.swap(incoming_);
    }
    pending_.insert(pending_.end(), taken.begin(), taken.end());
    Trim();
}

void Publisher::Trim() {
    if (pending_.size() <= options_.bound) return;
    std::uint64_t missing = 0;
    Item last;
    // Counts what a dropped item stood for: one for a report, its count for a Missing mark of any
    // cause, nothing for the other marks. Losses already reported are thus carried into the new
    // mark.
    auto drop = [&] {
        last = pending_.front();
        if (IsReport(last)) ++missing;
        if (last.kind == Item::Kind::Missing) missing += last.count;
        pending_.pop_front();
    };
    // The mark of an earlier trim is merged into this one's.
    if (pending_.front().kind == Item::Kind::Missing &&
        pending_.front().cause == Item::Cause::Publish)
        drop();
    while (!pending_.empty() && pending_.size() + 1 > options_.bound) drop();
    // The number the report after the last one dropped has (fleet_format.h's seq).
    const std::uint64_t next = !pending_.empty()                  ? pending_.front().sequence
                               : IsReport(last)                   ? last.sequence + 1
                               : last.kind == Item::Kind::Missing ? last.sequence + last.count
                                                                  : last.sequence;
    // With a bound of 4 and reports 10 to 14, two are dropped to leave room for the mark. It gets
    // count 2 and sequence 12 - 2 = 10, and the next report is 10 + 2 = 12, as the format
    // promises.
    Item mark;
    mark.kind = Item::Kind::Missing;
    mark.cause = Item::Cause::Publish;
    mark.count = missing;
    // The time of the first item kept, so the mark does not stand later than what follows it.
    mark.nanos = pending_.empty() ? last.nanos : pending_.front().nanos;
    mark.sequence = next - missing;
    dropped_ += missing;
    pending_.push_front(mark);
}

void Publisher::PublishPending() {
    // At most kInFlight batches wait for acknowledgement; the rest stay in pending_, where Trim
    // can still bound them.
    while (connected_ && !pending_.empty() && static_cast<int>(sent_.size()) < kInFlight) {
        const std::size_t count = std::min(pending_.size(), kMaxBatch);
        payload_.clear();
        std::uint64_t reports = 0;
        for (std::size_t i = 0; i < count; ++i) {
            AppendLine(payload_, host_, board_, pending_[i]);
            reports += IsReport(pending_[i]);
        }
        int mid = 0;
        const int rc =
            mosquitto_publish(client_, &mid, topics_.reports.c_str(),
                              static_cast<int>(payload_.size()), payload_.data(), 1, false);
        // On failure nothing has been erased, so the items stay in pending_ for a later try.
        if (rc != MOSQ_ERR_SUCCESS) {
            Lost(mosquitto_strerror(rc));
            return;
        }
        // Handed over: libmosquitto keeps it until acknowledged and sends it again in the
        // session after a reconnect, so it leaves the buffer now.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
        // Recorded after the publish, yet in time: the acknowledgement is handled in
        // mosquitto_loop, which this thread calls later.
        sent_.push_back({mid, reports});
    }
}

void Publisher::Run() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextBatch = Clock::now() + options_.interval;
    bool stopping = false;
    Clock::time_point stopBy{};
    while (true) {
        const Clock::time_point now = Clock::now();
        if (!stopping) {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                stopping = true;
                stopBy = now + options_.stopWait;
                // Makes the batch due at once, so that items added before Stop are taken in during
                // this pass.
                nextBatch = now;
            }
        }
        if (!stopping && !socket_ && now >= nextTry_) Connect();
        if (now >= nextBatch) {
            Intake();
            nextBatch = now + options_.interval;
        }
        // A broker out of reach now takes nothing within Stop's wait: the files have it all.
        if (stopping && (now >= stopBy || !connected_ || (pending_.empty() && sent_.empty())))
            break;
        PublishPending();
        // Without a connection the wait ends at the next try as well, if that comes before the
        // batch.
        const Clock::time_point until = std::min(nextBatch, socket_ ? nextBatch : nextTry_);
        // Rounded up: cut down, the last part of a millisecond would become waits of 0 and a busy
        // loop.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        // A moment already past gives 0. The cap of one second also bounds how long Stop goes
        // unseen, since wake_ does not interrupt mosquitto_loop.
        const int timeout = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 1000));
        if (socket_) {
            const int rc = mosquitto_loop(client_, timeout, 1);
            // OnDisconnect may have run inside the loop and called Lost already; then socket_ is
            // false and the wait must not be doubled again.
            if (rc != MOSQ_ERR_SUCCESS && socket_) {
                socket_ = false;
                Lost(rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno))
                                          : mosquitto_strerror(rc));
            }
        } else {
            std::unique_lock lock(mutex_);
            // The predicate is tested under the lock before waiting, so a Stop that came just
            // earlier is not slept through.
            wake_.wait_for(lock, std::chrono::milliseconds(timeout),
                           [&] { return stopping_ && !stopping; });
        }
    }
    std::uint64_t left = 0;
    for (const Item& item : pending_) left += IsReport(item);
    // Batches handed over but not acknowledged count as unpublished too, as nothing confirms that
    // they arrived.
    for (const Sent& sent : sent_) left += sent.reports;
    if (socket_) {
        if (connected_) {
            // After a proper goodbye the broker discards the will, so "offline" has to be
            // published by hand. The loop below gives it at most ten rounds of 20 ms.
            PublishState(kOffline);
            // The offline status out before the goodbye.
            for (int i = 0; i < 10 && mosquitto_want_write(client_); ++i)
                mosquitto_loop(client_, 20, 1);
        }
        mosquitto_disconnect(client_);
        mosquitto_loop(client_, 20, 1);
    }
    if (left != 0) {
        say_(process::Filled(
            process::Translate(
                "fleet",
                "%1 reports were not published: the broker did not take them in time (the "
                "files have them)"),
            {std::to_string(left)}));
    }
}

}  // namespace fleet
