// Time for the orbit library: an instant is seconds of UTC since
// 2000-01-01T12:00:00Z, leap seconds not counted, and taken as UT1 (a
// tracker has no Earth orientation data; the difference is under a second).
#ifndef ORBIT_INSTANT_H
#define ORBIT_INSTANT_H

#include <optional>
#include <string>
#include <string_view>

namespace orbit {

using Instant = double;  // seconds since 2000-01-01T12:00:00Z

inline constexpr double kJdJ2000 = 2451545.0;
inline constexpr double kSecondsPerDay = 86400.0;

inline double julian_date(Instant t) { return kJdJ2000 + t / kSecondsPerDay; }
inline Instant from_julian_date(double jd) { return (jd - kJdJ2000) * kSecondsPerDay; }

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long days_from_civil(int year, int month, int day);

// The instant of a civil UTC date and time; sec may carry a fraction.
Instant from_civil(int year, int month, int day, int hour, int minute, double sec);

// The instant of a Unix time (seconds since 1970-01-01T00:00:00Z).
inline Instant from_unix(double unix_seconds) { return unix_seconds - 946728000.0; }
inline double to_unix(Instant t) { return t + 946728000.0; }

// "2027-01-04T05:41:27Z", "2027-01-04T05:41:27.25Z", "2027-01-04 05:41",
// "2027-01-04T07:41:27+02:00", "2027-01-04" (midnight). Without a zone the
// time is UTC. Nothing else is accepted: no ordinal or week dates, and
// every field in range.
std::optional<Instant> parse_iso8601(std::string_view text);

// "2027-01-04T05:41:27Z", with decimals digits of the second after a point
// (0 to 6); rounded, never showing second 60.
std::string format_iso8601(Instant t, int decimals = 0);

// Greenwich mean sidereal time (IAU 1982) in radians, 0 to 2 pi, for a
// Julian date of UT1.
double gmst_radians(double jd_ut1);

}  // namespace orbit

#endif
