// Passes over a station: AOS and LOS where the elevation crosses the
// minimum (to 0.1 s), TCA at the highest point between them.
#ifndef ORBIT_PASSES_H
#define ORBIT_PASSES_H

#include <functional>
#include <vector>

#include "orbit/instant.h"
#include "orbit/sgp4.h"
#include "orbit/station.h"

namespace orbit {

struct Pass {
    Instant aos = 0, tca = 0, los = 0;
    Look aos_look, tca_look, los_look;
};

// Any target's elevation (degrees) as a function of time; a target that
// cannot be placed at t (a decayed orbit) returns a value below -90.
using ElevationAt = std::function<double(Instant)>;

// Passes of elevation above min_el that overlap [from, to]. A pass in
// progress at from starts there; one in progress at to is followed to its
// LOS, or, when still up a day after to, ends at to. Samples every step seconds, and finds passes
// shorter than that where the samples show a maximum; a pass that rises
// and sets between two samples without raising them is missed, so the
// step should be a fraction of the shortest pass that matters.
std::vector<Pass> find_passes(const ElevationAt &elevation, Instant from, Instant to, double min_el,
                              double step);

// Passes of a satellite, sampled by a step fitted to its orbit; the looks
// are filled in.
std::vector<Pass> find_passes(const Sgp4 &sat, const Station &station, Instant from, Instant to,
                              double min_el = 0.0);

}  // namespace orbit

#endif
