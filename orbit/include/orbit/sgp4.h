// The SGP4/SDP4 propagator for mean element sets, with the WGS-72 constants
// the element sets are fitted with. Near-Earth orbits (period under 225
// minutes) take SGP4's drag terms; deep-space ones SDP4's lunar and solar
// terms and, for 12-hour and one-day orbits, the resonance integrator.
#ifndef ORBIT_SGP4_H
#define ORBIT_SGP4_H

#include "orbit/elements.h"
#include "orbit/instant.h"
#include "orbit/vec3.h"

namespace orbit {

// Why a propagation failed; the numbers are the ones element users know.
enum class Sgp4Error {
    None = 0,
    MeanEccentricity = 1,       // mean eccentricity outside -0.001 to 1
    MeanMotion = 2,             // mean motion not above zero
    PerturbedEccentricity = 3,  // eccentricity after lunar-solar terms outside 0 to 1
    SemiLatusRectum = 4,        // semi-latus rectum below zero
    Decayed = 6,                // radius below one Earth radius
};

const char *sgp4_error_text(Sgp4Error e);

struct State {
    Vec3 r;  // km, TEME
    Vec3 v;  // km/s, TEME
};

class Sgp4 {
public:
    explicit Sgp4(const Elements &elements);

    // Position and velocity tsince minutes after the epoch. On an error the
    // state is left as far as it got (a decayed orbit's last position).
    Sgp4Error propagate_minutes(double tsince, State &out) const;
    Sgp4Error propagate(Instant t, State &out) const {
        return propagate_minutes((t - epoch_) / 60.0, out);
    }

    Instant epoch() const { return epoch_; }
    bool deep_space() const { return deep_; }
    // Whatever propagating at the epoch gave (None for a usable set).
    Sgp4Error init_error() const { return init_error_; }

private:
    void init_deep_space(double epoch1950, double eccsq, double xpidot);
    void deep_secular(double t, double &em, double &argpm, double &inclm, double &mm, double &nodem,
                      double &nm) const;
    void deep_periodic(double t, double &ep, double &inclp, double &nodep, double &argpp,
                       double &mp) const;

    Instant epoch_;
    bool deep_ = false;
    bool simple_ = false;  // perigee below 220 km, or deep space: drop the higher drag terms
    Sgp4Error init_error_ = Sgp4Error::None;

    // Mean elements at the epoch (radians, radians per minute).
    double ecco_, inclo_, nodeo_, argpo_, mo_, no_, bstar_;
    // Secular and drag coefficients.
    double con41_, cc1_, cc4_, cc5_, d2_, d3_, d4_, delmo_, eta_, argpdot_, omgcof_, sinmao_, t2cof_,
        t3cof_, t4cof_, t5cof_, x1mth2_, x7thm1_, mdot_, nodedot_, xlcof_, xmcof_, nodecf_, aycof_;

    // Periodic terms of one body, the Sun or the Moon.
    struct Periodic {
        double zmo, zn, ze;  // mean anomaly at the epoch, its rate, eccentricity
        double e2, e3, i2, i3, l2, l3, l4, gh2, gh3, gh4, h2, h3;
    };
    // Lunar-solar terms and the resonance of the deep-space orbits.
    struct Deep {
        double gsto;
        Periodic periodic[2];  // the Sun, the Moon
        double dedt, didt, dmdt, dnodt, domdt;
        int irez;  // 0 none, 1 one-day synchronous, 2 half-day
        double d2201, d2211, d3210, d3222, d4410, d4422, d5220, d5232, d5421, d5433;
        double del1, del2, del3, xfact, xlamo;
    } ds_{};
};

}  // namespace orbit

#endif
