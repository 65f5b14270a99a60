// SPDX-License-Identifier: GPL-3.0-or-later
#include "hid/report_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hid {

WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) error_ = errno;
}

WakeEvent::~WakeEvent() {
    if (fd_ >= 0) close(fd_);
}

void WakeEvent::Signal() {
    eventfd_write(fd_, 1);
}

void WakeEvent::Clear() {
    eventfd_t count;
    eventfd_read(fd_, &count);
}

ReadOutcome WaitForReport(int deviceFd, int wakeFd, std::span<std::uint8_t> buffer,
                          std::size_t& length) {
    for (;;) {
        pollfd fds[2] = {{deviceFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return ReadOutcome::Gone;  // as hidapi: a failed poll ends the read
        }
        if (fds[1].revents != 0) return ReadOutcome::Woken;
        // hidraw sets POLLERR | POLLHUP once the device no longer exists; reports the kernel
        // still holds then are not read (hidapi gives up on them too).
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return ReadOutcome::Gone;
        if (!(fds[0].revents & POLLIN)) continue;
        // The descriptor does not block: a report taken by nobody else cannot vanish, but a
        // read that finds nothing goes back to the poll rather than past a wake-up.
        const ssize_t n = read(deviceFd, buffer.data(), buffer.size());
        if (n > 0) {
            length = static_cast<std::size_t>(n);
            return ReadOutcome::Report;
        }
        if (n == 0) continue;                                                     // an empty report
        if (errno == EAGAIN || errno == EINPROGRESS || errno == EINTR) continue;  // as hidapi
        return ReadOutcome::Gone;
    }
}

std::string ErrnoText(int error) {
    const char* name = strerrorname_np(error);
    return std::string(std::strerror(error)) + " (" + (name ? name : std::to_string(error)) + ")";
}

}  // namespace hid
