// SPDX-License-Identifier: GPL-3.0-or-later
// A board another machine's logger publishes, as a device source of the HID library: the
// subscriber (BrokerLink, its thread "pel-watch") takes the board's batches, its retained
// status and description (the origin of its times) and plays them into a replayed board
// (replay/replay_board.h), so that the library reads it as it reads a replay: each report with its
// source's time (DeviceConnection::TimeOf), the reports marked missing or possibly lost before it
// (MissingBefore). "offline" (also the logger's last will) is an unplug, "online" again a re-plug,
// as are the logger's own marks of its board's unplug and re-plug.
//
// Memory stays bounded whatever the broker sends: the broker sends no message over
// BrokerLink::kMaxMessage, a batch is decoded into one list that is used again, and the reports
// wait only in the replayed board's socket; when it is full the subscriber waits (up to
// kRoomLimit a report) and the broker keeps the rest; a backlog (many batches at once) is paced
// to the library at ten times a board's rate. What the reader does not take in that
// time is lost and counted. A payload that does not decode is counted and skipped; a report sent
// twice (QoS 1 may) is taken once, by its sequence number.
//
// Threads: Start, Status, TakeDeviceSource and the destructor on the owner's thread (the GUI);
// the decoding on the subscriber's thread; the source's side is the library's, as the replay's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/board.h"
#include "hid/device_source.h"
#include "watch/broker_link.h"
#include "watch/watch_target.h"

namespace replay {
class ReplayBoard;
}

namespace watch {

// One entry of a batch, in the order the batch holds them (the payload's decoding).
struct BatchItem {
    enum class Kind { Report, Unplugged, Plugged, Missing, Jump };
    Kind kind = Kind::Report;
    acquisition::Levels levels{};  // Report
    std::uint64_t sequence = 0;    // Report: counts the logger's reports of this board
    std::int64_t micros = 0;       // the report's or the mark's own time
    std::uint64_t count = 0;       // Missing: how many reports
    std::int64_t to = 0;           // Jump: where the source's clock went (micros is whence)
};
// Decodes one payload into `items` (cleared first), times in microseconds since the source's
// origin (ns since the Unix epoch); false when it is not a batch.
using DecodeBatch = std::function<bool(std::string_view payload, std::int64_t originNanos,
                                       std::vector<BatchItem>& items)>;
// The origin a retained description names, or none.
using ReadOrigin = std::function<std::optional<std::int64_t>(std::string_view description)>;

class RemoteBoard {
  public:
    struct Setup {
        BrokerAddress address;
        BoardTopics board;
        DecodeBatch decode;
        ReadOrigin origin;
        // For the benchmark and the tests: called on the subscriber's thread after each batch
        // was handed to the library's reader, with the last report's time.
        std::function<void(std::int64_t micros)> afterBatch;
    };
    static std::unique_ptr<RemoteBoard> Start(Setup setup, std::string& error);
    // Without a broker, for the fuzz target: messages are handed in with Take.
    static std::unique_ptr<RemoteBoard> Unconnected(Setup setup);
    // One message as the subscriber hands it over: on its thread, or the caller's for a board
    // made Unconnected.
    void Take(std::string_view topic, std::string_view payload) { OnMessage(topic, payload); }
    ~RemoteBoard();  // the subscriber stops first

    // The source the HID library reads the board from, once.
    std::unique_ptr<hid::DeviceSource> TakeDeviceSource();

    struct Counts {
        bool connected = false;  // the subscription is in place
        std::string refused;     // why the broker refused us, while it does
        bool online = false;     // the board's status, as last published
        std::string started;     // the description's "# started:" (the logger's start), or empty
        std::uint64_t reports = 0;
        std::uint64_t badPayloads = 0;  // batches that did not decode, skipped
        std::uint64_t repeated = 0;     // reports taken once already
        std::uint64_t notTaken = 0;     // the reader was not reading
    };
    Counts Status() const;

  private:
    RemoteBoard() = default;
    void OnMessage(std::string_view topic, std::string_view payload);  // subscriber's thread
    void OnBatch(std::string_view payload);
    void Plug();
    void Unplug();
    bool SendWaiting(const BatchItem& item, std::uint64_t missing,
                     std::optional<hid::SourceJump> jump);
    static constexpr std::chrono::milliseconds kRoomLimit{200};
    static constexpr std::chrono::microseconds kRoomStep{200};
    // A backlog goes to the library no faster than ten times a board's pace after a burst of
    // kBurst: the library queues 1024 reports for the window (hid::HidLibrary::kQueueLimit),
    // and a window that reads a replay at x16 keeps up, but not with 2000 handed over at once.
    static constexpr double kBurst = 512;
    static constexpr double kPerMicro = 0.01;
    void Pace();

    std::shared_ptr<replay::ReplayBoard> board_;
    std::unique_ptr<hid::DeviceSource> source_;
    BoardTopics topics_;
    DecodeBatch decode_;
    ReadOrigin readOrigin_;
    std::function<void(std::int64_t)> afterBatch_;
    std::unique_ptr<BrokerLink> link_;

    mutable std::mutex mutex_;
    Counts counts_;

    // The subscriber's thread only.
    std::vector<BatchItem> items_;
    std::uint64_t missing_ = 0;  // to hand on with the next report
    std::optional<std::uint64_t> lastSequence_;
    std::int64_t lastMicros_ = 0;
    std::optional<std::int64_t> origin_;   // ns; the description's, else the first report's second
    std::optional<hid::SourceJump> jump_;  // to hand on with the next report
    double allowance_ = kBurst;            // reports that may go now (Pace)
    std::chrono::steady_clock::time_point paced_{};
    bool plugged_ = false;
};

}  // namespace watch
