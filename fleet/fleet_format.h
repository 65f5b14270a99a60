// SPDX-License-Identifier: GPL-3.0-or-later
// What a board's reports look like on an MQTT broker, both ways: the topics, and the payload of
// one batch in InfluxDB line protocol, which Telegraf's MQTT consumer (data_format = "influx")
// reads as it is. Pure functions of plain strings, no Qt, no library, no state: any thread may
// call them; a failure leaves nothing half-made but `out`'s lines before it (Encode appends
// whole lines; Decode clears `out` and leaves in it what it read before the fault).
//
// Topics, under the URL's prefix (fleet/broker_url.h), per host and board:
//   <prefix>/<host>/<board>/reports      the batches, QoS 1, not retained
//   <prefix>/<host>/<board>/status       "online" or "offline", retained; "offline" is the will
//   <prefix>/<host>/<board>/description  retained: what a recording's head says, and the origin
// <board> is the board's USB serial string when it has one, else its port path, else (a replay)
// the replayed file's name, each made a single topic level by TopicLevel.
//
// The payload: one line per report, one line per mark, in the order they happened, '\n' after
// each. A batch of a report, an unplug, a re-plug and the next report:
//
// clang-format off
//   pelidron,host=bench1,board=A1B2C3 seq=41i,a=0i,b=127i,c=255i,d=3i,e=200i,f=1i,g=128i,h=254i 1767225600012345000
//   pelidron_mark,host=bench1,board=A1B2C3,kind=unplugged seq=42i 1767225600013000000
//   pelidron_mark,host=bench1,board=A1B2C3,kind=plugged seq=42i 1767225601500000000
//   pelidron_mark,host=bench1,board=A1B2C3,kind=missing seq=42i,count=5i,cause="queue" 1767225601501000000
//   pelidron,host=bench1,board=A1B2C3 seq=47i,a=0i,b=127i,c=255i,d=3i,e=200i,f=1i,g=128i,h=254i 1767225601502000000
// clang-format on
//
// Measurement `pelidron`: a report. Fields a..h its eight levels (0 to 255), seq its number
// (from 0 for each run of the logger, one more for every report, also for those a "missing"
// mark counts). A mark's seq is the number the next report would have; after a "missing" mark
// of count N the next report is seq + N, so a subscriber can check every number: a gap is
// always a mark's.
// Measurement `pelidron_mark`, tag kind: what happened before that report:
//   unplugged, plugged        the board went, came again
//   missing                   count reports lost here; cause "queue" (the HID library's queue was
//                             full), "unread" (read from the board, not by the program, when
//                             reading ended) or "publish" (the publisher's buffer was full while
//                             the broker could not be reached: the oldest were dropped)
//   possible_loss             no report for silence_us microseconds, the stream's interval being
//                             interval_us (recording/gap_watch.h)
//   jump                      a replay jumped from here to the time to_ns (nanoseconds)
//   trigger                   a level trigger counted a crossing: channel 0 (A) to 7 (H), rising
//                             1 or 0, milli_level the level in thousandths of a count
// The timestamp, in nanoseconds since the Unix epoch, is the source's time: for a board the
// moment of arrival (the logger's start in the realtime clock plus the steady clock since), for
// a replay the replayed file's time. The description names that origin (origin_ns), so a row of
// a recording's time_s comes back exactly: time_s = (timestamp - origin_ns) / 1e9.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/board.h"
#include "recording/entry.h"

namespace fleet {

inline constexpr std::string_view kReportMeasurement = "pelidron";
inline constexpr std::string_view kMarkMeasurement = "pelidron_mark";
inline constexpr std::string_view kOnline = "online";
inline constexpr std::string_view kOffline = "offline";

// A single topic level from any name: what MQTT gives a meaning to ('/', '+', '#'), spaces,
// control bytes, and anything but letters, digits and ".-_:" become '_'; empty becomes "_".
// So "/dev/hidraw3" -> "_dev_hidraw3". At most kLevelLimit bytes.
inline constexpr std::size_t kLevelLimit = 128;
std::string TopicLevel(std::string_view name);

// The board's identity that survives a re-plug: its serial string, else its port path.
std::string BoardId(std::string_view serial, std::string_view portPath);

struct Topics {
    std::string reports;
    std::string status;
    std::string description;
};
// `prefix` as the URL gave it (no leading or trailing '/'); host and board through TopicLevel.
Topics TopicsFor(std::string_view prefix, std::string_view host, std::string_view board);

struct Item {
    enum class Kind : std::uint8_t {
        Report,
        Missing,
        Unplugged,
        Plugged,
        PossibleLoss,
        Jump,
        Trigger
    };
    enum class Cause : std::uint8_t { None, Queue, Unread, Publish };
    Kind kind = Kind::Report;
    std::int64_t nanos = 0;      // the source's time, since the Unix epoch
    std::uint64_t sequence = 0;  // a report's number; a mark: the next report's (see seq)
    acquisition::Levels levels{};
    // Missing: how many. PossibleLoss: the silence (us). Trigger: the channel.
    std::uint64_t count = 0;
    // PossibleLoss: the stream's interval (us). Trigger: 1 rising, 0 falling.
    std::uint64_t interval = 0;
    // Jump: where the replay went on from (ns since the epoch). Trigger: the level (milli).
    std::int64_t to = 0;
    Cause cause = Cause::None;  // Missing
    bool operator==(const Item&) const = default;
};

// A recording's entry at `originNanos` + its micros, and back (ToEntry is exact for every item
// FromEntry made with the same origin). A "publish" missing mark becomes a Dropped entry.
Item FromEntry(const recording::Entry& entry, std::int64_t originNanos, std::uint64_t sequence);
recording::Entry ToEntry(const Item& item, std::int64_t originNanos);

// Appends the item's line. `host` and `board` are the topic's levels (TopicLevel's output).
void AppendLine(std::string& out, std::string_view host, std::string_view board, const Item& item);

struct Batch {
    std::string host;
    std::string board;
    std::vector<Item> items;
};
std::string Encode(const Batch& batch);

// Limits of what Decode takes: far above what the publisher sends (at most Publisher's
// kMaxBatch items of at most ~160 bytes), far below what could hurt.
inline constexpr std::size_t kMaxPayload = 4 << 20;
inline constexpr std::size_t kMaxLine = 4096;

// Reads a payload back: every line of ours, each with the same host and board (Batch's), empty
// lines and '#' comments passed over. Empty on success; else why not, with the line's number
// (from 1), e.g. "line 3: field a is 256, not a level (0 to 255)". Linear in the payload's size.
std::string Decode(std::string_view payload, Batch& out);

}  // namespace fleet
