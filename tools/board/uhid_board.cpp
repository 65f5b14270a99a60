// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/board/uhid_board.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

namespace board {
namespace {

constexpr const char* kUhidPath = "/dev/uhid";
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// A board that fell this far behind (the machine was suspended or stalled) starts its schedule
// afresh instead of sending the whole backlog: the kernel would keep only 64 of them anyway.
constexpr std::int64_t kLongestCatchUp = kNanosPerSecond;

// Vendor-defined usage page; one 8-byte input and one 8-byte output report, no report ID,
// as the board's firmware declares them.
constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor Defined 0xFF00)
    0x09, 0x01,        // Usage (0x01)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8 bits)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x02,        //   Usage (0x02)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x03,        //   Usage (0x03)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

std::int64_t MonotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

double Seconds(std::int64_t nanos) {
    return static_cast<double>(nanos) / kNanosPerSecond;
}

// uhid takes an event shorter than the structure and fills the rest with zeros, so only the
// header and the part of the payload in use are written.
bool WriteEvent(int fd, const uhid_event& event, std::size_t payloadSize) {
    const std::size_t size = offsetof(uhid_event, u) + payloadSize;
    const ssize_t written = write(fd, &event, size);
    return written == static_cast<ssize_t>(size);
}

class Board {
  public:
    Board(const BoardOptions& options, int uhid, int signals)
        : options_(options), uhid_(uhid), signals_(signals) {}

    int Run();

  private:
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Plug(std::int64_t now);
    void Unplug(std::int64_t now);
    bool Streaming() const;
    void RestartSchedule(std::int64_t now);
    std::int64_t NextDeadline() const;
    bool SendDue(std::int64_t now);
    bool SendReport();
    bool HandleUhidEvents(std::int64_t now);
    bool HandleSignals(std::int64_t now);  // false: asked to stop

    const BoardOptions& options_;
    int uhid_;
    int signals_;
    std::mt19937 noise_{2008};

