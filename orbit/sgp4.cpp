/*
 * Turns a mean element set into position and velocity at a chosen time. The constructor converts
 * the elements, works out the coefficients that do not depend on time and tries the epoch itself;
 * propagate_minutes then applies secular, long-period and short-period terms in that order. Orbits
 * of 225 minutes or more also go through init_deep_space once, and through deep_secular and
 * deep_periodic on each propagation. Propagating changes no member, so times may be asked for in
 * any order. Inside, lengths are in Earth radii, angles in radians and time in minutes; kilometres
 * and seconds appear in the final state.
 */
#include "orbit/sgp4.h"

#include <cmath>

namespace orbit {

namespace {

// WGS-72, as the element sets are fitted with.
constexpr double kMu = 398600.8;             // km3/s2
constexpr double kEarthRadius = 6378.135;    // km
// The square root of the gravitational parameter in Earth radii and minutes, about 0.0743669. With
// it a semi-major axis is (kXke / n)^(2/3) for n in rad/min, the conversion used throughout.
const double kXke = 60.0 / std::sqrt(kEarthRadius * kEarthRadius * kEarthRadius / kMu);
constexpr double kJ2 = 0.001082616;
constexpr double kJ3 = -0.00000253881;
constexpr double kJ4 = -0.00000165597;
constexpr double kJ3oJ2 = kJ3 / kJ2;
constexpr double kX2o3 = 2.0 / 3.0;
// The divisor used in place of 1 + cos i when the inclination is so near 180 degrees that the sum
// vanishes.
constexpr double kTemp4 = 1.5e-12;
constexpr double kMinutesPerDay = 1440.0;

// Lunar and solar constants of the deep-space terms.
constexpr double kZns = 1.19459e-5, kZes = 0.01675, kZnl = 1.5835218e-4, kZel = 0.05490;
constexpr double kRptim = 4.37526908801129966e-3;  // Earth's rotation, rad/min

double cube(double x) { return x * x * x; }

}  // namespace

// Returns string literals, which the caller must not free. A value with no enumerator, such as 5,
// leaves the switch and gets the last text.
const char *sgp4_error_text(Sgp4Error e) {
    switch (e) {
    case Sgp4Error::None: return "no error";
    case Sgp4Error::MeanEccentricity: return "mean eccentricity out of range";
    case Sgp4Error::MeanMotion: return "mean motion not positive";
    case Sgp4Error::PerturbedEccentricity: return "perturbed eccentricity out of range";
    case Sgp4Error::SemiLatusRectum: return "semi-latus rectum negative";
    case Sgp4Error::Decayed: return "satellite has decayed";
    }
    return "unknown error";
}

// The order of the blocks matters: the rates feed init_deep_space, the deep-space choice settles
// simple_ before the higher drag terms are computed, and the trial propagation reads them all. An
// unusable set is reported through init_error(), not by an exception thrown here.
Sgp4::Sgp4(const Elements &el) : epoch_(el.epoch) {
    // 1440 / 2 pi is about 229.18, so 15.5 rev/day becomes 0.06763 rad/min.
    const double xpdotp = kMinutesPerDay / kTwoPi;  // rev/day to rad/min
    ecco_ = el.eccentricity;
    inclo_ = el.inclination * kDeg;
    nodeo_ = el.raan * kDeg;
    argpo_ = el.arg_perigee * kDeg;
    mo_ = el.mean_anomaly * kDeg;
    bstar_ = el.bstar;
    const double no_kozai = el.mean_motion / xpdotp;
    // Days since 1950 January 0.0, as the lunar-solar terms count them, by
    // way of the Julian date: its rounding is part of the published results.
    const double epoch1950 = julian_date(epoch_) - 2433281.5;

    // Recover the original mean motion and semi-major axis from Kozai's.
    const double eccsq = ecco_ * ecco_;
    const double omeosq = 1.0 - eccsq;
    const double rteosq = std::sqrt(omeosq);
    const double cosio = std::cos(inclo_);
    const double cosio2 = cosio * cosio;
    // A first axis from the published mean motion is corrected for J2, and the correction is then
    // evaluated again at the better axis. At 15.5 rev/day ak is about 1.065 Earth radii. From here
    // on no_, not no_kozai, is the mean motion in use.
    const double ak = std::pow(kXke / no_kozai, kX2o3);
    const double d1 = 0.75 * kJ2 * (3.0 * cosio2 - 1.0) / (rteosq * omeosq);
    double del = d1 / (ak * ak);
    const double adel = ak * (1.0 - del * del - del * (1.0 / 3.0 + 134.0 * del * del / 81.0));
    del = d1 / (adel * adel);
    no_ = no_kozai / (1.0 + del);
    const double ao = std::pow(kXke / no_, kX2o3);
    const double sinio = std::sin(inclo_);
    const double po = ao * omeosq;
    const double con42 = 1.0 - 5.0 * cosio2;
    // Amounts to 3 cos^2 i - 1, the form propagate_minutes uses when it recomputes it for
    // deep-space orbits.
    con41_ = -con42 - cosio2 - cosio2;
    const double posq = po * po;
    const double rp = ao * (1.0 - ecco_);

    // Drag: the atmosphere's s and q0 by perigee height.
    simple_ = rp < 220.0 / kEarthRadius + 1.0;
    double sfour = 78.0 / kEarthRadius + 1.0;
    double qzms24 = std::pow((120.0 - 78.0) / kEarthRadius, 4);
    const double perige = (rp - 1.0) * kEarthRadius;
    // Low perigees pull the reference height s down with them: at 140 km it is 62 km, and below 98
    // km it stays at 20. Both limits join without a jump, since 156 - 78 = 78 and 98 - 78 = 20.
    // sfour is in km until qzms24 has been formed, then goes back to Earth radii from the centre.
    if (perige < 156.0) {
        sfour = perige < 98.0 ? 20.0 : perige - 78.0;
        qzms24 = std::pow((120.0 - sfour) / kEarthRadius, 4);
        sfour = sfour / kEarthRadius + 1.0;
    }
    const double pinvsq = 1.0 / posq;
    const double tsi = 1.0 / (ao - sfour);
    eta_ = ao * ecco_ * tsi;
    const double etasq = eta_ * eta_;
    const double eeta = ecco_ * eta_;
    const double psisq = std::fabs(1.0 - etasq);
    const double coef = qzms24 * std::pow(tsi, 4);
    const double coef1 = coef / std::pow(psisq, 3.5);
    const double cc2 = coef1 * no_ *
                       (ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                        0.375 * kJ2 * tsi / psisq * con41_ * (8.0 + 3.0 * etasq * (8.0 + etasq)));
    cc1_ = bstar_ * cc2;
    double cc3 = 0.0;
    // Divides by the eccentricity, so a nearly circular orbit leaves the term at zero. xmcof_
    // below has the same limit because eeta also vanishes with the eccentricity.
    if (ecco_ > 1.0e-4) cc3 = -2.0 * coef * tsi * kJ3oJ2 * no_ * sinio / ecco_;
    x1mth2_ = 1.0 - cosio2;
    cc4_ = 2.0 * no_ * coef1 * ao * omeosq *
           (eta_ * (2.0 + 0.5 * etasq) + ecco_ * (0.5 + 2.0 * etasq) -
            kJ2 * tsi / (ao * psisq) *
                (-3.0 * con41_ * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                 0.75 * x1mth2_ * (2.0 * etasq - eeta * (1.0 + etasq)) * std::cos(2.0 * argpo_)));
    cc5_ = 2.0 * coef1 * ao * omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);

