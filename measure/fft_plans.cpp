// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/fft_plans.h"

#include <map>
#include <mutex>
#include <vector>

namespace measure {
namespace {

struct Plans {
    std::mutex planner;
    std::map<std::size_t, fftw_plan> best;
    std::map<std::size_t, bool> measured;
    std::vector<fftw_plan> replaced;  // kept: a thread may be running one
};

Plans& ThePlans() {
    // Never destroyed: a thread may still run a plan while the program ends.
    static Plans* const plans = new Plans;
    return *plans;
}

// Planned on arrays of its own: FFTW_MEASURE writes to them, and the execute calls pass the
// caller's.
fftw_plan Make(std::size_t points, unsigned flags) {
    FftBuffer<double> in(points);
    FftBuffer<fftw_complex> out(points / 2 + 1);
    return fftw_plan_dft_r2c_1d(static_cast<int>(points), in.data(), out.data(), flags);
}

}  // namespace

fftw_plan RealPlan(std::size_t points) {
    Plans& plans = ThePlans();
    std::lock_guard lock(plans.planner);
    auto it = plans.best.find(points);
    if (it != plans.best.end()) return it->second;
    const fftw_plan plan = Make(points, FFTW_ESTIMATE);
    plans.best.emplace(points, plan);
    return plan;
}

bool MeasurePlan(std::size_t points) {
    Plans& plans = ThePlans();
    std::lock_guard lock(plans.planner);
    if (plans.measured[points]) return false;
    const fftw_plan plan = Make(points, FFTW_MEASURE);
    auto it = plans.best.find(points);
    if (it != plans.best.end()) plans.replaced.push_back(it->second);
    plans.best[points] = plan;
    plans.measured[points] = true;
    return true;
}

}  // namespace measure