    bool plugged_ = false;
    bool open_ = false;
    bool started_ = false;  // with startOnSignal: SIGUSR1 seen since the plug-in
    int plugIns_ = 0;
    std::int64_t unplugAt_ = 0;  // while plugged, when pluggedSeconds is set
    std::int64_t replugAt_ = 0;  // while unplugged
    std::uint64_t sent_ = 0;     // reports since the plug-in or the last SIGUSR1
    std::int64_t scheduleStart_ = 0;
    std::uint64_t scheduleIndex_ = 0;  // reports due since scheduleStart_ that were sent
};

void Board::Log(const char* format, ...) {
    if (options_.quiet) return;
    std::va_list args;
    va_start(args, format);
    std::fputs("pelidron-board: ", stdout);
    std::vprintf(format, args);
    std::fputc('\n', stdout);
    va_end(args);
}

bool Board::Plug(std::int64_t now) {
    uhid_event event{};
    event.type = UHID_CREATE2;
    uhid_create2_req& create = event.u.create2;
    std::snprintf(reinterpret_cast<char*>(create.name), sizeof create.name, "%s",
                  options_.name.c_str());
    std::snprintf(reinterpret_cast<char*>(create.phys), sizeof create.phys, "pelidron-board/%d",
                  getpid());
    // A Report ID item, a global one, right inside the collection numbers every report after it.
    std::size_t size = 0;
    constexpr std::size_t kInsideCollection = 7;
    std::memcpy(create.rd_data, kReportDescriptor, kInsideCollection);
    size = kInsideCollection;
    if (options_.reportId) {
        create.rd_data[size++] = 0x85;
        create.rd_data[size++] = *options_.reportId;
    }
    std::memcpy(create.rd_data + size, kReportDescriptor + kInsideCollection,
                sizeof kReportDescriptor - kInsideCollection);
    size += sizeof kReportDescriptor - kInsideCollection;
    create.rd_size = static_cast<__u16>(size);
    create.bus = BUS_USB;
    create.vendor = options_.vendorId;
    create.product = options_.productId;
    if (!WriteEvent(uhid_, event, offsetof(uhid_create2_req, rd_data) + size)) {
        std::fprintf(stderr, "pelidron-board: cannot create the HID device: %s\n",
                     std::strerror(errno));
        return false;
    }
    plugged_ = true;
    open_ = false;
    started_ = false;
    sent_ = 0;
    ++plugIns_;
    if (options_.pluggedSeconds) {
        unplugAt_ = now + static_cast<std::int64_t>(*options_.pluggedSeconds * kNanosPerSecond);
    }
    Log("plugged in %04x:%04x at %.6f s", options_.vendorId, options_.productId, Seconds(now));
    return true;
}

void Board::Unplug(std::int64_t now) {
    uhid_event event{};
    event.type = UHID_DESTROY;
    if (!WriteEvent(uhid_, event, 0)) {
        std::fprintf(stderr, "pelidron-board: cannot remove the HID device: %s\n",
                     std::strerror(errno));
    }
    plugged_ = false;
    open_ = false;
    replugAt_ = now + static_cast<std::int64_t>(options_.unpluggedSeconds * kNanosPerSecond);
    Log("unplugged at %.6f s after %llu reports", Seconds(now),
        static_cast<unsigned long long>(sent_));
}

bool Board::Streaming() const {
    return plugged_ && open_ && (!options_.startOnSignal || started_) &&
           (!options_.count || sent_ < *options_.count);
}

void Board::RestartSchedule(std::int64_t now) {
    scheduleStart_ = now;
    scheduleIndex_ = 0;
}

std::int64_t Board::NextDeadline() const {
    // Computed from the start each time, so that rounding never accumulates into drift.
    return scheduleStart_ + static_cast<std::int64_t>(scheduleIndex_ * kNanosPerSecond /
                                                      static_cast<std::uint64_t>(options_.rate));
}

bool Board::SendReport() {
    Report report;
    if (options_.pattern) {
        report = PatternReport(static_cast<std::uint32_t>(sent_));
    } else {
        const double seconds = static_cast<double>(sent_) / options_.rate;
        for (std::size_t k = 0; k < kChannels; ++k)
            report[k] = LevelAt(options_.waves[k], seconds, noise_);
    }
    uhid_event event{};
    event.type = UHID_INPUT2;
    // A numbered report carries its ID first, as on the wire.
    const std::size_t first = options_.reportId ? 1 : 0;
    if (options_.reportId) event.u.input2.data[0] = *options_.reportId;
    event.u.input2.size = static_cast<__u16>(first + kReportSize);
    std::memcpy(event.u.input2.data + first, report.data(), kReportSize);
    if (!WriteEvent(uhid_, event, offsetof(uhid_input2_req, data) + first + kReportSize)) {
        std::fprintf(stderr, "pelidron-board: cannot send an input report: %s\n",
                     std::strerror(errno));
        return false;
    }
    ++sent_;
    return true;
}

bool Board::SendDue(std::int64_t now) {
    if (Streaming() && now - NextDeadline() > kLongestCatchUp) RestartSchedule(now);
    // Reports whose time has passed go out back to back: the kernel's timers wake us late, and
    // skipping the missed ones would lower the rate, most of all under emulation.
    while (Streaming() && NextDeadline() <= now) {
        if (!SendReport()) return false;
        ++scheduleIndex_;
        if (options_.count && sent_ == *options_.count) {
            Log("sent %llu reports", static_cast<unsigned long long>(sent_));
        }
    }
    return true;
}

bool Board::HandleUhidEvents(std::int64_t now) {
    for (;;) {
        uhid_event event{};
        const ssize_t n = read(uhid_, &event, sizeof event);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) return true;
            std::fprintf(stderr, "pelidron-board: reading /dev/uhid failed: %s\n",
                         std::strerror(errno));
            return false;
        }
        if (n < static_cast<ssize_t>(sizeof event.type)) return true;
        switch (event.type) {
            case UHID_START:
                Log("started by the kernel's HID driver");
                break;
            case UHID_STOP:
                open_ = false;
                Log("stopped by the kernel's HID driver");
                break;
            case UHID_OPEN: {
                const bool was = Streaming();
                open_ = true;
                if (!was && Streaming()) RestartSchedule(now);
                Log("opened at %.6f s", Seconds(now));
                break;
            }
            case UHID_CLOSE:
                open_ = false;
                Log("closed at %.6f s", Seconds(now));
                break;
            case UHID_OUTPUT: {
                // hidraw passes the report-ID byte along (0, as the board numbers no reports);
                // the board's own report starts after it.
                const uhid_output_req& output = event.u.output;
                std::string bytes;
                for (std::size_t i = 1; i < output.size && i < sizeof output.data; ++i) {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, " %02x", output.data[i]);
                    bytes += hex;
                }
                Log("output report:%s", bytes.c_str());
                break;
            }
            case UHID_GET_REPORT: {
                // Answered at once: the kernel waits 5 s for a reply that never comes.
                uhid_event reply{};
                reply.type = UHID_GET_REPORT_REPLY;
                reply.u.get_report_reply.id = event.u.get_report.id;
                reply.u.get_report_reply.err = EIO;
                WriteEvent(uhid_, reply, offsetof(uhid_get_report_reply_req, data));
                Log("refused a GET_REPORT request (report %u)", event.u.get_report.rnum);
                break;
            }
            case UHID_SET_REPORT: {
                uhid_event reply{};
                reply.type = UHID_SET_REPORT_REPLY;
                reply.u.set_report_reply.id = event.u.set_report.id;
                reply.u.set_report_reply.err = EIO;
                WriteEvent(uhid_, reply, sizeof(uhid_set_report_reply_req));
                Log("refused a SET_REPORT request (report %u)", event.u.set_report.rnum);
                break;
            }
            default:
                break;
        }
    }
}

