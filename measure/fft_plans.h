// SPDX-License-Identifier: GPL-3.0-or-later
// FFTW's real-to-complex plans, one per size for the whole program, made on first use and kept.
// FFTW's planner is not thread-safe, so making a plan is done under one lock; a plan's execute
// call on arrays of its own (fftw_execute_dft_r2c) is, so the transforms run unlocked on any
// thread.
//
// A plan is first made with FFTW_ESTIMATE (3 ms for 65 536 points). FFTW_MEASURE's runs the
// transform about 30 % faster but takes 0.75 s to make at that size, each time a program starts:
// the spectrum job makes it while it has nothing else to do, and from then on RealPlan gives it;
// a program that computes once (`pelidron --measure`) keeps the first. Both give the same
// figures: over eight channels at 1024 and at 65 536 points no bin's float differed, nor any
// peak by 1e-9 (bench/RESULTS.md for the times).
//
// Thread: any. A failure cannot happen short of memory: FFTW aborts when it has none.
#pragma once

#include <fftw3.h>

#include <cstddef>

namespace measure {

// The best plan made so far for `points` real values to points / 2 + 1 complex ones, for arrays
// from FftBuffer (aligned as FFTW wants them). A plan handed out stays valid to the program's
// end, also once a better one is made.
fftw_plan RealPlan(std::size_t points);

// Makes FFTW_MEASURE's plan for `points` unless made already; true when it had to.
bool MeasurePlan(std::size_t points);

// An array fftw_malloc'd, freed with it.
template <typename T>
class FftBuffer {
  public:
    explicit FftBuffer(std::size_t count)
        : data_(static_cast<T*>(fftw_malloc(sizeof(T) * count))), count_(count) {}
    ~FftBuffer() { fftw_free(data_); }
    FftBuffer(const FftBuffer&) = delete;
    FftBuffer& operator=(const FftBuffer&) = delete;
    T* data() { return data_; }
    std::size_t size() const { return count_; }

  private:
    T* data_;
    std::size_t count_;
};

}  // namespace measure
