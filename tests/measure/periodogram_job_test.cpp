// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/periodogram_job.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace measure {
namespace {

using namespace std::chrono_literals;

SpectrumRequest Request(std::uint64_t id, std::size_t points = 64) {
    SpectrumRequest r;
    r.id = id;
    r.options.points = points;
    acquisition::Levels levels{};
    for (std::size_t k = 0; k < 4096; ++k) {
        levels.fill(static_cast<std::uint8_t>(k % 3 * 100));
        r.reports.AddReport(static_cast<std::int64_t>(k) * 1000, levels);
    }
    return r;
}

TEST(SpectrumJob, HandsBackOnItsOwnNamedThread) {
    std::promise<std::pair<SpectrumResult, std::string>> done;
    SpectrumJob job([&](SpectrumResult result) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        done.set_value({std::move(result), name});
    });
    job.Request(Request(7));
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    const auto [result, thread] = future.get();
    EXPECT_EQ(thread, "pel-spectrum");
    EXPECT_EQ(result.id, 7u);
    EXPECT_EQ(result.reports.size(), 4096u);  // handed back to be filled again
    ASSERT_TRUE(result.spectrum.Ok()) << result.spectrum.problem;
    // A tone of a third of the rate.
    EXPECT_NEAR(result.spectrum.channels[0].peaks.at(0).hertz, 1000.0 / 3,
                result.spectrum.binHertz);
}

TEST(SpectrumJob, ANewRequestReplacesOneNotStarted) {
    std::mutex m;
    std::vector<std::uint64_t> ids;
    std::promise<void> firstStarted;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> last;
    SpectrumJob job([&](SpectrumResult result) {
        if (result.id == 1) {
            firstStarted.set_value();
            released.wait();  // hold the thread while more requests come
        }
        std::lock_guard lock(m);
        ids.push_back(result.id);
        if (result.id == 4) last.set_value();
    });
    job.Request(Request(1));
    ASSERT_EQ(firstStarted.get_future().wait_for(10s), std::future_status::ready);
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t id = 2; id <= 4; ++id) job.Request(Request(id));
    // The thread is busy, and Request did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    release.set_value();
    ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
    std::lock_guard lock(m);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 4}));
    EXPECT_EQ(job.Replaced(), 2u);
}

TEST(SpectrumJob, ProblemsComeBackAsResults) {
    std::promise<SpectrumResult> done;
    SpectrumJob job([&](SpectrumResult result) { done.set_value(std::move(result)); });
    job.Request(Request(3, 100));
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get().spectrum.problem, "N must be a power of two from 64 to 65536, not 100");
}

TEST(SpectrumJob, DestroyedWhileBusyOrIdle) {
    // 17 segments of 65 536 points on eight channels, first timed here (25 ms in a plain
    // build, 2 s under ThreadSanitizer); the job is destroyed a tenth of that into the same
    // work, and must stop at its next segment, well before the work's end, handing nothing back.
    SpectrumRequest big;
    big.options.points = 65536;
    acquisition::Levels levels{};
    for (std::size_t k = 0; k < 600000; ++k) {
        levels.fill(static_cast<std::uint8_t>(k * 7));
        big.reports.AddReport(static_cast<std::int64_t>(k) * 1000, levels);
    }
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ComputeSpectrum(big.reports, big.options, big.calibration).segments, 17u);
    const auto whole = std::chrono::steady_clock::now() - start;

    std::atomic<int> calls{0};
    std::optional<SpectrumJob> job;
    job.emplace([&](SpectrumResult) { ++calls; });
    job->Request(std::move(big));
    std::this_thread::sleep_for(whole / 10);
    start = std::chrono::steady_clock::now();
    job.reset();
    const auto destroying = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(calls.load(), 0);
    EXPECT_LT(destroying, whole / 2);
    job.emplace([](SpectrumResult) {});  // idle, destroyed at the end
}

}  // namespace
}  // namespace measure