    // Secular rates of the mean anomaly, the perigee and the node.
    const double cosio4 = cosio2 * cosio2;
    // temp1 carries the first-order J2 effect, temp2 the second-order one and temp3 that of J4;
    // the three rates below are sums of these, each with its own polynomial in cos i.
    const double temp1 = 1.5 * kJ2 * pinvsq * no_;
    const double temp2 = 0.5 * temp1 * kJ2 * pinvsq;
    const double temp3 = -0.46875 * kJ4 * pinvsq * pinvsq * no_;
    mdot_ = no_ + 0.5 * temp1 * rteosq * con41_ +
            0.0625 * temp2 * rteosq * (13.0 - 78.0 * cosio2 + 137.0 * cosio4);
    argpdot_ = -0.5 * temp1 * con42 + 0.0625 * temp2 * (7.0 - 114.0 * cosio2 + 395.0 * cosio4) +
               temp3 * (3.0 - 36.0 * cosio2 + 49.0 * cosio4);
    const double xhdot1 = -temp1 * cosio;
    nodedot_ = xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * cosio2) + 2.0 * temp3 * (3.0 - 7.0 * cosio2)) * cosio;
    const double xpidot = argpdot_ + nodedot_;
    omgcof_ = bstar_ * cc3 * std::cos(argpo_);
    xmcof_ = 0.0;
    if (ecco_ > 1.0e-4) xmcof_ = -kX2o3 * coef * bstar_ / eeta;
    // Drag shrinks the orbit, which speeds up the node's drift; propagate_minutes multiplies this
    // by the square of the time.
    nodecf_ = 3.5 * omeosq * xhdot1 * cc1_;
    t2cof_ = 1.5 * cc1_;
    const double den = std::fabs(cosio + 1.0) > 1.5e-12 ? 1.0 + cosio : kTemp4;
    xlcof_ = -0.25 * kJ3oJ2 * sinio * (3.0 + 5.0 * cosio) / den;
    aycof_ = -0.5 * kJ3oJ2 * sinio;
    delmo_ = cube(1.0 + eta_ * std::cos(mo_));
    sinmao_ = std::sin(mo_);
    x7thm1_ = 7.0 * cosio2 - 1.0;

    // The period comes from the recovered mean motion; 225 minutes is 6.4 rev/day. This must come
    // before the test of simple_ below, since deep-space orbits drop the higher drag terms
    // whatever their perigee.
    if (kTwoPi / no_ >= 225.0) {
        deep_ = true;
        simple_ = true;
        init_deep_space(epoch1950, eccsq, xpidot);
    }

    // Simple orbits keep these zeros, and propagate_minutes does not read them in that case.
    d2_ = d3_ = d4_ = t3cof_ = t4cof_ = t5cof_ = 0.0;
    if (!simple_) {
        const double cc1sq = cc1_ * cc1_;
        d2_ = 4.0 * ao * tsi * cc1sq;
        const double temp = d2_ * tsi * cc1_ / 3.0;
        d3_ = (17.0 * ao + sfour) * temp;
        d4_ = 0.5 * temp * ao * tsi * (221.0 * ao + 31.0 * sfour) * cc1_;
        t3cof_ = d2_ + 2.0 * cc1sq;
        t4cof_ = 0.25 * (3.0 * d3_ + cc1_ * (12.0 * d2_ + 10.0 * cc1sq));
        t5cof_ = 0.2 * (3.0 * d4_ + 12.0 * cc1_ * d3_ + 6.0 * d2_ * d2_ + 15.0 * cc1sq * (2.0 * d2_ + cc1sq));
    }

    // The state is thrown away and just the outcome kept. It has to be the last step, as a
    // propagation reads the coefficients set above.
    State s;
    init_error_ = propagate_minutes(0.0, s);
}

