// SPDX-License-Identifier: GPL-3.0-or-later
// The board as the benchmarks play it: a thread that pushes one report a millisecond through a
// scripted device source, so that the program under measure reads 1000 reports a second through
// the real HID library.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/hid/scripted_device_source.h"

namespace bench {

// Report number `sequence` of a board sending `rate` a second: bytes 1 to 3 carry the number, so
// that the levels tell which report they came from; bytes 4 to 8 follow a sine of 2 s.
std::vector<std::uint8_t> BoardReport(std::uint32_t sequence, int rate);

// On a timerfd of 1 / `rate` s it pushes one report per expiration to `path`, numbered from 1.
// Runs SCHED_FIFO where it may: the board's reports arrive through the kernel's interrupt
// handling, which no busy process delays.
class BoardFeeder {
  public:
    // `beforePush`, when set, is called on the feeder's thread with each report's number just
    // before it is pushed; false leaves the rest of that expiration's reports unpushed.
    BoardFeeder(hid::testing::ScriptedDeviceSource& source, std::string path, int rate = 1000,
                std::function<bool(std::uint32_t sequence)> beforePush = {})
        : source_(source),
          path_(std::move(path)),
          rate_(rate),
          beforePush_(std::move(beforePush)) {}
    ~BoardFeeder() { Stop(); }

    void Start();
    void Stop();
    // The feeder's own CPU time so far and the next number it will push.
    std::int64_t CpuNs() const { return cpuNs_; }
    std::uint32_t Next() const { return next_; }
    // Pushes that found the board's connection closed.
    std::int64_t FailedPushes() const { return failedPushes_; }
    bool Realtime() const { return realtime_; }
    // The feeder thread's voluntary context switches so far.
    std::int64_t Sleeps() const;

  private:
    void Run();

    hid::testing::ScriptedDeviceSource& source_;
    const std::string path_;
    const int rate_;
    const std::function<bool(std::uint32_t)> beforePush_;
    std::atomic<int> tid_{0};
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> cpuNs_{0};
    std::atomic<std::uint32_t> next_{1};
    std::atomic<std::int64_t> failedPushes_{0};
    std::atomic<bool> realtime_{false};
};

}  // namespace bench
