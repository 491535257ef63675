// The one range type of the bridge: a rotor's range in degrees, and a
// station's two of them as a client may send targets within them.
#ifndef ROTORCTL_ROTOR_LIMITS_H
#define ROTORCTL_ROTOR_LIMITS_H

namespace rotorctl {

// The rounding of the controller's float boundaries.
constexpr double kDegreeSlack = 1e-6;

struct DegreeRange {
    double min = 0, max = 0;
    bool holds(double v) const { return v >= min - kDegreeSlack && v <= max + kDegreeSlack; }
};

// What a client may send: the rotors' ranges as the controller reports
// them (rotctld's \dump_state).
struct RotatorLimits {
    DegreeRange az{0, 360}, el{0, 90};
    const char *rot_type = "AzEl";  // "Az", "El", "AzEl"
    bool holds(double a, double e) const {
        return a >= az.min && a <= az.max && e >= el.min && e <= el.max;
    }
};

// The targets the station takes at all, before any mapping (others get
// -1); also the limits reported before the controller has told its
// rotors' ranges, so a client that reads them once refuses nothing the
// controller may take.
constexpr RotatorLimits kAnyTarget{{-360, 720}, {-90, 180}, "AzEl"};

}  // namespace rotorctl

#endif
