// SPDX-License-Identifier: GPL-3.0-or-later
// What a reader thread waits on: the device's own descriptor and a wake-up descriptor, polled
// together. Stopping a reader is one write to its wake-up descriptor; no signal is involved, so
// nothing else in the process (a handler of its own, an ignored or blocked signal) can keep a
// reader on a quiet device from stopping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace hid {

// An eventfd. Signal may be called from any thread, before or during a wait: the descriptor
// stays readable until Clear, so a signal is never lost.
class WakeEvent {
  public:
    WakeEvent();  // check Valid(): creating an eventfd can fail (descriptor limit)
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    bool Valid() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    int CreationError() const { return error_; }  // errno when not Valid
    void Signal();
    void Clear();

  private:
    int fd_ = -1;
    int error_ = 0;
};

enum class ReadOutcome {
    Report,  // `length` bytes of one report are in `buffer`
    Gone,    // the device went away (or its descriptor failed): reading is over
    Woken,   // the wake-up descriptor was signalled
};

// Waits until the device has a report, goes away, or `wakeFd` is signalled; a signalled wake
// wins over a waiting report. `deviceFd` is read with one read() per report, as hidraw hands
// them out (for a device without report IDs the report has no leading ID byte); a longer
// report is cut to `buffer`'s size, an empty one is skipped. The end of a device is told the way
// hidapi's hid_read_timeout tells it on Linux: POLLERR, POLLHUP or POLLNVAL, or a read that
// fails with anything but EAGAIN, EINPROGRESS or EINTR (hidraw answers EIO once the device is
// gone).
ReadOutcome WaitForReport(int deviceFd, int wakeFd, std::span<std::uint8_t> buffer,
                          std::size_t& length);

// "Too many open files (EMFILE)": the system's words and the errno's name, so that a failure
// that is not the usual one can be looked up.
std::string ErrnoText(int error);

}  // namespace hid
