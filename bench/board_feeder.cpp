// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/board_feeder.h"

#include <sched.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cmath>

#include "acquisition/board.h"
#include "bench/bench_support.h"

namespace bench {

std::vector<std::uint8_t> BoardReport(std::uint32_t sequence, int rate) {
    std::vector<std::uint8_t> report(acquisition::kReportSize);
    report[0] = sequence & 0xff;
    report[1] = (sequence >> 8) & 0xff;
    report[2] = (sequence >> 16) & 0xff;
    for (int k = 3; k < acquisition::kChannels; ++k) {
        // A 2 s period per channel, phase-shifted: the traces move the way a real signal does.
        const double phase = sequence * (2 * M_PI / (2.0 * rate)) + k;
        report[k] = static_cast<std::uint8_t>(std::lround(127.5 + 127.5 * std::sin(phase)));
    }
    return report;
}

void BoardFeeder::Start() {
    thread_ = std::thread([this] { Run(); });
}

void BoardFeeder::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::int64_t BoardFeeder::Sleeps() const {
    for (const bench::ThreadCpu& thread : bench::ThreadsCpu(0)) {
        if (thread.tid == tid_) return thread.sleeps;
    }
    return 0;
}

void BoardFeeder::Run() {
    // A late feeder would push reports in bursts and count against the program.
    sched_param param{};
    param.sched_priority = 3;
    realtime_ = sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
    tid_ = static_cast<int>(gettid());
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const long periodNs = 1'000'000'000L / rate_;
    const itimerspec period{{periodNs / 1'000'000'000L, periodNs % 1'000'000'000L},
                            {periodNs / 1'000'000'000L, periodNs % 1'000'000'000L}};
    timerfd_settime(fd, 0, &period, nullptr);
    while (!stop_) {
        std::uint64_t expirations = 0;
        if (read(fd, &expirations, sizeof expirations) != sizeof expirations) break;
        // A late wake-up pushes every report that fell due meanwhile, as the kernel would
        // have queued them.
        for (std::uint64_t i = 0; i < expirations; ++i) {
            const std::uint32_t seq = next_;
            if (beforePush_ && !beforePush_(seq)) break;
            if (!source_.Push(path_, BoardReport(seq, rate_))) ++failedPushes_;
            next_ = seq + 1;
        }
        cpuNs_ = bench::ThreadCpuNs();
    }
    close(fd);
}

}  // namespace bench