// The lunar and solar terms at the epoch, their secular rates, and the
// resonance coefficients of half-day and one-day orbits.
void Sgp4::init_deep_space(double epoch1950, double eccsq, double xpidot) {
    Deep &d = ds_;
    // Adds back the offset the constructor took off, giving the Julian date of the epoch again.
    d.gsto = gmst_radians(epoch1950 + 2433281.5);

    constexpr double c1ss = 2.9864797e-6, c1l = 4.7968065e-7, zsinis = 0.39785416, zcosis = 0.91744867,
                     zcosgs = 0.1945905, zsings = -0.98088458;
    const double em = ecco_;
    const double snodm = std::sin(nodeo_), cnodm = std::cos(nodeo_);
    const double sinomm = std::sin(argpo_), cosomm = std::cos(argpo_);
    const double sinim = std::sin(inclo_), cosim = std::cos(inclo_);
    const double emsq = em * em;
    const double betasq = 1.0 - emsq;
    const double rtemsq = std::sqrt(betasq);

    // The Moon's orbit at the epoch.
    const double day = epoch1950 + 18261.5;
    // The Moon's node moves backwards, one turn in about 6798 days.
    const double xnodce = std::fmod(4.5236020 - 9.2422029e-4 * day, kTwoPi);
    const double stem = std::sin(xnodce), ctem = std::cos(xnodce);
    // The cosine of the Moon's inclination to the equator stays between about 0.878 and 0.949 as
    // the node goes round, so zsinil lies between about 0.31 and 0.48 and can be divided by.
    const double zcosil = 0.91375164 - 0.03568096 * ctem;
    const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
    const double zsinhl = 0.089683511 * stem / zsinil;
    const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
    const double gam = 5.8351514 + 0.0019443680 * day;
    double zx = 0.39785416 * stem / zsinil;
    const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
    zx = std::atan2(zx, zy);
    zx = gam + zx - xnodce;
    const double zcosgl = std::cos(zx), zsingl = std::sin(zx);

    // The same terms for the Sun (pass 0) and the Moon (pass 1).
    struct Terms {
        double s1, s2, s3, s4, s5, s6, s7;
        double z1, z2, z3, z11, z12, z13, z21, z22, z23, z31, z32, z33;
    } body[2];
    // The loop works on whichever body these variables describe. They start with the Sun's fixed
    // orientation and are replaced by the Moon's at the end of the first pass.
    double zcosg = zcosgs, zsing = zsings, zcosi = zcosis, zsini = zsinis, zcosh = cnodm, zsinh = snodm;
    double cc = c1ss;
    const double xnoi = 1.0 / no_;
    for (Terms &b : body) {
        // a1 to a10 relate the body's orbit to the satellite's orbital plane; x1 to x8 then turn
        // those values by the argument of perigee, so they are referred to the direction of
        // perigee.
        const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
        const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
        const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
        const double a8 = zsing * zsini;
        const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
        const double a10 = zcosg * zsini;
        const double a2 = cosim * a7 + sinim * a8;
        const double a4 = cosim * a9 + sinim * a10;
        const double a5 = -sinim * a7 + cosim * a8;
        const double a6 = -sinim * a9 + cosim * a10;

        const double x1 = a1 * cosomm + a2 * sinomm;
        const double x2 = a3 * cosomm + a4 * sinomm;
        const double x3 = -a1 * sinomm + a2 * cosomm;
        const double x4 = -a3 * sinomm + a4 * cosomm;
        const double x5 = a5 * sinomm;
        const double x6 = a6 * sinomm;
        const double x7 = a5 * cosomm;
        const double x8 = a6 * cosomm;

        b.z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
        b.z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
        b.z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
        // z1 to z3 are built in two stages: these lines need z31 to z33, and the later ones double
        // the result and add the betasq part. Swapping the stages would change the values.
        b.z1 = 3.0 * (a1 * a1 + a2 * a2) + b.z31 * emsq;
        b.z2 = 6.0 * (a1 * a3 + a2 * a4) + b.z32 * emsq;
        b.z3 = 3.0 * (a3 * a3 + a4 * a4) + b.z33 * emsq;
        b.z11 = -6.0 * a1 * a5 + emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
        b.z12 = -6.0 * (a1 * a6 + a3 * a5) + emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
        b.z13 = -6.0 * a3 * a6 + emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
        b.z21 = 6.0 * a2 * a5 + emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
        b.z22 = 6.0 * (a4 * a5 + a2 * a6) + emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
        b.z23 = 6.0 * a4 * a6 + emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
        b.z1 = b.z1 + b.z1 + betasq * b.z31;
        b.z2 = b.z2 + b.z2 + betasq * b.z32;
        b.z3 = b.z3 + b.z3 + betasq * b.z33;
        // s3 comes first because s2 and s4 are made from it, and s1 from s4.
        b.s3 = cc * xnoi;
        b.s2 = -0.5 * b.s3 / rtemsq;
        b.s4 = b.s3 * rtemsq;
        b.s1 = -15.0 * em * b.s4;
        b.s5 = x1 * x3 + x2 * x4;
        b.s6 = x2 * x3 + x1 * x4;
        b.s7 = x2 * x4 - x1 * x3;

        zcosg = zcosgl;
        zsing = zsingl;
        zcosi = zcosil;
        zsini = zsinil;
        // By the angle-difference formulas these are the cosine and sine of the satellite's node
        // less the Moon's node along the equator. The Sun's pass used the satellite's node
        // directly.
        zcosh = zcoshl * cnodm + zsinhl * snodm;
        zsinh = snodm * zcoshl - cnodm * zsinhl;
        cc = c1l;
    }
    const Terms &s = body[0];
    const Terms &l = body[1];
    // Mean anomalies of the Sun and the Moon at the epoch. The rates here are per day, while kZns
    // and kZnl are per minute: 1.19459e-5 * 1440 is about 0.0172.
    const double zmos = std::fmod(6.2565837 + 0.017201977 * day, kTwoPi);
    const double zmol = std::fmod(4.7199672 + 0.22997150 * day - gam, kTwoPi);

    // Index 0 is the Sun and 1 the Moon, the order in which body was filled. ze must be set before
    // l4 and gh4 use it.
    for (int i = 0; i < 2; ++i) {
        const Terms &b = body[i];
        Periodic &p = d.periodic[i];
        p.ze = i == 0 ? kZes : kZel;
        p.zn = i == 0 ? kZns : kZnl;
        p.zmo = i == 0 ? zmos : zmol;
        p.e2 = 2.0 * b.s1 * b.s6;
        p.e3 = 2.0 * b.s1 * b.s7;
        p.i2 = 2.0 * b.s2 * b.z12;
        p.i3 = 2.0 * b.s2 * (b.z13 - b.z11);
        p.l2 = -2.0 * b.s3 * b.z2;
        p.l3 = -2.0 * b.s3 * (b.z3 - b.z1);
        p.l4 = -2.0 * b.s3 * (-21.0 - 9.0 * emsq) * p.ze;
        p.gh2 = 2.0 * b.s4 * b.z32;
        p.gh3 = 2.0 * b.s4 * (b.z33 - b.z31);
        p.gh4 = -18.0 * b.s4 * p.ze;
        p.h2 = -2.0 * b.s2 * b.z22;
        p.h3 = -2.0 * b.s2 * (b.z23 - b.z21);
    }

    // Secular rates from the Sun and the Moon.
    d.irez = 0;
    // These limits are periods of 1200 to 1800 minutes, so a geostationary 0.004375 rad/min gives
    // 1. The half-day range is about 680 to 761 minutes and also asks for an eccentricity of 0.5
    // or more; a nearly circular 12-hour orbit stays at 0 and skips the integrator.
    if (no_ < 0.0052359877 && no_ > 0.0034906585) d.irez = 1;
    if (no_ >= 8.26e-3 && no_ <= 9.24e-3 && em >= 0.5) d.irez = 2;

    // Within 3 degrees of the equator, prograde or retrograde, the node is poorly defined and its
    // rate, which divides by sin i, would grow very large; the terms behind it are set to zero
    // instead.
    const bool near_equatorial = inclo_ < 5.2359877e-2 || inclo_ > kPi - 5.2359877e-2;
    const double ses = s.s1 * kZns * s.s5;
    const double sis = s.s2 * kZns * (s.z11 + s.z13);
    const double sls = -kZns * s.s3 * (s.z1 + s.z3 - 14.0 - 6.0 * emsq);
    const double sghs = s.s4 * kZns * (s.z31 + s.z33 - 6.0);
    double shs = -kZns * s.s2 * (s.z21 + s.z23);
    if (near_equatorial) shs = 0.0;
    if (sinim != 0.0) shs = shs / sinim;
    const double sgs = sghs - cosim * shs;

    d.dedt = ses + l.s1 * kZnl * l.s5;
    d.didt = sis + l.s2 * kZnl * (l.z11 + l.z13);
    d.dmdt = sls - kZnl * l.s3 * (l.z1 + l.z3 - 14.0 - 6.0 * emsq);
    const double sghl = l.s4 * kZnl * (l.z31 + l.z33 - 6.0);
    double shll = -kZnl * l.s2 * (l.z21 + l.z23);
    if (near_equatorial) shll = 0.0;
    d.domdt = sgs + sghl;
    d.dnodt = shs;
    // At an inclination of exactly zero the division is left out, and domdt and dnodt keep the
    // values just assigned.
    if (sinim != 0.0) {
        d.domdt = d.domdt - cosim / sinim * shll;
        d.dnodt = d.dnodt + shll / sinim;
    }
    // Without resonance the remaining fields stay zero from the initializer of ds_, and
    // deep_secular returns at the same test.
    if (d.irez == 0) return;

    const double theta = std::fmod(d.gsto, kTwoPi);
    // The inverse of the semi-major axis, in Earth radii.
    const double aonv = std::pow(no_ / kXke, kX2o3);
    if (d.irez == 2) {
        // Geopotential resonance of half-day orbits, by the epoch eccentricity.
        constexpr double root22 = 1.7891679e-6, root44 = 7.3636953e-9, root54 = 2.1765803e-9,
                         root32 = 3.7393792e-7, root52 = 1.1428639e-7;
        const double cosisq = cosim * cosim;
        const double e = ecco_;
        const double esq = eccsq;
        const double eoc = e * esq;
        double g211, g310, g322, g410, g422, g520, g533, g521, g532;
        // The g values are polynomials in the eccentricity, fitted in pieces with separate limits.
        // At e = 0.69, g211 to g422 take the upper set, g520 the quadratic for 0.65 to 0.715, and
        // g533, g521 and g532 the set below 0.7.
        const double g201 = -0.306 - (e - 0.64) * 0.440;
        if (e <= 0.65) {
            g211 = 3.616 - 13.2470 * e + 16.2900 * esq;
            g310 = -19.302 + 117.3900 * e - 228.4190 * esq + 156.5910 * eoc;
            g322 = -18.9068 + 109.7927 * e - 214.6334 * esq + 146.5816 * eoc;
            g410 = -41.122 + 242.6940 * e - 471.0940 * esq + 313.9530 * eoc;
            g422 = -146.407 + 841.8800 * e - 1629.014 * esq + 1083.4350 * eoc;
            g520 = -532.114 + 3017.977 * e - 5740.032 * esq + 3708.2760 * eoc;
        } else {
            g211 = -72.099 + 331.819 * e - 508.738 * esq + 266.724 * eoc;
            g310 = -346.844 + 1582.851 * e - 2415.925 * esq + 1246.113 * eoc;
            g322 = -342.585 + 1554.908 * e - 2366.899 * esq + 1215.972 * eoc;
            g410 = -1052.797 + 4758.686 * e - 7193.992 * esq + 3651.957 * eoc;
            g422 = -3581.690 + 16178.110 * e - 24462.770 * esq + 12422.520 * eoc;
            if (e > 0.715)
                g520 = -5149.66 + 29936.92 * e - 54087.36 * esq + 31324.56 * eoc;
            else
                g520 = 1464.74 - 4664.75 * e + 3763.64 * esq;
        }
        if (e < 0.7) {
            g533 = -919.22770 + 4988.6100 * e - 9064.7700 * esq + 5542.21 * eoc;
            g521 = -822.71072 + 4568.6173 * e - 8491.4146 * esq + 5337.524 * eoc;
            g532 = -853.66600 + 4690.2500 * e - 8624.7700 * esq + 5341.4 * eoc;
        } else {
            g533 = -37995.780 + 161616.52 * e - 229838.20 * esq + 109377.94 * eoc;
            g521 = -51752.104 + 218913.95 * e - 309468.16 * esq + 146349.42 * eoc;
            g532 = -40023.880 + 170470.89 * e - 242699.48 * esq + 115605.82 * eoc;
        }
        const double sini2 = sinim * sinim;
        const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
        const double f221 = 1.5 * sini2;
        const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
        const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
        const double f441 = 35.0 * sini2 * f220;
        const double f442 = 39.3750 * sini2 * sini2;
        const double f522 = 9.84375 * sinim *
                            (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) +
                             0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
        const double f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                                     6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
        const double f542 = 29.53125 * sinim * (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
        const double f543 = 29.53125 * sinim * (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));
        const double xno2 = no_ * no_;
        const double ainv2 = aonv * aonv;
        // temp1 is a running product: it starts at 3 n^2 / a^2 and gains a factor 1/a before each
        // higher degree, reaching 1/a^5 for the last four coefficients. The groups therefore
        // depend on their order.
        double temp1 = 3.0 * xno2 * ainv2;
        double temp = temp1 * root22;
        d.d2201 = temp * f220 * g201;
        d.d2211 = temp * f221 * g211;
        temp1 = temp1 * aonv;
        temp = temp1 * root32;
        d.d3210 = temp * f321 * g310;
        d.d3222 = temp * f322 * g322;
        temp1 = temp1 * aonv;
        temp = 2.0 * temp1 * root44;
        d.d4410 = temp * f441 * g410;
        d.d4422 = temp * f442 * g422;
        temp1 = temp1 * aonv;
        temp = temp1 * root52;
        d.d5220 = temp * f522 * g520;
        d.d5232 = temp * f523 * g532;
        temp = 2.0 * temp1 * root54;
        d.d5421 = temp * f542 * g521;
        d.d5433 = temp * f543 * g533;
        // The resonance longitude is M + 2 node - 2 theta. xfact is its rate with no_ taken off,
        // because deep_secular adds the integrated mean motion back at each evaluation.
        d.xlamo = std::fmod(mo_ + nodeo_ + nodeo_ - theta - theta, kTwoPi);
        d.xfact = mdot_ + d.dmdt + 2.0 * (nodedot_ + d.dnodt - kRptim) - no_;
    } else {
        // Synchronous resonance of one-day orbits.
        constexpr double q22 = 1.7891679e-6, q31 = 2.1460748e-6, q33 = 2.2123015e-7;
        const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
        const double g310 = 1.0 + 2.0 * emsq;
        const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
        const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
        const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
        const double f330 = 1.875 * cube(1.0 + cosim);
        // This local is a factor common to the three terms; the field d.del1 is a different value,
        // assigned after the other two.
        const double del1 = 3.0 * no_ * no_ * aonv * aonv;
        d.del2 = 2.0 * del1 * f220 * g200 * q22;
        d.del3 = 3.0 * del1 * f330 * g300 * q33 * aonv;
        d.del1 = del1 * f311 * g310 * q31 * aonv;
        // The one-day longitude holds the node and theta once and includes the perigee.
        // deep_secular undoes this same sum when it recovers the mean anomaly.
        d.xlamo = std::fmod(mo_ + nodeo_ + argpo_ - theta, kTwoPi);
        d.xfact = mdot_ + xpidot - kRptim + d.dmdt + d.domdt + d.dnodt - no_;
    }
}

