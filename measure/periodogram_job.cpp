// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/periodogram_job.h"

#include <chrono>

#include "measure/fft_plans.h"
#include "process/thread_name.h"

namespace measure {

// Computes spectra one at a time on a single worker thread started here. Request puts a request in
// a slot that holds one, under the mutex, and wakes Run, which moves it out, computes with the
// lock released and hands the result to the callback on the worker thread. The destructor raises
// the quit flag and the stop flag, wakes the worker and joins it, so the members outlive the
// thread that uses them.
SpectrumJob::SpectrumJob(Callback done) : done_(std::move(done)) {
    thread_ = std::thread([this] { Run(); });
}

SpectrumJob::~SpectrumJob() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        pending_.reset();
    }
    stop_.store(true);
    wake_.notify_one();
    thread_.join();
}

void SpectrumJob::Request(SpectrumRequest request) {
    std::optional<SpectrumRequest> old;  // freed outside the lock
    {
        std::lock_guard lock(mutex_);
        if (pending_) {
            old = std::move(pending_);
            replaced_.fetch_add(1);
        }
        pending_ = std::move(request);
    }
    wake_.notify_one();
}

void SpectrumJob::Run() {
    process::NameThisThread("spectrum");
    for (;;) {
        SpectrumRequest request;
        {
            std::unique_lock lock(mutex_);
            // The predicate is tested before sleeping, so a request made while the thread was
            // computing is found although its notification went unheard.
            wake_.wait(lock, [this] { return quit_ || pending_.has_value(); });
            if (quit_) return;
            request = std::move(*pending_);
            pending_.reset();
        }
        const auto start = std::chrono::steady_clock::now();
        SpectrumResult result;
        result.id = request.id;
        result.spectrum =
            ComputeSpectrum(request.reports, request.options, request.calibration, &stop_);
        result.reports = std::move(request.reports);
        result.computeMillis =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // Only the destructor sets stop_, so a computation cut short is never handed to the
        // callback.
        if (stop_.load()) return;
        done_(std::move(result));
        // With nothing else to do, a faster plan for the size asked for (once, 0.75 s at
        // 65 536 points); a request that comes meanwhile waits for it.
        bool idle = false;
        {
            std::lock_guard lock(mutex_);
            idle = !pending_ && !quit_;
        }
        if (idle && PointsProblem(request.options.points).empty())
            MeasurePlan(request.options.points);
    }
}

}  // namespace measure
