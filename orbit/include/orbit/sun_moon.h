// The Sun and the Moon as targets: apparent topocentric directions from
// series in Meeus, Astronomical Algorithms (2nd ed.): the Sun by chapter 25
// (about 0.01 degree in longitude), the Moon by chapter 47's
// ELP-2000/82 terms (about 10 arcseconds in longitude, 4 in latitude),
// nutation by chapter 22's main terms. Terrestrial time is UTC plus the
// leap seconds plus 32.184 s.
#ifndef ORBIT_SUN_MOON_H
#define ORBIT_SUN_MOON_H

#include "orbit/instant.h"
#include "orbit/station.h"
#include "orbit/vec3.h"

namespace orbit {

// TT minus UTC at t, seconds.
double tt_minus_utc(Instant t);

// Apparent geocentric place in the true equator and equinox of date, km.
Vec3 sun_apparent(Instant t);
Vec3 moon_apparent(Instant t);

// Greenwich apparent sidereal time, radians, for t taken as UT1.
double gast_radians(Instant t);

// The topocentric look (range in km).
Look sun_look(const Station &s, Instant t);
Look moon_look(const Station &s, Instant t);

}  // namespace orbit

#endif