bool Board::HandleSignals(std::int64_t now) {
    for (;;) {
        signalfd_siginfo info{};
        if (read(signals_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return true;
        if (info.ssi_signo != SIGUSR1) return false;
        if (!options_.startOnSignal) continue;
        started_ = true;
        sent_ = 0;
        if (Streaming()) RestartSchedule(now);
        Log("start at %.6f s", Seconds(now));
    }
}

int Board::Run() {
    if (!Plug(MonotonicNow())) return 1;
    for (;;) {
        std::int64_t now = MonotonicNow();
        if (plugged_ && options_.pluggedSeconds && now >= unplugAt_) {
            Unplug(now);
            if (options_.cycles && plugIns_ >= *options_.cycles) return 0;
        }
        if (!plugged_ && now >= replugAt_ && !Plug(now)) return 1;
        if (!SendDue(now)) return 1;

        std::int64_t wakeAt = -1;  // -1: only an event or a signal wakes us
        auto earliest = [&wakeAt](std::int64_t t) {
            wakeAt = wakeAt < 0 ? t : std::min(wakeAt, t);
        };
        if (Streaming()) earliest(NextDeadline());
        if (plugged_ && options_.pluggedSeconds) earliest(unplugAt_);
        if (!plugged_) earliest(replugAt_);

        timespec timeout{};
        if (wakeAt >= 0) {
            const std::int64_t wait = std::max<std::int64_t>(0, wakeAt - now);
            timeout.tv_sec = wait / kNanosPerSecond;
            timeout.tv_nsec = wait % kNanosPerSecond;
        }
        pollfd fds[2] = {{uhid_, POLLIN, 0}, {signals_, POLLIN, 0}};
        const int ready = ppoll(fds, 2, wakeAt >= 0 ? &timeout : nullptr, nullptr);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "pelidron-board: poll failed: %s\n", std::strerror(errno));
            return 1;
        }
        now = MonotonicNow();
        if (ready > 0 && (fds[0].revents & POLLIN) && !HandleUhidEvents(now)) return 1;
        if (ready > 0 && (fds[1].revents & POLLIN) && !HandleSignals(now)) {
            if (plugged_) Unplug(now);
            return 0;
        }
    }
}

}  // namespace

int RunBoard(const BoardOptions& options) {
    // Output goes to a pipe in tests, which read it line by line as events happen.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGPIPE, SIG_IGN);

    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&handled, signal);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    const int signals = signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signals < 0) {
        std::fprintf(stderr, "pelidron-board: signalfd failed: %s\n", std::strerror(errno));
        return 1;
    }

    const int uhid = open(kUhidPath, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (uhid < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENODEV || error == ENXIO) {
            std::fprintf(
                stderr,
                "pelidron-board: %s does not exist: load the uhid module (sudo modprobe uhid). "
                "The board needs root or access to %s.\n",
                kUhidPath, kUhidPath);
        } else {
            std::fprintf(
                stderr,
                "pelidron-board: cannot open %s: %s. The board needs root or access to %s%s.\n",
                kUhidPath, std::strerror(error), kUhidPath,
                error == EACCES || error == EPERM ? " (run it with sudo)" : "");
        }
        close(signals);
        return 1;
    }
    Board board(options, uhid, signals);
    const int status = board.Run();
    close(uhid);  // destroys the device, if it is still there
    close(signals);
    return status;
}

}  // namespace board
