// SPDX-License-Identifier: GPL-3.0-or-later
// Spectra worked out on a thread of their own ("pel-spectrum"), so that a window never waits
// for one: Request hands over a span's reports and returns at once; the thread computes and
// calls the callback with the result. A request that came while another was being computed
// waits for it; a newer request replaces one not started (only the latest counts to a window
// that refreshes its figures). Once idle after a size's first spectrum, the thread makes
// FFTW's faster plan for it (measure/fft_plans.h): up to 0.75 s, once, that a request coming
// then waits.
//
// Threads: Request from any thread (the window's), never blocking on a computation (it takes
// one lock for as long as a move of the request takes). The callback runs on the job's thread:
// the caller posts what it gets to its own (the window as a queued signal); it must not destroy
// the job. The destructor stops a computation at its next segment (or waits
// for a plan being made) and joins the thread; the callback is not called after it returned. No Qt.
//
// A window's use: CopyReports of its span into the reports the last result handed back (so no
// new pages are taken), Request with a new id; in the callback, post the result to the window's
// thread (a queued signal) and there drop any whose id is not the latest asked for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "measure/periodogram.h"

namespace measure {

struct SpectrumRequest {
    std::uint64_t id = 0;  // handed back with the result, to tell an old one
    SpanReports reports;
    SpectrumOptions options;
    calibration::Channels calibration = calibration::kDefaultChannels;
};

struct SpectrumResult {
    std::uint64_t id = 0;
    Spectrum spectrum;
    // The request's reports, handed back so that the next request's CopyReports can fill
    // them again without taking new pages from the system.
    SpanReports reports;
    double computeMillis = 0.0;  // the thread's time for it
};

class SpectrumJob {
  public:
    using Callback = std::function<void(SpectrumResult)>;

    explicit SpectrumJob(Callback done);
    ~SpectrumJob();
    SpectrumJob(const SpectrumJob&) = delete;
    SpectrumJob& operator=(const SpectrumJob&) = delete;

    void Request(SpectrumRequest request);
    // Requests replaced before they started, since the job was made.
    std::uint64_t Replaced() const { return replaced_.load(); }

  private:
    void Run();

    Callback done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<SpectrumRequest> pending_;
    bool quit_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> replaced_{0};
    std::thread thread_;
};

}  // namespace measure
