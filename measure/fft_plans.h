// SPDX-License-Identifier: GPL-3.0-or-later
// FFTW's real-to-complex plans, one per size for the whole program, made on first use and kept.
// FFTW's planner is not thread-safe, so making a plan is done under one lock; a plan's execute
// call on arrays of its own (fftw_execute_dft_r2c) is, so the transforms run unlocked on any
// thread. Plans are made with FFTW_ESTIMATE: measuring takes 0.8 s for 65 536 points (each
// time a program starts) to run the transform about a third faster (see bench/RESULTS.md).
//
// Thread: any. A failure cannot happen short of memory: FFTW aborts when it has none.
#pragma once

#include <fftw3.h>

#include <cstddef>

namespace measure {

// The plan for `points` real values to points / 2 + 1 complex ones, for arrays from
// FftBuffer (aligned as FFTW wants them).
fftw_plan RealPlan(std::size_t points);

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
