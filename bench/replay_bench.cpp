// SPDX-License-Identifier: GPL-3.0-or-later
// The replay's figures (bench/replay-bench.sh runs it):
//
//   replay_bench --make=PATH --seconds=S [--rate=R]
//       writes a recording of S seconds at R reports a second (default 1000): a plug mark at
//       0.3 s, rows from 0.35 s, each numbered in channels A to C (24 bits) so that a copy can be
//       matched row by row, D to H slow sines.
//   replay_bench --compare=A,B [--speed=S]
//       B is a recording the program made of a replay of A with --record (so B's times are A's
//       times, over the speed, plus how late each report reached the HID library): how late, at
//       p50, p99, p99.9 and worst, the last row's and the drift (mean of the last 1000 rows less
//       the first 1000); rows of A that B lacks and the reports B marks as missing.
//   replay_bench --floor
//       the least a thread that wakes once a millisecond costs on this machine: a timerfd set
//       to the next millisecond and a poll on it, 10 000 times; the CPU per wake-up (schedstat).
//   replay_bench --open=PATH
//       the replay of PATH in this process, through the HID library to a thread that reads each
//       report as the window would, for at least 5 s: how long from opening the file to the first
//       report, how long the seek index takes (within 20 ms), and this process's memory before and
//       after (VmRSS, kB).
#include <poll.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hid/hid_library.h"
#include "recording/recording_reader.h"
#include "replay/replay_engine.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Option(int argc, char** argv, const std::string& name, const std::string& fallback) {
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            return argv[i] + prefix.size();
    }
    return fallback;
}

long VmRssKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

int Make(const std::string& path, double seconds, int rate) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
        std::perror(path.c_str());
        return 1;
    }
    std::fputs(
        "# pelidron 1.0.0\n# board: USB 1784:07d8\n# started: 2026-12-22T07:01:02.345+01:00\n"
        "# time_s: seconds since the start, monotonic clock, when the report arrived\n"
        "time_s,A,B,C,D,E,F,G,H\n# 0.300000 board plugged in\n",
        out);
    const long rows = std::lround(seconds * rate);
    for (long i = 0; i < rows; ++i) {
        const long micros = 350000 + i * 1000000L / rate;
        int level[5];
        for (int k = 0; k < 5; ++k) {
            level[k] = static_cast<int>(127.5 + 127 * std::sin(i * 2 * M_PI / (2000.0 + 300 * k)));
        }
        std::fprintf(out, "%ld.%06ld,%ld,%ld,%ld,%d,%d,%d,%d,%d\n", micros / 1000000,
                     micros % 1000000, i & 0xff, (i >> 8) & 0xff, (i >> 16) & 0xff, level[0],
                     level[1], level[2], level[3], level[4]);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

struct Rows {
    std::map<long, std::int64_t> micros;  // by number
    std::uint64_t missingMarked = 0;
};

Rows Read(const std::string& path) {
    Rows rows;
    recording::RecordingFile file = recording::RecordingFile::Open(path);
    if (!file.Ok()) {
        std::fprintf(stderr, "replay_bench: %s: %s\n", path.c_str(), file.Error().c_str());
        std::exit(1);
    }
    recording::RecordingReader reader(file);
    recording::Line line;
    while (reader.Next(line)) {
        if (line.kind == recording::Line::Kind::Missing) rows.missingMarked += line.count;
        if (line.kind != recording::Line::Kind::Row) continue;
        const long number = line.levels[0] | (line.levels[1] << 8) | (line.levels[2] << 16);
        rows.micros.emplace(number, line.micros);
    }
    return rows;
}

double Percentile(std::vector<std::int64_t> values, double p) {
    if (values.empty()) return NAN;
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()));
    std::nth_element(values.begin(), values.begin() + at, values.end());
    return static_cast<double>(values[at]);
}

int Compare(const std::string& a, const std::string& b, double speed) {
    const Rows original = Read(a);
    const Rows copy = Read(b);
    std::vector<std::int64_t> late;
    std::uint64_t lacking = 0;
    std::int64_t last = 0;
    for (const auto& [number, micros] : original.micros) {
        const auto it = copy.micros.find(number);
        if (it == copy.micros.end()) {
            ++lacking;
            continue;
        }
        // B's time zero is A's; at speed s A's time t is due at t / s.
        const auto due = static_cast<std::int64_t>(std::llround(micros / speed));
        late.push_back(it->second - due);
        last = it->second - due;
    }
    const std::size_t n = std::min<std::size_t>(1000, late.size() / 2);
    double first = 0, end = 0;
    for (std::size_t i = 0; i < n; ++i) {
        first += late[i];
        end += late[late.size() - 1 - i];
    }
    std::printf("rows %zu of %zu, lacking %llu, marked missing %llu\n", late.size(),
                original.micros.size(), static_cast<unsigned long long>(lacking),
                static_cast<unsigned long long>(copy.missingMarked));
    std::printf("late_us p50 %.0f p99 %.0f p99.9 %.0f max %.0f min %.0f last %lld drift %.1f\n",
                Percentile(late, 0.5), Percentile(late, 0.99), Percentile(late, 0.999),
                Percentile(late, 1.0), Percentile(late, 0.0), static_cast<long long>(last),
                n ? (end - first) / n : NAN);
    return 0;
}

