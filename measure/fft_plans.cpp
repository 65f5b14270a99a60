// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/fft_plans.h"

#include <map>
#include <mutex>

namespace measure {

fftw_plan RealPlan(std::size_t points) {
    static std::mutex planner;
    static std::map<std::size_t, fftw_plan> plans;  // kept to the program's end
    std::lock_guard lock(planner);
    auto it = plans.find(points);
    if (it != plans.end()) return it->second;
    // Planned on arrays of its own: FFTW_ESTIMATE writes nothing to them, and the execute calls
    // pass the caller's.
    FftBuffer<double> in(points);
    FftBuffer<fftw_complex> out(points / 2 + 1);
    const fftw_plan plan =
        fftw_plan_dft_r2c_1d(static_cast<int>(points), in.data(), out.data(), FFTW_ESTIMATE);
    plans.emplace(points, plan);
    return plan;
}

}  // namespace measure