// Secular lunar-solar drift and, for resonant orbits, the integrated mean
// motion and longitude. The integrator runs from the epoch in half-day
// steps each time, so a call depends on t alone.
void Sgp4::deep_secular(double t, double &em, double &argpm, double &inclm, double &mm, double &nodem,
                        double &nm) const {
    const Deep &d = ds_;
    // The arguments arrive with gravity and drag already applied, and the drift is added in place.
    // nm is left alone unless the orbit is resonant.
    em += d.dedt * t;
    inclm += d.didt * t;
    argpm += d.domdt * t;
    nodem += d.dnodt * t;
    mm += d.dmdt * t;
    if (d.irez == 0) return;

    constexpr double fasx2 = 0.13130908, fasx4 = 2.8843198, fasx6 = 0.37448087, g22 = 5.7686396,
                     g32 = 0.95240898, g44 = 1.8014998, g52 = 1.0508330, g54 = 4.4108898;
    // step2 is half the square of stepp, 720 * 720 / 2, the factor of a second-order Taylor term.
    // It is the same for steps backwards, where delt is negative.
    constexpr double stepp = 720.0, step2 = 259200.0;
    const double theta = std::fmod(d.gsto + t * kRptim, kTwoPi);
    const double delt = t > 0.0 ? stepp : -stepp;
    double atime = 0.0, xni = no_, xli = d.xlamo;
    double xndt, xldot, xnddt, ft;
    // Each round evaluates the derivatives at atime, then either takes a full step or stops with
    // less than one step left. For t = 2000 it steps to 720 and 1440 and leaves ft = 560; for t =
    // -2000 ft is -560. The work grows with the distance from the epoch.
    for (;;) {
        if (d.irez != 2) {
            xndt = d.del1 * std::sin(xli - fasx2) + d.del2 * std::sin(2.0 * (xli - fasx4)) +
                   d.del3 * std::sin(3.0 * (xli - fasx6));
            xldot = xni + d.xfact;
            xnddt = d.del1 * std::cos(xli - fasx2) + 2.0 * d.del2 * std::cos(2.0 * (xli - fasx4)) +
                    3.0 * d.del3 * std::cos(3.0 * (xli - fasx6));
            // The sum above is the derivative with respect to longitude; multiplying by the
            // longitude's rate makes it one with respect to time.
            xnddt = xnddt * xldot;
        } else {
            // The half-day terms depend on the perigee too, so it is carried forward to the
            // integrator's own time, not to t.
            const double xomi = argpo_ + argpdot_ * atime;
            const double x2omi = xomi + xomi;
            const double x2li = xli + xli;
            xndt = d.d2201 * std::sin(x2omi + xli - g22) + d.d2211 * std::sin(xli - g22) +
                   d.d3210 * std::sin(xomi + xli - g32) + d.d3222 * std::sin(-xomi + xli - g32) +
                   d.d4410 * std::sin(x2omi + x2li - g44) + d.d4422 * std::sin(x2li - g44) +
                   d.d5220 * std::sin(xomi + xli - g52) + d.d5232 * std::sin(-xomi + xli - g52) +
                   d.d5421 * std::sin(xomi + x2li - g54) + d.d5433 * std::sin(-xomi + x2li - g54);
            xldot = xni + d.xfact;
            xnddt = d.d2201 * std::cos(x2omi + xli - g22) + d.d2211 * std::cos(xli - g22) +
                    d.d3210 * std::cos(xomi + xli - g32) + d.d3222 * std::cos(-xomi + xli - g32) +
                    d.d5220 * std::cos(xomi + xli - g52) + d.d5232 * std::cos(-xomi + xli - g52) +
                    2.0 * (d.d4410 * std::cos(x2omi + x2li - g44) + d.d4422 * std::cos(x2li - g44) +
                           d.d5421 * std::cos(xomi + x2li - g54) + d.d5433 * std::cos(-xomi + x2li - g54));
            xnddt = xnddt * xldot;
        }
        if (std::fabs(t - atime) < stepp) {
            ft = t - atime;
            break;
        }
        // Both updates use derivatives taken at the start of the step, before either value moves.
        xli = xli + xldot * delt + xndt * step2;
        xni = xni + xndt * delt + xnddt * step2;
        atime += delt;
    }
    // The last partial step uses the derivatives left by the final round, so the loop must
    // evaluate them before it tests for the end.
    nm = xni + xndt * ft + xnddt * ft * ft * 0.5;
    const double xl = xli + xldot * ft + xndt * ft * ft * 0.5;
    // Solves the definition of xlamo for the mean anomaly, using the node and perigee already
    // advanced above and theta at t. This replaces the value of mm built up before the call.
    if (d.irez != 1)
        mm = xl - 2.0 * nodem + 2.0 * theta;
    else
        mm = xl - nodem - argpm + theta;
}

