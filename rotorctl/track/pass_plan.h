// The turn of the azimuth (and the side of the zenith, with flip) for a
// whole pass, chosen before it rises: of the ways the rotors can look at
// the rise, the one whose following of the pass, each second to the
// nearest way there, takes the fewest large steps and then the least
// travel.
#ifndef ROTORCTL_TRACK_PASS_PLAN_H
#define ROTORCTL_TRACK_PASS_PLAN_H

#include "pointing.h"

#include "orbit/station.h"

#include <vector>

namespace rotorctl::track {

// A step larger than this between targets a second apart loses the
// satellite for a while (no rotor keeps up).
constexpr double kLargeStep = 10.0;

struct PassPlan {
    bool ok = false;         // false: no way to look at the rise
    Candidate aos;           // where to wait, the controller's degrees
    int large_steps = 0;     // over the pass, following it from there
    double travel = 0;       // degrees, the larger axis of each step
};

// looks: the pass a second apart, the rise first (a client's degrees).
PassPlan best_plan(const RotorRanges &ranges, const PointingOptions &options,
                   const std::vector<orbit::Look> &looks);

}  // namespace rotorctl::track

#endif
