/*
 * Finds where a target stands in a station's sky. A satellite is propagated, its TEME position
 * turned with the Earth, and the station's own position subtracted. The difference is then
 * projected on the local east, north and up axes. Positions are in kilometres, and angles come out
 * in degrees.
 */
#include "orbit/station.h"

#include <algorithm>
#include <cmath>

namespace orbit {

namespace {

constexpr double kWgs84A = 6378.137;  // km
constexpr double kWgs84F = 1.0 / 298.257223563;

}  // namespace

Vec3 station_ecef(const Station &s) {
    const double phi = s.lat * kDeg, lam = s.lon * kDeg;
    const double e2 = kWgs84F * (2.0 - kWgs84F);
    const double sinp = std::sin(phi), cosp = std::cos(phi);
    // Radius of curvature across the meridian: 6378.137 km at the equator, about 6399.594 at the
    // poles, where the factor (1 - e2) brings z to 6356.752.
    const double n = kWgs84A / std::sqrt(1.0 - e2 * sinp * sinp);
    const double h = s.height / 1000.0;
    return {(n + h) * cosp * std::cos(lam), (n + h) * cosp * std::sin(lam), (n * (1.0 - e2) + h) * sinp};
}

Vec3 rotate_to_earth_fixed(Vec3 r, double sidereal) {
    // Turns the axes, not the point: at 90 degrees, (1, 0, 0) becomes (0, -1, 0).
    const double c = std::cos(sidereal), s = std::sin(sidereal);
    return {c * r.x + s * r.y, -s * r.x + c * r.y, r.z};
}

Vec3 teme_to_ecef(Vec3 r_teme, Instant t) { return rotate_to_earth_fixed(r_teme, gmst_radians(julian_date(t))); }

Look look_at(const Station &s, Vec3 target) {
    const Vec3 d = target - station_ecef(s);
    const double phi = s.lat * kDeg, lam = s.lon * kDeg;
    const double sinp = std::sin(phi), cosp = std::cos(phi), sinl = std::sin(lam), cosl = std::cos(lam);
    const double east = -sinl * d.x + cosl * d.y;
    const double north = -sinp * cosl * d.x - sinp * sinl * d.y + cosp * d.z;
    const double up = cosp * cosl * d.x + cosp * sinl * d.y + sinp * d.z;
    Look l;
    l.range_km = norm(d);
    l.el = std::atan2(up, std::hypot(east, north)) / kDeg;
    l.az = std::atan2(east, north) / kDeg;
    if (l.az < 0) l.az += 360.0;
    // A tiny negative azimuth plus 360 can round to exactly 360.0; this keeps the range half-open.
    if (l.az >= 360.0) l.az -= 360.0;
    return l;
}

bool look_at(const Sgp4 &sat, const Station &s, Instant t, Look &out, Sgp4Error *why) {
    State st;
    const Sgp4Error e = sat.propagate(t, st);
    // Written on success too; out stays untouched on failure.
    if (why) *why = e;
    if (e != Sgp4Error::None) return false;
    out = look_at(s, teme_to_ecef(st.r, t));
    return true;
}

double separation(const Look &a, const Look &b) {
    const double e1 = a.el * kDeg, e2 = b.el * kDeg, da = (a.az - b.az) * kDeg;
    // The haversine form: the cosine one loses digits near zero.
    const double h = std::sin((e1 - e2) / 2);
    const double k = std::sin(da / 2);
    const double hav = h * h + std::cos(e1) * std::cos(e2) * k * k;
    // Rounding may push the root past 1, where asin gives NaN.
    return 2.0 * std::asin(std::min(1.0, std::sqrt(hav))) / kDeg;
}

}  // namespace orbit