// Lunar-solar periodic terms, with Lyddane's form at low inclination.
void Sgp4::deep_periodic(double t, double &ep, double &inclp, double &nodep, double &argpp,
                         double &mp) const {
    double pe = 0, pinc = 0, pl = 0, pgh = 0, ph = 0;
    for (const Periodic &p : ds_.periodic) {
        const double zm = p.zmo + p.zn * t;
        // The true anomaly of the body from its mean anomaly, to first order in its eccentricity.
        const double zf = zm + 2.0 * p.ze * std::sin(zm);
        const double sinzf = std::sin(zf);
        const double f2 = 0.5 * sinzf * sinzf - 0.25;
        const double f3 = -0.5 * sinzf * std::cos(zf);
        pe += p.e2 * f2 + p.e3 * f3;
        pinc += p.i2 * f2 + p.i3 * f3;
        pl += p.l2 * f2 + p.l3 * f3 + p.l4 * sinzf;
        pgh += p.gh2 * f2 + p.gh3 * f3 + p.gh4 * sinzf;
        ph += p.h2 * f2 + p.h3 * f3;
    }

    // The inclination is changed first, so the sine, cosine and choice of method below all use the
    // perturbed value.
    inclp += pinc;
    ep += pe;
    const double sinip = std::sin(inclp), cosip = std::cos(inclp);
    // Above 0.2 rad, about 11.5 degrees, the corrections are added directly, including a division
    // by sin i. Below it that division would amplify them, so the node is carried as sin i
    // sin(node) and sin i cos(node), which stay well behaved towards zero inclination.
    if (inclp >= 0.2) {
        ph = ph / sinip;
        pgh = pgh - cosip * ph;
        argpp += pgh;
        nodep += ph;
        mp += pl;
    } else {
        const double sinop = std::sin(nodep), cosop = std::cos(nodep);
        double alfdp = sinip * sinop;
        double betdp = sinip * cosop;
        const double dalf = ph * cosop + pinc * cosip * sinop;
        const double dbet = -ph * sinop + pinc * cosip * cosop;
        alfdp += dalf;
        betdp += dbet;
        nodep = std::fmod(nodep, kTwoPi);
        double xls = mp + argpp + cosip * nodep;
        const double dls = pl + pgh - pinc * nodep * sinip;
        xls += dls;
        const double xnoh = nodep;
        nodep = std::atan2(alfdp, betdp);
        // atan2 answers between -pi and pi, so the node is moved to the turn nearest its former
        // value: from 6.2 a result of -0.05 becomes 6.233. A jump of a whole turn would spoil
        // argpp below, where the node is multiplied by cos i.
        if (std::fabs(xnoh - nodep) > kPi) nodep += nodep < xnoh ? kTwoPi : -kTwoPi;
        mp += pl;
        // The perigee takes up what remains of xls, so the sum of the angles holds; mp must
        // already include pl.
        argpp = xls - mp - cosip * nodep;
    }
}

