// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/bench_support.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace bench {

namespace {
// Measures CPU time, memory, context switches and bytes written through the kernel's clocks and
// the text files under /proc, and carries results as one-line records of key=value words. The
// readers of status and io take a line's first word as its key and drop the rest until the wanted
// one comes. Clock figures are running totals, so a span is the difference of two readings, as in
// SteadyNowNs. Record builds the lines that ParseRecord splits again at whitespace.
std::int64_t Ns(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

std::int64_t NowNs() {
    return Ns(CLOCK_MONOTONIC);
}
std::int64_t ThreadCpuNs() {
    return Ns(CLOCK_THREAD_CPUTIME_ID);
}
std::int64_t ProcessCpuNs() {
    return Ns(CLOCK_PROCESS_CPUTIME_ID);
}

std::vector<ThreadCpu> ThreadsCpu(int pid) {
    std::vector<ThreadCpu> threads;
    const std::string tasks =
        pid > 0 ? "/proc/" + std::to_string(pid) + "/task" : "/proc/self/task";
    // With the error code, a process that has already gone gives an empty list here instead of an
    // exception.
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        ThreadCpu thread;
        thread.tid = std::atoi(task.path().filename().c_str());
        std::ifstream commFile(task.path() / "comm");
        std::getline(commFile, thread.name);
        // The first field of schedstat is the time on a CPU in nanoseconds, the same count as
        // the thread's CPU-time clock.
        std::ifstream schedstat(task.path() / "schedstat");
        // A thread can end between the listing and this read; it is then left out rather than
        // reported with no time.
        if (!(schedstat >> thread.cpuNs)) continue;
        std::ifstream status(task.path() / "status");
        std::string key;
        while (status >> key) {
            // The whole word must match, so the nonvoluntary_ctxt_switches line is not taken for
            // this one.
            if (key == "voluntary_ctxt_switches:") {
                status >> thread.sleeps;
                break;
            }
            status.ignore(1 << 16, '\n');
        }
        threads.push_back(std::move(thread));
    }
    return threads;
}

std::int64_t Sleeps(int pid) {
    std::int64_t total = 0;
    for (const ThreadCpu& thread : ThreadsCpu(pid)) total += thread.sleeps;
    return total;
}

std::int64_t NamedThreadsCpuNsSince(const std::vector<ThreadCpu>& before,
                                    const std::vector<ThreadCpu>& after, const std::string& name) {
    std::int64_t total = 0;
    for (const ThreadCpu& thread : after) {
        if (thread.name != name) continue;
        // Example: thread 7 went from 5000 to 8000 ns and thread 9 is new with 400, so the total
        // is 3000 + 400 = 3400.
        std::int64_t start = 0;
        for (const ThreadCpu& earlier : before) {
            if (earlier.tid == thread.tid) start = earlier.cpuNs;
        }
        total += thread.cpuNs - start;
    }
    return total;
}

std::int64_t NamedThreadsCpuNs(const std::string& name) {
    std::int64_t total = 0;
    for (const ThreadCpu& thread : ThreadsCpu(0)) {
        if (thread.name == name) total += thread.cpuNs;
    }
    return total;
}

std::int64_t OtherProcessCpuNs(int pid) {
    // The process's CPU-time clock counts in nanoseconds, also the threads that have ended;
    // /proc/PID/stat only in the kernel's clock ticks (10 ms), too coarse for a process that
    // takes half a percent of a core.
    clockid_t clock{};
    timespec ts{};
    if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &ts) == 0) {
        return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name (field 2) may hold spaces; the fields after it are plain numbers.
    const auto close = text.rfind(')');
    // Searched from the end, as the name itself may hold a ')'.
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // The text after the name starts at field 3, so the count does too; 14 and 15 are the user and
    // system time in clock ticks.
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::atoll(field.c_str());
        if (index == 15) {
            stime = std::atoll(field.c_str());
            // At 100 ticks a second one tick is 10,000,000 ns, so 3 user and 2 system ticks give
            // 50,000,000.
            return (utime + stime) * (1'000'000'000 / sysconf(_SC_CLK_TCK));
        }
    }
    return -1;
}

