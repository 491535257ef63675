#include "tracking.h"

#include "results.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace rotorctl {

namespace {
constexpr double kSlack = 1e-6;  // rounding of the float boundaries
}

bool AxisRange::contains(double v) const { return v >= min - kSlack && v <= max + kSlack; }

bool map_azimuth(double az, const AxisRange &range, double &out) {
    if (!std::isfinite(az)) return false;
    if (range.contains(az)) {
        out = az;
        return true;
    }
    // Smallest number of whole turns that brings the direction into range.
    const double base = az - 360.0 * std::floor(az / 360.0);  // 0 <= base < 360
    bool found = false;
    double best = 0;
    for (int k = -3; k <= 3; ++k) {
        const double candidate = base + 360.0 * k;
        if (!range.contains(candidate)) continue;
        if (!found || std::fabs(candidate - az) < std::fabs(best - az)) best = candidate;
        found = true;
    }
    if (found) out = std::clamp(best, range.min, range.max);
    return found;
}

Move plan_move(const Layout &layout, double az, double el) {
    Move m;
    double a0 = 0, a1 = 0;
    switch (layout.template_) {
    case kTemplateAz:
        if (!map_azimuth(az, layout.rotor[0], a0)) break;
        m.kind = Move::One;
        m.rotor = 0;
        m.angle[0] = static_cast<float>(a0);
        return m;
    case kTemplateEl:
        if (!layout.rotor[1].contains(el)) break;
        m.kind = Move::One;
        m.rotor = 1;
        m.angle[0] = static_cast<float>(el);
        return m;
    case kTemplateAzEl:
        if (!map_azimuth(az, layout.rotor[0], a0) || !layout.rotor[1].contains(el)) break;
        m.kind = Move::Both;
        m.angle[0] = static_cast<float>(a0);
        m.angle[1] = static_cast<float>(el);
        return m;
    case kTemplateAzAz:
        if (!map_azimuth(az, layout.rotor[0], a0) || !map_azimuth(az, layout.rotor[1], a1)) break;
        m.kind = Move::Both;
        m.angle[0] = static_cast<float>(a0);
        m.angle[1] = static_cast<float>(a1);
        return m;
    default:
        m.rprt = kRprtNotAvail;
        return m;
    }
    m.rprt = kRprtLimit;
    return m;
}

void position_from(const Layout &layout, const float angles[2], double &az, double &el) {
    az = 0;
    el = 0;
    switch (layout.template_) {
    case kTemplateAz:
    case kTemplateAzAz:
        az = angles[0];
        break;
    case kTemplateEl:
        el = angles[1];
        break;
    case kTemplateAzEl:
        az = angles[0];
        el = angles[1];
        break;
    default:
        break;
    }
}

RotatorLimits limits_for(const Layout &layout) {
    RotatorLimits l;  // defaults stand for an axis without a rotor
    switch (layout.template_) {
    case kTemplateAz:
        l.min_az = layout.rotor[0].min;
        l.max_az = layout.rotor[0].max;
        l.rot_type = "Az";
        break;
    case kTemplateAzAz:
        // Both rotors turn to the same azimuth: the range both can reach.
        l.min_az = std::max(layout.rotor[0].min, layout.rotor[1].min);
        l.max_az = std::min(layout.rotor[0].max, layout.rotor[1].max);
        l.rot_type = "Az";
        break;
    case kTemplateEl:
        l.min_el = layout.rotor[1].min;
        l.max_el = layout.rotor[1].max;
        l.rot_type = "El";
        break;
    case kTemplateAzEl:
        l.min_az = layout.rotor[0].min;
        l.max_az = layout.rotor[0].max;
        l.min_el = layout.rotor[1].min;
        l.max_el = layout.rotor[1].max;
        break;
    default:
        break;
    }
    return l;
}

}  // namespace rotorctl