int Open(const std::string& path) {
    const long before = VmRssKb();
    std::mutex mutex;
    std::condition_variable posted;
    std::vector<std::int32_t> codes;
    std::vector<std::int32_t> handles;
    const auto start = Clock::now();
    std::string error;
    replay::ReplayEngine::Setup setup;
    setup.vendorId = 0x1784;
    setup.productId = 0x07D8;
    setup.tell = [](const std::string&) {};
    auto engine = replay::ReplayEngine::Open(path, setup, error);
    if (!engine) {
        std::fprintf(stderr, "replay_bench: cannot replay %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    const auto opened = Clock::now();
    hid::HidLibrary library(
        engine->TakeDeviceSource(),
        [&](std::uint32_t, std::uint32_t, std::int32_t code, std::int32_t handle) {
            std::lock_guard lock(mutex);
            codes.push_back(code);
            handles.push_back(handle);
            posted.notify_all();
            return true;
        },
        [](const std::string&) {});
    library.Connect(1);
    Clock::time_point firstReport{};
    std::uint64_t reports = 0;
    // The window's part: open the board at the first change, read a report per notification,
    // for 5 s or until the index is complete, whichever is later.
    const auto until = Clock::now() + std::chrono::seconds(5);
    Clock::time_point indexed{};
    while (Clock::now() < until || !engine->Index().Complete()) {
        if (indexed == Clock::time_point{} && engine->Index().Complete()) indexed = Clock::now();
        std::vector<std::int32_t> c, h;
        {
            std::unique_lock lock(mutex);
            posted.wait_for(lock, std::chrono::milliseconds(20), [&] { return !codes.empty(); });
            c.swap(codes);
            h.swap(handles);
        }
        for (std::size_t i = 0; i < c.size(); ++i) {
            if (c[i] == hid::kEventChanged) {
                library.SetReadNotify(library.GetHandle(0x1784, 0x07D8), -1);
            }
            std::array<std::uint8_t, hid::kReadBufferSize> buffer{};
            hid::ReportInfo info;
            if (c[i] == hid::kEventRead &&
                library.ReadWithInfo(static_cast<hid::DeviceHandle>(h[i]), buffer, info)) {
                if (reports++ == 0) firstReport = info.arrival;
            }
        }
    }
    if (indexed == Clock::time_point{}) indexed = Clock::now();
    const long after = VmRssKb();
    const replay::IndexSummary summary = engine->Index().Summary();
    auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    std::printf(
        "open_ms %.1f first_report_ms %.1f reports %llu index_s %.2f index_rows %llu "
        "index_entries %zu rss_before_kb %ld rss_after_kb %ld\n",
        ms(opened - start), ms(firstReport - start), static_cast<unsigned long long>(reports),
        ms(indexed - start) / 1000, static_cast<unsigned long long>(summary.rows),
        engine->Index().Entries(), before, after);
    library.Disconnect();
    return 0;
}

int Floor() {
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    constexpr int kWakeups = 10000;
    auto onCpu = [] {
        std::ifstream stat("/proc/thread-self/schedstat");
        unsigned long long nanos = 0;
        stat >> nanos;
        return nanos;
    };
    const unsigned long long before = onCpu();
    for (int i = 0; i < kWakeups; ++i) {
        due.tv_nsec += 1000000;
        if (due.tv_nsec >= 1000000000) {
            due.tv_nsec -= 1000000000;
            ++due.tv_sec;
        }
        itimerspec spec{};
        spec.it_value = due;
        timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr);
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, -1);
    }
    std::printf("floor_us_per_wakeup %.1f\n", (onCpu() - before) / 1000.0 / kWakeups);
    close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string make = Option(argc, argv, "make", "");
    const std::string compare = Option(argc, argv, "compare", "");
    const std::string open = Option(argc, argv, "open", "");
    if (!make.empty()) {
        return Make(make, std::atof(Option(argc, argv, "seconds", "60").c_str()),
                    std::atoi(Option(argc, argv, "rate", "1000").c_str()));
    }
    if (!compare.empty()) {
        const std::size_t comma = compare.find(',');
        return Compare(compare.substr(0, comma), compare.substr(comma + 1),
                       std::atof(Option(argc, argv, "speed", "1").c_str()));
    }
    if (!open.empty()) return Open(open);
    if (Option(argc, argv, "floor", "no") != "no") return Floor();
    std::fprintf(stderr,
                 "usage: replay_bench --make=PATH --seconds=S [--rate=R] | "
                 "--compare=A,B | --open=PATH\n");
    return 2;
}
