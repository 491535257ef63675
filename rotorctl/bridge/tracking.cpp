#include "tracking.h"

#include "fields.h"
#include "results.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace rotorctl {

namespace {

// Takes one rotor's angle for the requested direction; false when its range
// cannot hold it.
bool rotor_angle(Axis axis, const DegreeRange &range, double az, double el, double &out) {
    if (axis == Axis::Azimuth) return map_azimuth(az, range, out);
    out = el;
    return range.holds(el);
}
}  // namespace

TemplateRotors template_rotors(std::uint8_t template_value) {
    using A = Axis;
    switch (template_value) {
    case kTemplateAz:
        return {{A::Azimuth, A::None}};
    case kTemplateEl:
        return {{A::None, A::Elevation}};
    case kTemplateAzEl:
        return {{A::Azimuth, A::Elevation}};
    case kTemplateAzAz:
        return {{A::Azimuth, A::Azimuth}};
    default:
        return {};
    }
}

std::string template_name(std::uint8_t template_value) {
    return item_text(*find_field(config_fields(), "template"), template_value);
}


bool map_azimuth(double az, const DegreeRange &range, double &out) {
    if (!std::isfinite(az)) return false;
    if (range.holds(az)) {
        out = az;
        return true;
    }
    // Smallest number of whole turns that brings the direction into range.
    const double base = az - 360.0 * std::floor(az / 360.0);  // 0 <= base < 360
    bool found = false;
    double best = 0;
    for (int k = -3; k <= 3; ++k) {
        const double candidate = base + 360.0 * k;
        if (!range.holds(candidate)) continue;
        if (!found || std::fabs(candidate - az) < std::fabs(best - az)) best = candidate;
        found = true;
    }
    if (found) out = std::clamp(best, range.min, range.max);
    return found;
}

namespace {

// A move of the rotors the template uses, each angle as angle_of gives it.
template <typename F>
Move plan(const Layout &layout, F angle_of) {
    Move m;
    const TemplateRotors used = template_rotors(layout.template_);
    if (!used.drives_any()) {
        m.refusal = Outcome::NoRotor;
        return m;
    }
    std::size_t count = 0;
    for (std::uint16_t r = 0; r < 2; ++r) {
        if (used.rotor[r] == Axis::None) continue;
        double angle = 0;
        if (!angle_of(used.rotor[r], layout.rotor[r], angle)) {
            m = Move{};
            m.refusal = Outcome::OutOfRange;
            return m;
        }
        m.rotor = r;
        m.angle[count++] = static_cast<float>(angle);
    }
    m.kind = count == 2 ? Move::Both : Move::One;
    if (m.kind == Move::Both) m.rotor = 0;
    return m;
}

}  // namespace

Move plan_move(const Layout &layout, double az, double el) {
    return plan(layout, [&](Axis axis, const DegreeRange &range, double &out) {
        return rotor_angle(axis, range, az, el, out);
    });
}

Move plan_angles(const Layout &layout, double az, double el) {
    return plan(layout, [&](Axis axis, const DegreeRange &range, double &out) {
        const double a = axis == Axis::Azimuth ? az : el;
        if (!std::isfinite(a) || !range.holds(a)) return false;
        out = std::clamp(a, range.min, std::max(range.min, range.max));
        return true;
    });
}

RotorRanges rotor_ranges(const Layout &layout) {
    RotorRanges out;
    out.has_az = out.has_el = false;
    const TemplateRotors used = template_rotors(layout.template_);
    for (int r = 0; r < 2; ++r) {
        const DegreeRange &range = layout.rotor[r];
        if (used.rotor[r] == Axis::Azimuth) {
            out.az.min = out.has_az ? std::max(out.az.min, range.min) : range.min;
            out.az.max = out.has_az ? std::min(out.az.max, range.max) : range.max;
            out.has_az = true;
        } else if (used.rotor[r] == Axis::Elevation) {
            out.el = {range.min, range.max};
            out.has_el = true;
        }
    }
    return out;
}

bool position_from(const Layout &layout, const float angles[2], double &az, double &el) {
    az = 0;
    el = 0;
    const TemplateRotors used = template_rotors(layout.template_);
    bool finite = true;
    // Of two azimuth rotors, rotor 0 speaks for both.
    for (int r = 1; r >= 0; --r) {
        if (used.rotor[r] == Axis::None) continue;
        finite = finite && std::isfinite(angles[r]);
        if (used.rotor[r] == Axis::Azimuth) az = angles[r];
        if (used.rotor[r] == Axis::Elevation) el = angles[r];
    }
    return finite;
}

RotatorLimits limits_for(const Layout &layout) {
    // The defaults of an axis without a rotor stand.
    const RotorRanges r = rotor_ranges(layout);
    RotatorLimits l;
    if (r.has_az) l.az = r.az;
    if (r.has_el) l.el = r.el;
    if (r.has_az != r.has_el) l.rot_type = r.has_az ? "Az" : "El";
    return l;
}

}  // namespace rotorctl
