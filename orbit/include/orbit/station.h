// Where a target is in a station's sky: the station on the WGS-84
// ellipsoid, the Earth-fixed frame by the sidereal time (no polar motion),
// and azimuth, geometric elevation and range.
#ifndef ORBIT_STATION_H
#define ORBIT_STATION_H

#include "orbit/instant.h"
#include "orbit/sgp4.h"
#include "orbit/vec3.h"

namespace orbit {

struct Station {
    double lat = 0;     // degrees, north positive
    double lon = 0;     // degrees, east positive
    double height = 0;  // metres above the ellipsoid
};

struct Look {
    double az = 0;        // degrees from north through east, 0 to 360
    double el = 0;        // degrees, geometric (no refraction)
    double range_km = 0;
};

// The station's place in the Earth-fixed frame, km.
Vec3 station_ecef(const Station &s);

// A true-equator frame turned into the Earth-fixed one by a sidereal angle
// (radians): the mean one for TEME, the apparent one for the true equinox.
Vec3 rotate_to_earth_fixed(Vec3 r, double sidereal);

// TEME (the propagator's frame) to Earth-fixed at t, by the mean sidereal
// time of t taken as UT1.
Vec3 teme_to_ecef(Vec3 r_teme, Instant t);

// The look from a station to an Earth-fixed point (km).
Look look_at(const Station &s, Vec3 target_ecef);

// The look at a satellite at t; false (look untouched) when the
// propagator fails there.
bool look_at(const Sgp4 &sat, const Station &s, Instant t, Look &out, Sgp4Error *why = nullptr);

// The smaller angle between two looks' directions, degrees.
double separation(const Look &a, const Look &b);

}  // namespace orbit

#endif
