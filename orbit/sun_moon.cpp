/*
 * Evaluates truncated series for the Sun and the Moon and turns the results into directions seen
 * from a station. Each body's time goes through centuries_tt to an ecliptic longitude, latitude
 * and distance, nutation is added to the longitude, and from_ecliptic gives a geocentric vector in
 * kilometres on the true equator of date. The look functions then rotate that vector by apparent
 * sidereal time and hand it to look_at. Nothing is kept between calls, so they may come in any
 * order.
 */
#include "orbit/sun_moon.h"

#include <cmath>

namespace orbit {

namespace {

constexpr double kAuKm = 149597870.7;
constexpr double kArcsec = kDeg / 3600.0;

double rev(double deg) {
    // fmod keeps the sign of its argument: -390 leaves -30, which becomes 330.
    double d = std::fmod(deg, 360.0);
    return d < 0 ? d + 360.0 : d;
}

// Julian centuries of TT since J2000.0.
double centuries_tt(Instant t) { return (t + tt_minus_utc(t)) / (36525.0 * kSecondsPerDay); }

struct Nutation {
    double dpsi;     // in longitude, radians
    double epsilon;  // true obliquity, radians
};

// Chapter 22, the terms over 0.1": good to 0.5" in longitude, 0.1" in obliquity.
Nutation nutation(double T) {
    // Longitude of the Moon's ascending node. At about 1934 degrees a century it goes round once
    // in 18.6 years, which is the period of the largest nutation term.
    const double omega = (125.04452 - 1934.136261 * T + 0.0020708 * T * T + T * T * T / 450000.0) * kDeg;
    const double ls = (280.4665 + 36000.7698 * T) * kDeg;
    const double lm = (218.3165 + 481267.8813 * T) * kDeg;
    // The amplitudes are in arcseconds while the angles are already in radians; the conversion of
    // the sums waits for the return.
    const double dpsi = -17.20 * std::sin(omega) - 1.32 * std::sin(2 * ls) - 0.23 * std::sin(2 * lm) +
                        0.21 * std::sin(2 * omega);
    const double deps = 9.20 * std::cos(omega) + 0.57 * std::cos(2 * ls) + 0.10 * std::cos(2 * lm) -
                        0.09 * std::cos(2 * omega);
    // Mean obliquity in arcseconds: 84381.448 / 3600 is about 23.4393 degrees at T = 0.
    const double eps0 = 84381.448 - 46.8150 * T - 0.00059 * T * T + 0.001813 * T * T * T;
    return {dpsi * kArcsec, (eps0 + deps) * kArcsec};
}

// Ecliptic of date to the true equator of date.
Vec3 from_ecliptic(double lambda, double beta, double distance, double epsilon) {
    const double x = distance * std::cos(beta) * std::cos(lambda);
    const double y = distance * std::cos(beta) * std::sin(lambda);
    const double z = distance * std::sin(beta);
    const double ce = std::cos(epsilon), se = std::sin(epsilon);
    // A turn about the x axis, which points to the equinox and so is shared by both frames. With
    // beta 0 and lambda 90 degrees the result is distance * (0, ce, se), so the declination equals
    // the obliquity.
    return {x, ce * y - se * z, se * y + ce * z};
}

// Chapter 47: multiples of D, M, M', F and the coefficient of sin (in
// 1e-6 degree) for longitude, of cos (in metres) for distance.
struct LrTerm {
    signed char d, m, mp, f;
    int l;
    int r;
};
// The first row adds 6.288774 degrees * sin(M') to the longitude and -20905.355 km * cos(M') to
// the distance. A zero coefficient means that the row serves only the other sum, as in the last
// one.
constexpr LrTerm kLr[] = {
    {0, 0, 1, 0, 6288774, -20905355}, {2, 0, -1, 0, 1274027, -3699111}, {2, 0, 0, 0, 658314, -2955968},
    {0, 0, 2, 0, 213618, -569925},    {0, 1, 0, 0, -185116, 48888},     {0, 0, 0, 2, -114332, -3149},
    {2, 0, -2, 0, 58793, 246158},     {2, -1, -1, 0, 57066, -152138},   {2, 0, 1, 0, 53322, -170733},
    {2, -1, 0, 0, 45758, -204586},    {0, 1, -1, 0, -40923, -129620},   {1, 0, 0, 0, -34720, 108743},
    {0, 1, 1, 0, -30383, 104755},     {2, 0, 0, -2, 15327, 10321},      {0, 0, 1, 2, -12528, 0},
    {0, 0, 1, -2, 10980, 79661},      {4, 0, -1, 0, 10675, -34782},     {0, 0, 3, 0, 10034, -23210},
    {4, 0, -2, 0, 8548, -21636},      {2, 1, -1, 0, -7888, 24208},      {2, 1, 0, 0, -6766, 30824},
    {1, 0, -1, 0, -5163, -8379},      {1, 1, 0, 0, 4987, -16675},       {2, -1, 1, 0, 4036, -12831},
    {2, 0, 2, 0, 3994, -10445},       {4, 0, 0, 0, 3861, -11650},       {2, 0, -3, 0, 3665, 14403},
    {0, 1, -2, 0, -2689, -7003},      {2, 0, -1, 2, -2602, 0},          {2, -1, -2, 0, 2390, 10056},
    {1, 0, 1, 0, -2348, 6322},        {2, -2, 0, 0, 2236, -9884},       {0, 1, 2, 0, -2120, 5751},
    {0, 2, 0, 0, -2069, 0},           {2, -2, -1, 0, 2048, -4950},      {2, 0, 1, -2, -1773, 4130},
    {2, 0, 0, 2, -1595, 0},           {4, -1, -1, 0, 1215, -3958},      {0, 0, 2, 2, -1110, 0},
    {3, 0, -1, 0, -892, 3258},        {2, 1, 1, 0, -810, 2616},         {4, -1, -2, 0, 759, -1897},
    {0, 2, -1, 0, -713, -2117},       {2, 2, -1, 0, -700, 2354},        {2, 1, -2, 0, 691, 0},
    {2, -1, 0, -2, 596, 0},           {4, 0, 1, 0, 549, -1423},         {0, 0, 4, 0, 537, -1117},
    {4, -1, 0, 0, 520, -1571},        {1, 0, -2, 0, -487, -1739},       {2, 1, 0, -2, -399, 0},
    {0, 0, 2, -2, -381, -4421},       {1, 1, 1, 0, 351, 0},             {3, 0, -2, 0, -340, 0},
    {4, 0, -3, 0, 330, 0},            {2, -1, 2, 0, 327, 0},            {0, 2, 1, 0, -323, 1165},
    {1, 1, -1, 0, 299, 0},            {2, 0, 3, 0, 294, 0},             {2, 0, -1, -2, 0, 8752},
};

// Latitude: the coefficient of sin in 1e-6 degree.
struct BTerm {
    signed char d, m, mp, f;
    int b;
};
constexpr BTerm kB[] = {
    {0, 0, 0, 1, 5128122}, {0, 0, 1, 1, 280602}, {0, 0, 1, -1, 277693}, {2, 0, 0, -1, 173237},
    {2, 0, -1, 1, 55413},  {2, 0, -1, -1, 46271}, {2, 0, 0, 1, 32573},  {0, 0, 2, 1, 17198},
    {2, 0, 1, -1, 9266},   {0, 0, 2, -1, 8822},  {2, -1, 0, -1, 8216},  {2, 0, -2, -1, 4324},
    {2, 0, 1, 1, 4200},    {2, 1, 0, -1, -3359}, {2, -1, -1, 1, 2463},  {2, -1, 0, 1, 2211},
    {2, -1, -1, -1, 2065}, {0, 1, -1, -1, -1870}, {4, 0, -1, -1, 1828}, {0, 1, 0, 1, -1794},
    {0, 0, 0, 3, -1749},   {0, 1, -1, 1, -1565}, {1, 0, 0, 1, -1491},   {0, 1, 1, 1, -1475},
    {0, 1, 1, -1, -1410},  {0, 1, 0, -1, -1344}, {1, 0, 0, -1, -1335},  {0, 0, 3, 1, 1107},
    {4, 0, 0, -1, 1021},   {4, 0, -1, 1, 833},   {0, 0, 1, -3, 777},    {4, 0, -2, 1, 671},
    {2, 0, 0, -3, 607},    {2, 0, 2, -1, 596},   {2, -1, 1, -1, 491},   {2, 0, -2, 1, -451},
    {0, 0, 3, -1, 439},    {2, 0, 2, 1, 422},    {2, 0, -3, -1, 421},   {2, 1, -1, 1, -366},
    {2, 1, 0, 1, -351},    {4, 0, 0, 1, 331},    {2, -1, 1, 1, 315},    {2, -2, 0, -1, 302},
    {0, 0, 1, 3, -283},    {2, 1, 1, -1, -229},  {1, 1, 0, -1, 223},    {1, 1, 0, 1, 223},
    {0, 1, -2, -1, -220},  {2, 1, -1, -1, -220}, {1, 0, 1, 1, -185},    {2, -1, -2, -1, 181},
    {0, 1, 2, 1, -177},    {4, 0, -2, -1, 176},  {4, -1, -1, -1, 166},  {1, 0, 1, -1, -164},
    {4, 0, 1, -1, 132},    {1, 0, -1, -1, -119}, {4, -1, 0, -1, 115},   {2, -2, 0, 1, 107},
};

// Terms with the Sun's anomaly M shrink with the Earth's eccentricity.
double eccentricity_factor(int m, double e) {
    // Only the size of the multiple counts, so M and -M get the same factor. Anything above 1 is
    // treated as 2, which holds for both tables; a row with 3 would need another case here.
    const int k = m < 0 ? -m : m;
    return k == 0 ? 1.0 : k == 1 ? e : e * e;
}

}  // namespace

double tt_minus_utc(Instant t) {
    // TAI - UTC from each leap second on (UTC dates of 1972 onwards).
    struct Leap {
        short year;
        signed char month;
        signed char seconds;
    };
    static constexpr Leap kLeaps[] = {
        {1972, 1, 10}, {1972, 7, 11}, {1973, 1, 12}, {1974, 1, 13}, {1975, 1, 14}, {1976, 1, 15},
        {1977, 1, 16}, {1978, 1, 17}, {1979, 1, 18}, {1980, 1, 19}, {1981, 7, 20}, {1982, 7, 21},
        {1983, 7, 22}, {1985, 7, 23}, {1988, 1, 24}, {1990, 1, 25}, {1991, 1, 26}, {1992, 7, 27},
        {1993, 7, 28}, {1994, 7, 29}, {1996, 1, 30}, {1997, 7, 31}, {1999, 1, 32}, {2006, 1, 33},
        {2009, 1, 34}, {2012, 7, 35}, {2015, 7, 36}, {2017, 1, 37},
    };
    int tai_utc = 10;
    // The last row already reached wins, so the rows must stay in ascending order. A date in
    // mid-2016 stops at 36 and returns 68.184 s. Dates before 1972 keep the initial 10, and dates
    // after the last row keep 37 until a new one is appended.
    for (const Leap &l : kLeaps)
        if (t >= from_civil(l.year, l.month, 1, 0, 0, 0)) tai_utc = l.seconds;
    return tai_utc + 32.184;
}

double gast_radians(Instant t) {
    const Nutation n = nutation(centuries_tt(t));
    // The equation of the equinoxes: nutation in longitude projected on the equator. It moves the
    // zero point of mean sidereal time to the true equinox, from which the Sun and Moon vectors
    // are measured.
    return gmst_radians(julian_date(t)) + n.dpsi * std::cos(n.epsilon);
}

Vec3 sun_apparent(Instant t) {
    const double T = centuries_tt(t);
    const double l0 = 280.46646 + 36000.76983 * T + 0.0003032 * T * T;
    const double m = (357.52911 + 35999.05029 * T - 0.0001537 * T * T) * kDeg;
    const double e = 0.016708634 - 0.000042037 * T - 0.0000001267 * T * T;
    // Equation of the centre, in degrees although m is in radians; hence it is added to l0 as it
    // is, but scaled by kDeg for the true anomaly.
    const double c = (1.914602 - 0.004817 * T - 0.000014 * T * T) * std::sin(m) +
                     (0.019993 - 0.000101 * T) * std::sin(2 * m) + 0.000289 * std::sin(3 * m);
    const double nu = m + c * kDeg;
    // Distance on the ellipse: near T = 0 it runs from about 0.9833 at perihelion to 1.0167 at
    // aphelion.
    const double r = 1.000001018 * (1 - e * e) / (1 + e * std::cos(nu));  // AU
    const Nutation n = nutation(T);
    // Mean equinox of date, plus nutation and the annual aberration.
    const double lambda = rev(l0 + c) * kDeg + n.dpsi - 20.4898 * kArcsec / r;
    return from_ecliptic(lambda, 0.0, r * kAuKm, n.epsilon);
}

Vec3 moon_apparent(Instant t) {
    const double T = centuries_tt(t);
    const double T2 = T * T, T3 = T2 * T, T4 = T3 * T;
    // These five arguments stay in degrees, because the loops multiply them by small integers and
    // convert once. Reducing them first keeps the sums small: at T = 0.25 the linear term here
    // alone exceeds 120000 degrees.
    const double lp = rev(218.3164477 + 481267.88123421 * T - 0.0015786 * T2 + T3 / 538841.0 - T4 / 65194000.0);
    const double d = rev(297.8501921 + 445267.1114034 * T - 0.0018819 * T2 + T3 / 545868.0 - T4 / 113065000.0);
    const double m = rev(357.5291092 + 35999.0502909 * T - 0.0001536 * T2 + T3 / 24490000.0);
    const double mp = rev(134.9633964 + 477198.8675055 * T + 0.0087414 * T2 + T3 / 69699.0 - T4 / 14712000.0);
    const double f = rev(93.2720950 + 483202.0175233 * T - 0.0036539 * T2 - T3 / 3526000.0 + T4 / 863310000.0);
    // Unlike the five above, a1 to a3 are already in radians and must not be scaled by kDeg again.
    const double a1 = rev(119.75 + 131.849 * T) * kDeg;
    const double a2 = rev(53.09 + 479264.290 * T) * kDeg;
    const double a3 = rev(313.45 + 481266.484 * T) * kDeg;
    // A scale relative to T = 0, where it is 1, and not the eccentricity itself; at T = 0.25 it is
    // about 0.99937.
    const double e = 1.0 - 0.002516 * T - 0.0000074 * T2;

    // Running sums in the units of the tables: sl and sb in 1e-6 degree, sr in metres.
    double sl = 0, sr = 0, sb = 0;
    for (const LrTerm &k : kLr) {
        // The row {2, 0, -1, 0} gives 2D - M'. The sine and the cosine share this argument, so
        // longitude and distance are summed in one pass.
        const double arg = (k.d * d + k.m * m + k.mp * mp + k.f * f) * kDeg;
        const double w = eccentricity_factor(k.m, e);
        sl += w * k.l * std::sin(arg);
        sr += w * k.r * std::cos(arg);
    }
    for (const BTerm &k : kB) {
        const double arg = (k.d * d + k.m * m + k.mp * mp + k.f * f) * kDeg;
        sb += eccentricity_factor(k.m, e) * k.b * std::sin(arg);
    }
    // Venus, Jupiter and the Earth's flattening.
    sl += 3958 * std::sin(a1) + 1962 * std::sin((lp - f) * kDeg) + 318 * std::sin(a2);
    sb += -2235 * std::sin(lp * kDeg) + 382 * std::sin(a3) + 175 * std::sin(a1 - f * kDeg) +
          175 * std::sin(a1 + f * kDeg) + 127 * std::sin((lp - mp) * kDeg) - 115 * std::sin((lp + mp) * kDeg);

    const Nutation n = nutation(T);
    // Nutation shifts the equinox along the ecliptic, so it enters the longitude but not the
    // latitude below.
    const double lambda = (lp + sl / 1e6) * kDeg + n.dpsi;
    const double beta = sb / 1e6 * kDeg;
    // Kilometres: the first row alone, at M' = 0, brings the mean 385000.56 down to about
    // 364095.2.
    const double distance = 385000.56 + sr / 1000.0;
    return from_ecliptic(lambda, beta, distance, n.epsilon);
}

Look sun_look(const Station &s, Instant t) {
    // Apparent sidereal time is needed here, since the vector refers to the true equinox;
    // teme_to_ecef uses the mean one for satellites.
    return look_at(s, rotate_to_earth_fixed(sun_apparent(t), gast_radians(t)));
}

Look moon_look(const Station &s, Instant t) {
    // look_at subtracts the station's position, so parallax, close to a degree for the Moon at the
    // horizon, is included. Refraction is not applied, and the elevation is the geometric one.
    return look_at(s, rotate_to_earth_fixed(moon_apparent(t), gast_radians(t)));
}

}  // namespace orbit
