// SPDX-License-Identifier: GPL-3.0-or-later
// The logger's side of --publish: the recording's entries as the publisher's items (their
// numbers, and their times on the realtime clock or the replayed file's), the broker's
// credentials from their file, the board's identity, and the retained description.
//
// Threads: OnEntry on whichever thread feeds the recording, under the logger's lock (the
// recorder's entry tap); it only numbers the entry and hands it to the publisher, which never
// waits for the network. Start and Stop on the event loop's thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "fleet/publisher.h"
#include "logger/logger_options.h"
#include "recording/entry.h"
#include "recording/recorder.h"

namespace logger {

// The attached board's identity under `sysfs` (/sys in the program): the HID device's unique
// id (the USB serial string) when it has one, else its physical path (the USB port); empty
// when no board 1784:07d8 is attached.
std::string AttachedBoardId(const std::string& sysfs = "/sys");

// Nanoseconds since the Unix epoch of a recording's `# started:` time; 0 when it has none.
std::int64_t StartedNanos(const std::string& startedAt);

// The retained description: what a recording's comment lines say (the program, its version,
// the board's ids, the start, the channels' calibration, the replayed file).
std::string Description(const std::optional<recording::ReplayedFile>& replayed);

class Publishing {
  public:
    // `board`: the board's id or the replayed file's name; `replayOrigin`: StartedNanos of the
    // replayed file (its rows' times count from it). Null, with `error`, when the publisher
    // cannot start (its credentials, TLS files, no thread).
    static std::unique_ptr<Publishing> Start(const LoggerOptions::Publish& options,
                                             const std::string& board, std::int64_t replayOrigin,
                                             const std::string& description, std::string& error);
    void OnEntry(const recording::Entry& entry,
                 std::optional<std::chrono::steady_clock::time_point> start);
    void Stop() { publisher_->Stop(); }
    const fleet::Publisher& Publisher() const { return *publisher_; }

  private:
    std::unique_ptr<fleet::Publisher> publisher_;
    std::int64_t clockOffset_ = 0;  // realtime minus steady, ns, taken once
    std::int64_t replayOrigin_ = 0;
    std::uint64_t next_ = 0;  // the next report's number
};

}  // namespace logger
