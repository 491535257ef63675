#include "pass_plan.h"

#include <algorithm>
#include <cmath>

namespace rotorctl::track {

namespace {

// Both rotors turn at once: a step costs its larger axis.
double step(const Candidate &a, const Candidate &b) {
    return std::max(std::fabs(a.az - b.az), std::fabs(a.el - b.el));
}

// Follows the pass from `start`, to the nearest way each second.
PassPlan follow(const RotorRanges &ranges, const PointingOptions &options,
                const std::vector<orbit::Look> &looks, const Candidate &start) {
    PassPlan plan;
    plan.ok = true;
    plan.aos = start;
    Candidate at = start;
    for (std::size_t i = 1; i < looks.size(); ++i) {
        const Candidates c = candidates_for(ranges, options, looks[i].az, looks[i].el);
        if (c.count == 0) continue;  // out of reach: the station refuses it
        std::size_t best = 0;
        for (std::size_t k = 1; k < c.count; ++k)
            if (step(at, c.at[k]) < step(at, c.at[best])) best = k;
        const double d = step(at, c.at[best]);
        if (d > kLargeStep) ++plan.large_steps;
        plan.travel += d;
        at = c.at[best];
    }
    return plan;
}

}  // namespace

PassPlan best_plan(const RotorRanges &ranges, const PointingOptions &options,
                   const std::vector<orbit::Look> &looks) {
    PassPlan best;
    if (looks.empty()) return best;
    const Candidates starts = candidates_for(ranges, options, looks[0].az, looks[0].el);
    for (std::size_t k = 0; k < starts.count; ++k) {
        const PassPlan p = follow(ranges, options, looks, starts.at[k]);
        if (!best.ok || p.large_steps < best.large_steps ||
            (p.large_steps == best.large_steps && p.travel < best.travel))
            best = p;
    }
    return best;
}

}  // namespace rotorctl::track
