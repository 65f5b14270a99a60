// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a recording from a thread of its own, so that a slow disk, a network folder or a full
// pipe never holds up the GUI thread, which only puts entries into a bounded buffer.
//
// The thread writes what has gathered at least every `flushInterval` (write(2) hands it to the
// kernel, so a process killed with SIGKILL loses at most that much). It stops on the first
// write error, on a file that was deleted under it, or when the buffer overflowed, and then
// leaves the file ending with a whole line: every row before the failure is kept.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "csv_format.h"

namespace recording {

struct Entry {
    enum class Kind : std::uint8_t { Report, Dropped, Unplugged, Plugged };
    Kind kind = Kind::Report;
    Levels levels{};
    std::int64_t micros = 0;  // since the recording started
    std::uint64_t count = 0;  // Dropped: how many reports are missing here
};

// Appends the line of one entry.
void AppendEntry(std::string& out, const Entry& entry);

class RecordWriter {
  public:
    static constexpr std::chrono::milliseconds kDrainLimit{3000};

    struct Options {
        // At least 10 s of reports at 1000 a second.
        std::size_t capacity = 16384;
        std::chrono::milliseconds flushInterval{250};
    };
    // Called once on the writer's thread when it has closed the file: `reason` is empty when the
    // recording ended because it was asked to, else why it stopped ("No space left on device").
    using FinishedFn = std::function<void(const std::string& reason)>;

    // Takes `fd` (closed by the writer) and writes `header` first.
    RecordWriter(int fd, std::string header, FinishedFn finished, Options options);
    RecordWriter(int fd, std::string header, FinishedFn finished);
    ~RecordWriter();  // Finish with the default limit

    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // GUI thread. Queues one entry; false once the writer has stopped (asked to, failed, or the
    // buffer is full, which stops the recording with that reason). Never waits for the disk.
    bool Add(const Entry& entry);

    // Asks the writer to write the rest and close, without waiting. A reader that takes nothing
    // more for `drainLimit` (a stopped FIFO reader) ends it with what was written by then.
    void RequestStop(std::chrono::milliseconds drainLimit = kDrainLimit);

    // RequestStop, then waits until the file is closed.
    void Finish(std::chrono::milliseconds drainLimit = kDrainLimit);

    // Why it stopped, as given to FinishedFn; valid once Finish has returned.
    const std::string& FinalReason() const { return finalReason_; }

  private:
    void Run();
    // Writes all of `data`; empty when it did, else the reason it could not.
    std::string WriteAll(const std::string& data);
    void Wake();

    int fd_;
    int wakeFd_ = -1;  // eventfd: wakes the thread from waiting for a pipe's reader
    std::string header_;
    FinishedFn finished_;
    Options options_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> pending_;  // filled by Add, taken by the thread
    std::size_t unwritten_ = 0;   // entries added but not yet written
    bool stopRequested_ = false;
    bool stopped_ = false;  // Add refuses
    std::string overflowReason_;
    std::chrono::steady_clock::time_point drainDeadline_ =
        std::chrono::steady_clock::time_point::max();

    // Writer thread only.
    std::uint64_t offset_ = 0;   // bytes written
    std::uint64_t lineEnd_ = 0;  // offset just after the last whole line written
    std::string finalReason_;

    std::thread thread_;
};

}  // namespace recording
