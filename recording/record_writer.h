// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a recording from a thread of its own, so that a slow disk, a network folder or a full
// pipe never holds up the GUI thread, which only puts entries into a bounded buffer.
//
// The thread writes what has gathered at least every `flushInterval` (write(2) hands it to the
// kernel, so a process killed with SIGKILL loses at most that much), and sleeps without a
// time-out while nothing comes (a logger whose board is unplugged costs no wake-ups). Each write(2)
// carries whole lines only, so a reader of a pipe never sees half a row. It stops on the first
// write error, on a file that was deleted under it, or when the buffer overflowed, and then leaves
// the file ending with a whole line: every row before the failure is kept. At the end a regular
// file is synced (fdatasync), so a recording that the disk could not keep is reported, not lost
// quietly.
//
// Nothing waits for the thread without a limit: a file on storage that stopped answering (a
// network folder, a pulled USB stick) is left to the system after kDrainLimit + kCloseLimit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "recording/csv_format.h"
#include "recording/entry.h"

namespace recording {

// The length of the next write(2) of `text` from `done` on: whole lines only, at most PIPE_BUF
// bytes (a pipe takes that much at once or not at all), and for a regular file (`offset` >= 0:
// where in the file `text[done]` goes) none that crosses a page of the file, where the kernel
// may stop a write that a signal kills. A line longer than that, or one lying across a page
// boundary, is written alone. 0 when nothing is left.
std::size_t NextWriteLength(std::string_view text, std::size_t done, std::int64_t offset);

class RecordWriter {
  public:
    // How long the end waits for a reader that takes nothing more (a stopped FIFO reader).
    static constexpr std::chrono::milliseconds kDrainLimit{3000};
    // How long after that the thread may take to sync and close before it is left behind.
    static constexpr std::chrono::milliseconds kCloseLimit{2000};

    struct Options {
        // At least 10 s of reports at 1000 a second.
        std::size_t capacity = 16384;
        std::chrono::milliseconds flushInterval{250};
        // A regular file is also synced (fdatasync) after a write when this long has passed
        // since the last sync, so that a power cut loses at most about that much more; 0: only
        // at the end.
        std::chrono::milliseconds syncInterval{0};
        // When both are set: once synced, the file (opened at `renameFrom`) is renamed to
        // `renameTo` before it is closed, never over a file that is there, so that whoever picks up
        // whole files never sees one being written. A file that ended empty is removed
        // instead. A rename that fails is the writer's reason, with the file left where it was.
        std::string renameFrom{};
        std::string renameTo{};
        // With both: `renameTo` is replaced (its owner was asked), and only by a file that
        // ended whole; one that failed is removed instead, and the file there stays as it was.
        bool replaceWhenWhole = false;
    };
    // Called once on the writer's thread when it has closed the file: `reason` is empty when the
    // recording ended because it was asked to, else why it stopped ("No space left on device").
    // Not called for a writer that Finish left behind.
    using FinishedFn = std::function<void(const std::string& reason)>;

    // Takes `fd` and starts the thread, which writes `header` first. nullptr, with `fd` closed
    // and `error` saying why, when the thread or its wake-up descriptor cannot be had.
    static std::unique_ptr<RecordWriter> Start(int fd, std::string header, FinishedFn finished,
                                               Options options, std::string& error);
    static std::unique_ptr<RecordWriter> Start(int fd, std::string header, FinishedFn finished,
                                               std::string& error);
    ~RecordWriter();  // Finish with the default limit

    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // GUI thread. Queues one entry; false once the writer has stopped (asked to, failed, or the
    // buffer is full, which stops the recording with OverflowReason()). Never waits for the disk.
    bool Add(const Entry& entry);

    // Why Add refused an entry for a full buffer ("buffer full: ..."); empty otherwise. The
    // writer goes on emptying the buffer into the file until kDrainLimit after the overflow.
    std::string OverflowReason() const;

    // Asks the writer to write the rest and close, without waiting. A reader that takes nothing
    // more for `drainLimit` (a stopped FIFO reader) ends it with what was written by then.
    void RequestStop(std::chrono::milliseconds drainLimit = kDrainLimit);

    // RequestStop, then waits until the file is closed, at most `drainLimit` + kCloseLimit; a
    // thread that is not done by then (blocked in the kernel on storage that does not answer)
    // is left to finish on its own and FinalReason() says so.
    void Finish(std::chrono::milliseconds drainLimit = kDrainLimit);

    // Why it stopped, as given to FinishedFn; valid once Finish has returned.
    const std::string& FinalReason() const { return finalReason_; }
    // Finish stopped waiting for the thread, which has told FinishedFn nothing.
    bool LeftBehind() const { return leftBehind_; }

  private:
    struct Core;
    RecordWriter(std::shared_ptr<Core> core, std::thread thread);

    // Shared with the thread, which keeps it alive if it is left behind.
    std::shared_ptr<Core> core_;
    std::thread thread_;
    std::string finalReason_;
    bool leftBehind_ = false;
};

}  // namespace recording
