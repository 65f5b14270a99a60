// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers shared by the benchmark programs: a monotonic clock, percentiles, CPU time and
// peak memory, and the one output format they all use.
//
// Output: each program prints records, one a line, that bench_table reads:
//   <record> key=value key=value ...
// Anything else a program says goes to stderr.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds: the clock the sample clock's timerfd runs on.
std::int64_t NowNs();

// CPU time of the calling thread and of the whole process, in nanoseconds.
std::int64_t ThreadCpuNs();
std::int64_t ProcessCpuNs();

// CPU time of another process (user and system, all its threads, also those that ended) in
// nanoseconds, from its CPU-time clock, or else from /proc/PID/stat at the kernel's clock-tick
// resolution; -1 when neither can be read.
std::int64_t OtherProcessCpuNs(int pid);

// The threads of process `pid` (0: this process) now: id, name (comm), CPU time in nanoseconds
// (/proc/PID/task/*/schedstat) and how often the thread has gone to sleep of its own accord
// (voluntary context switches: each is one wake-up later, the cost an idle program pays most).
struct ThreadCpu {
    int tid = 0;
    std::string name;
    std::int64_t cpuNs = 0;
    std::int64_t sleeps = 0;
};
std::vector<ThreadCpu> ThreadsCpu(int pid);

// CPU time in nanoseconds that the threads named `name` in `after` took since `before`, two
// readings of ThreadsCpu: a thread new in `after` counts from nothing, one that ended between
// the two is in neither (Qt's pool threads retire after 30 s idle; summing the living threads'
// times at either end, one that retired made the span's figure negative).
std::int64_t NamedThreadsCpuNsSince(const std::vector<ThreadCpu>& before,
                                    const std::vector<ThreadCpu>& after, const std::string& name);

// The voluntary context switches of all threads of process `pid` (0: this one) alive now.
std::int64_t Sleeps(int pid);

// CPU time in nanoseconds of the process's threads whose name (comm) is `name` now, from
// /proc/self/task/*/schedstat; threads that have ended are not counted.
std::int64_t NamedThreadsCpuNs(const std::string& name);

// The thread CPU time one steady_clock::now() takes, the HID library reader's one addition per
// report (the anchor of the per-report costs), over `calls` calls.
double SteadyNowNs(int calls = 1000000);

// A KiB figure of /proc/self/status ("VmRSS:", "VmHWM:", ...), -1 when /proc cannot tell.
long StatusKiB(const std::string& key);
// The process's peak resident set (VmHWM) in KiB, -1 when /proc cannot tell.
long PeakRssKiB();

// The bytes this process has written so far, to files, pipes and sockets alike (/proc/self/io
// wchar), -1 when /proc cannot tell.
std::int64_t WrittenBytes();

// Nearest-rank percentile (0..100) of `values`; sorts a copy. 0 for an empty set.
double Percentile(std::vector<double> values, double percent);

// Reads "--name=value" options; a missing option gives `fallback`.
class Options {
  public:
    Options(int argc, char** argv);
    double Number(const std::string& name, double fallback) const;
    std::string Text(const std::string& name, const std::string& fallback) const;

  private:
    std::vector<std::pair<std::string, std::string>> values_;
};

// Builds one output record and prints it to stdout when Print is called.
class Record {
  public:
    explicit Record(std::string name) : line_(std::move(name)) {}
    Record& Add(const std::string& key, double value);
    Record& Add(const std::string& key, std::int64_t value);
    Record& Add(const std::string& key, const std::string& value);
    void Print() const;

  private:
    std::string line_;
};

// One record as read back: its name and its key=value fields; nullopt for a line without
// fields (anything else a program printed).
struct ParsedRecord {
    std::string name;
    std::map<std::string, std::string> fields;
};
std::optional<ParsedRecord> ParseRecord(const std::string& line);

}  // namespace bench