long StatusKiB(const std::string& wanted) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        // Words end at whitespace, so the key keeps its colon and `wanted` must have one too.
        if (key == wanted) {
            long kib = -1;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

long PeakRssKiB() {
    return StatusKiB("VmHWM:");
}

std::int64_t WrittenBytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    while (io >> key) {
        if (key == "wchar:") {
            std::int64_t bytes = -1;
            io >> bytes;
            return bytes;
        }
        io.ignore(1 << 16, '\n');
    }
    return -1;
}

double Percentile(std::vector<double> values, double percent) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank: the smallest value with at least `percent` % of the set at or below it.
    const auto rank = static_cast<std::size_t>(std::ceil(percent / 100 * values.size()));
    // Of 4 values, 50 % gives rank 2, the second smallest, and 90 % gives ceil(3.6) = 4, the
    // largest. The clamp lifts the rank 0 of 0 % to 1, so the index cannot fall below the first
    // value.
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

Options::Options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) continue;
        const auto eq = arg.find('=');
        if (eq == std::string::npos) {
            // A bare --name stores "1", so it reads as a switch turned on. In "--seconds 5" the 5
            // is a separate argument and is skipped; values need the '='.
            values_.emplace_back(arg.substr(2), "1");
        } else {
            // Split at the first '=' only: --a=b=c gives the value "b=c".
            values_.emplace_back(arg.substr(2, eq - 2), arg.substr(eq + 1));
        }
    }
}

double Options::Number(const std::string& name, double fallback) const {
    for (const auto& [key, value] : values_) {
        // The first of several equal options wins. The fallback stands in only for an absent
        // option: text that is no number reads as 0.
        if (key == name) return std::strtod(value.c_str(), nullptr);
    }
    return fallback;
}

std::string Options::Text(const std::string& name, const std::string& fallback) const {
    for (const auto& [key, value] : values_) {
        if (key == name) return value;
    }
    return fallback;
}

Record& Record::Add(const std::string& key, double value) {
    char text[64];
    // Six significant digits: 1234567 prints as 1.23457e+06, so exact counts belong in the integer
    // overload.
    std::snprintf(text, sizeof text, "%.6g", value);
    return Add(key, std::string(text));
}

Record& Record::Add(const std::string& key, std::int64_t value) {
    return Add(key, std::to_string(value));
}

// Nothing is quoted or escaped, so keys and values must hold no whitespace: of "x=a b" ParseRecord
// would keep only "a".
Record& Record::Add(const std::string& key, const std::string& value) {
    line_ += ' ';
    line_ += key;
    line_ += '=';
    line_ += value;
    return *this;
}

void Record::Print() const {
    std::printf("%s\n", line_.c_str());
    // Into a pipe or file stdout is buffered in blocks; the flush hands each record on at once.
    std::fflush(stdout);
}

std::optional<ParsedRecord> ParseRecord(const std::string& line) {
    std::istringstream words(line);
    ParsedRecord record;
    words >> record.name;
    std::string word;
    while (words >> word) {
        const auto eq = word.find('=');
        // Words without '=' are passed over, and a key given twice keeps its last value.
        if (eq != std::string::npos) record.fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    if (record.fields.empty()) return std::nullopt;
    return record;
}

}  // namespace bench

// Times the whole loop on the thread's CPU clock and divides by `calls`, which must be above 0.
// The loop's own small cost is included, and time spent waiting for a CPU is not.
double bench::SteadyNowNs(int calls) {
    const std::int64_t cpu0 = ThreadCpuNs();
    std::int64_t sink = 0;
    for (int i = 0; i < calls; ++i) {
        sink += std::chrono::steady_clock::now().time_since_epoch().count() & 1;
    }
    const double ns = static_cast<double>(ThreadCpuNs() - cpu0) / calls;
    // Kept, so that the calls cannot be taken away.
    volatile std::int64_t keep = sink;
    (void)keep;
    return ns;
}