// Failures found before the end return with out untouched; a decayed orbit is detected after the
// state has been written.
Sgp4Error Sgp4::propagate_minutes(double t, State &out) const {
    // One Earth radius times kXke per minute in km/s, about 7.905.
    const double vkmpersec = kEarthRadius * kXke / 60.0;

    // Secular gravity and drag.
    const double xmdf = mo_ + mdot_ * t;
    const double argpdf = argpo_ + argpdot_ * t;
    const double nodedf = nodeo_ + nodedot_ * t;
    double argpm = argpdf;
    double mm = xmdf;
    const double t2 = t * t;
    double nodem = nodedf + nodecf_ * t2;
    // tempa scales the semi-major axis, tempe is taken from the eccentricity and templ moves the
    // satellite along its orbit. Each starts with its lowest-order drag term, which is all a
    // simple orbit gets.
    double tempa = 1.0 - cc1_ * t;
    double tempe = bstar_ * cc4_ * t;
    double templ = t2cof_ * t2;
    if (!simple_) {
        const double delomg = omgcof_ * t;
        const double delm = xmcof_ * (cube(1.0 + eta_ * std::cos(xmdf)) - delmo_);
        const double temp = delomg + delm;
        // What the mean anomaly gains the perigee loses, so their sum is unchanged. The sine a few
        // lines below needs this updated mm.
        mm = xmdf + temp;
        argpm = argpdf - temp;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        tempa = tempa - d2_ * t2 - d3_ * t3 - d4_ * t4;
        tempe = tempe + bstar_ * cc5_ * (std::sin(mm) - sinmao_);
        templ = templ + t3cof_ * t3 + t4 * (t4cof_ + t * t5cof_);
    }
    double nm = no_;
    double em = ecco_;
    double inclm = inclo_;
    if (deep_) deep_secular(t, em, argpm, inclm, mm, nodem, nm);
    // A mean motion of zero or less has no semi-major axis, and the powers below would not give a
    // usable number.
    if (nm <= 0.0) return Sgp4Error::MeanMotion;

    const double am = std::pow(kXke / nm, kX2o3) * tempa * tempa;
    // The mean motion is taken again from the axis after drag, so the two agree in the
    // short-period terms.
    nm = kXke / std::pow(am, 1.5);
    em = em - tempe;
    if (em >= 1.0 || em < -0.001) return Sgp4Error::MeanEccentricity;
    // A slightly negative value within the accepted limit, such as -0.0005, is raised to 1e-6 as
    // well, so nothing after this sees a zero or negative mean eccentricity.
    if (em < 1.0e-6) em = 1.0e-6;
    mm = mm + no_ * templ;
    double xlm = mm + argpm + nodem;
    nodem = std::fmod(nodem, kTwoPi);
    argpm = std::fmod(argpm, kTwoPi);
    xlm = std::fmod(xlm, kTwoPi);
    // The mean anomaly is rebuilt from the reduced longitude, so the three angles still add up to
    // it within whole turns.
    mm = std::fmod(xlm - argpm - nodem, kTwoPi);

    // Lunar-solar periodics.
    double ep = em, xincp = inclm, argpp = argpm, nodep = nodem, mp = mm;
    double sinip = std::sin(inclm), cosip = std::cos(inclm);
    double aycof = aycof_, xlcof = xlcof_, con41 = con41_, x1mth2 = x1mth2_, x7thm1 = x7thm1_;
    if (deep_) {
        deep_periodic(t, ep, xincp, nodep, argpp, mp);
        // A negative inclination describes the same plane as a positive one with the node half a
        // turn away. Taking pi from the perigee keeps the direction of the satellite the same.
        if (xincp < 0.0) {
            xincp = -xincp;
            nodep = nodep + kPi;
            argpp = argpp - kPi;
        }
        if (ep < 0.0 || ep > 1.0) return Sgp4Error::PerturbedEccentricity;
        // The inclination now differs from the epoch's, so the factors that depend on it are made
        // afresh; near-Earth orbits use the members unchanged.
        sinip = std::sin(xincp);
        cosip = std::cos(xincp);
        aycof = -0.5 * kJ3oJ2 * sinip;
        const double den = std::fabs(cosip + 1.0) > 1.5e-12 ? 1.0 + cosip : kTemp4;
        xlcof = -0.25 * kJ3oJ2 * sinip * (3.0 + 5.0 * cosip) / den;
        const double cosisq = cosip * cosip;
        con41 = 3.0 * cosisq - 1.0;
        x1mth2 = 1.0 - cosisq;
        x7thm1 = 7.0 * cosisq - 1.0;
    }

    // Long-period terms.
    const double axnl = ep * std::cos(argpp);
    // The J3 term enters the component e sin(perigee) and the longitude, both scaled by the
    // inverse of the semi-latus rectum. Working with axnl and aynl avoids dividing by a small
    // eccentricity.
    double temp = 1.0 / (am * (1.0 - ep * ep));
    const double aynl = ep * std::sin(argpp) + temp * aycof;
    const double xl = mp + argpp + nodep + temp * xlcof * axnl;

    // Kepler's equation in the equinoctial form.
    const double u = std::fmod(xl - nodep, kTwoPi);
    double eo1 = u;
    double tem5 = 9999.9;
    double sineo1 = 0, coseo1 = 0;
    // Newton's method for the eccentric anomaly plus the perigee. tem5 holds first the slope and
    // then the step, and its large starting value lets the first round run. Steps are held to 0.95
    // rad so that a small slope at high eccentricity cannot throw the estimate far off. After ten
    // rounds the last estimate is used without an error.
    for (int ktr = 1; std::fabs(tem5) >= 1.0e-12 && ktr <= 10; ++ktr) {
        sineo1 = std::sin(eo1);
        coseo1 = std::cos(eo1);
        tem5 = 1.0 - coseo1 * axnl - sineo1 * aynl;
        tem5 = (u - aynl * coseo1 + axnl * sineo1 - eo1) / tem5;
        if (std::fabs(tem5) >= 0.95) tem5 = tem5 > 0.0 ? 0.95 : -0.95;
        eo1 = eo1 + tem5;
    }

    // Short-period terms.
    const double ecose = axnl * coseo1 + aynl * sineo1;
    const double esine = axnl * sineo1 - aynl * coseo1;
    const double el2 = axnl * axnl + aynl * aynl;
    const double pl = am * (1.0 - el2);
    // The long-period term can push el2 above 1 even when ep passed its test. Returning here also
    // keeps negative values from the square roots of pl and 1 - el2.
    if (pl < 0.0) return Sgp4Error::SemiLatusRectum;
    const double rl = am * (1.0 - ecose);
    const double rdotl = std::sqrt(am) * esine / rl;
    const double rvdotl = std::sqrt(pl) / rl;
    const double betal = std::sqrt(1.0 - el2);
    temp = esine / (1.0 + betal);
    const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
    const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
    double su = std::atan2(sinu, cosu);
    // Double-angle formulas on the uncorrected argument of latitude. The corrections below all use
    // these values, so changing su does not disturb them.
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1.0 - 2.0 * sinu * sinu;
    temp = 1.0 / pl;
    const double temp1 = 0.5 * kJ2 * temp;
    const double temp2 = temp1 * temp;

    // The radius in Earth radii with its J2 corrections: one part scales the radius, the other
    // swings twice per orbit through cos2u.
    const double mrt = rl * (1.0 - 1.5 * temp2 * betal * con41) + 0.5 * temp1 * x1mth2 * cos2u;
    su = su - 0.25 * temp2 * x7thm1 * sin2u;
    const double xnode = nodep + 1.5 * temp2 * cosip * sin2u;
    const double xinc = xincp + 1.5 * temp2 * cosip * sinip * cos2u;
    const double mvt = rdotl - nm * temp1 * x1mth2 * sin2u / kXke;
    const double rvdot = rvdotl + nm * temp1 * (x1mth2 * cos2u + 1.5 * con41) / kXke;

    // Orientation vectors, position and velocity.
    const double sinsu = std::sin(su), cossu = std::cos(su);
    const double snod = std::sin(xnode), cnod = std::cos(xnode);
    const double sini = std::sin(xinc), cosi = std::cos(xinc);
    const double xmx = -snod * cosi;
    const double xmy = cnod * cosi;
    // uv points from the Earth's centre to the satellite, and vv is perpendicular to it in the
    // orbital plane, in the direction of motion. The velocity is the radial rate along uv plus the
    // transverse rate along vv.
    const Vec3 uv{xmx * sinsu + cnod * cossu, xmy * sinsu + snod * cossu, sini * sinsu};
    const Vec3 vv{xmx * cossu - cnod * sinsu, xmy * cossu - snod * sinsu, sini * cossu};
    out.r = (mrt * kEarthRadius) * uv;
    out.v = vkmpersec * (mvt * uv + rvdot * vv);
    // Tested after out is filled, so the caller receives the position below the surface together
    // with the error.
    if (mrt < 1.0) return Sgp4Error::Decayed;
    return Sgp4Error::None;
}

}  // namespace orbit
