#include "pointing.h"

#include "results.h"

#include <algorithm>
#include <cmath>

namespace rotorctl {

namespace {

constexpr double kSlack = kDegreeSlack;

// More than this between targets a second apart, and no rotor keeps up:
// the satellite is lost for a while whichever way the rotors go.
constexpr double kLosingStep = 10.0;

// The most a pass turns the azimuth one way: a satellite's track seen
// from the ground spans at most half a turn (all of it passing overhead).
constexpr double kPassSweep = 180.0;

// a - b on the circle, in (-180, 180].
double turn_difference(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180) d -= 360;
    if (d <= -180) d += 360;
    return d;
}

// Adds az + 360k for every k that the range holds.
void add_turns(const RotorRanges &r, double az, double el, bool flipped, Candidates &out) {
    const std::size_t limit = out.count + kMaxCandidates / 2;
    if (!r.has_az) {
        out.at[out.count++] = {az, el, flipped};
        return;
    }
    const double first = std::ceil((r.az.min - kSlack - az) / 360.0);
    const double last = std::floor((r.az.max + kSlack - az) / 360.0);
    for (double k = first; k <= last && out.count < limit; ++k) {
        const double a = std::clamp(az + 360.0 * k, r.az.min, std::max(r.az.min, r.az.max));
        out.at[out.count++] = {a, el, flipped};
    }
}

bool same_ranges(const RotorRanges &a, const RotorRanges &b) {
    return a.has_az == b.has_az && a.has_el == b.has_el && a.az.min == b.az.min &&
           a.az.max == b.az.max && a.el.min == b.el.min && a.el.max == b.el.max;
}

}  // namespace


Candidates candidates_for(const RotorRanges &r, const PointingOptions &o, double az, double el) {
    Candidates out;
    if (!std::isfinite(az) || !std::isfinite(el) || (!r.has_az && !r.has_el)) return out;
    // The offsets say what the rotors read when the antenna looks at a
    // direction; the far side of the zenith is a direction, so the flip is
    // taken before they are added.
    const double e = el + o.el_offset;
    // Past the zenith is the far side, taken only with flip.
    const bool over = r.has_el && el > 90.0 + kSlack;
    if ((!r.has_el || r.el.holds(e)) && (o.flip || !over))
        add_turns(r, az + o.az_offset, r.has_el ? std::clamp(e, r.el.min, r.el.max) : e, false, out);
    const double flipped = 180.0 - el + o.el_offset;
    if (o.flip && r.has_az && r.has_el && r.el.holds(flipped))
        add_turns(r, az + 180.0 + o.az_offset, std::clamp(flipped, r.el.min, r.el.max), true, out);
    return out;
}

Pointing::Pointing(const PointingOptions &options) : options_(options), soft_(options.limits) {}

void Pointing::set_ranges(const RotorRanges &ranges) {
    controller_ = ranges;
    RotorRanges r;
    // Soft limits outside a new range are the range's own.
    if (!narrowed(soft_, r)) r = ranges;
    use_ranges(r);
    known_ = true;
    have_sent_ = false;
}

void Pointing::use_ranges(const RotorRanges &r) {
    const bool changed = !known_ || !same_ranges(r, ranges_);
    ranges_ = r;
    if (changed) start_pass();
}

bool Pointing::narrowed(const SoftLimits &soft, RotorRanges &out) const {
    out = controller_;
    const auto narrow = [](DegreeRange &range, double low, double high) {
        if (!std::isnan(low)) range.min = std::max(range.min, low);
        if (!std::isnan(high)) range.max = std::min(range.max, high);
        return range.min <= range.max;
    };
    const double a = options_.az_offset, e = options_.el_offset;
    return narrow(out.az, soft.min_az + a, soft.max_az + a) && narrow(out.el, soft.min_el + e, soft.max_el + e);
}

bool Pointing::set_soft_limits(const SoftLimits &limits) {
    RotorRanges r;
    if (known_ && !narrowed(limits, r)) return false;
    soft_ = limits;
    if (known_) use_ranges(r);
    return true;
}

void Pointing::start_pass() {
    start_ = Start::Moving;
    have_start_az_ = false;
    direction_ = 0;
    moving_ = 0;
}

// Learns the direction of a pass being started from one more target; a
// single target shows none, and the next one is measured from it.
void Pointing::note_start(double az, double el, bool single) {
    if (!ranges_.has_az || start_ == Start::None || direction_ != 0) return;
    if (start_ == Start::Rising && el <= 0) {
        start_az_ = az;
        return;
    }
    if (!have_start_az_ || single) {
        have_start_az_ = true;
        start_az_ = az;
        return;
    }
    const double d = turn_difference(az, start_az_);
    if (d != 0) direction_ = d > 0 ? 1 : -1;
}

void Pointing::stop() {
    start_pass();
    have_sent_ = false;
}

void Pointing::new_client() { start_pass(); }

void Pointing::position(double az, double el) {
    if (!std::isfinite(az) || !std::isfinite(el)) return;
    position_ = {az, el, false};
    have_position_ = true;
}

bool Pointing::wants_position(double az, double el) const {
    return known_ && !have_command_ && !have_position_ &&
           candidates_for(ranges_, options_, az, el).count > 1;
}

Aim Pointing::choose(double az, double el, int room_direction, int step_direction) {
    Aim aim;
    const Candidates c = candidates_for(ranges_, options_, az, el);
    if (c.count == 0) {
        aim.refusal = ranges_.has_az || ranges_.has_el ? Outcome::OutOfRange : Outcome::NoRotor;
        return aim;
    }
    // Stay near the last command; before any, near where the rotors are;
    // before that, near the target as given.
    Candidate ref{az + options_.az_offset, el + options_.el_offset, false};
    if (have_command_)
        ref = command_;
    else if (have_position_)
        ref = position_;
    double far[kMaxCandidates] = {}, sum[kMaxCandidates] = {}, off_middle[kMaxCandidates] = {};
    const double middle = (ranges_.az.min + ranges_.az.max) / 2;
    for (std::size_t i = 0; i < c.count; ++i) {
        const double da = ranges_.has_az ? std::fabs(c.at[i].az - ref.az) : 0;
        const double de = ranges_.has_el ? std::fabs(c.at[i].el - ref.el) : 0;
        far[i] = std::max(da, de);  // both rotors turn at once
        sum[i] = da + de;
        off_middle[i] = ranges_.has_az ? std::fabs(c.at[i].az - middle) : 0;
    }
    // Of two equally near, the one nearer the middle of the range leaves
    // more room both ways.
    const auto nearer = [&](std::size_t i, std::size_t than) {
        if (far[i] != far[than]) return far[i] < far[than];
        if (sum[i] != sum[than]) return sum[i] < sum[than];
        return off_middle[i] < off_middle[than];
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < c.count; ++i)
        if (nearer(i, best)) best = i;
    // A step that loses the satellite anyway is the time to unwind.
    int direction = room_direction;
    if (direction == 0 && far[best] > kLosingStep) direction = step_direction;
    if (direction != 0) {
        // Of the candidates with room for a whole pass that way, the
        // nearest; without one, the one with the most room.
        const auto room = [&](std::size_t i) {
            return direction > 0 ? ranges_.az.max - c.at[i].az : c.at[i].az - ranges_.az.min;
        };
        const auto fits = [&](std::size_t i) { return room(i) >= kPassSweep - kSlack; };
        const auto better = [&](std::size_t i, std::size_t than) {
            if (fits(i) != fits(than)) return fits(i);
            if (fits(i)) return nearer(i, than);
            return room(i) > room(than) || (room(i) == room(than) && nearer(i, than));
        };
        best = 0;
        for (std::size_t i = 1; i < c.count; ++i)
            if (better(i, best)) best = i;
    }
    aim.kind = Aim::Send;
    aim.az = c.at[best].az;
    aim.el = c.at[best].el;
    command_ = c.at[best];
    have_command_ = true;
    return aim;
}

Aim Pointing::target(double az, double el) {
    Aim aim;
    if (!known_) {
        aim.refusal = Outcome::LinkDown;
        return aim;
    }
    // An axis left out keeps the last target's; an axis without a rotor
    // needs none.
    double keep_az = 0, keep_el = 0;
    const bool can_keep = have_target_ || have_position_;
    if (have_target_) {
        keep_az = target_az_;
        keep_el = target_el_;
    } else if (have_position_) {
        client_position(position_.az, position_.el, keep_az, keep_el);
    }
    if (std::isnan(az)) az = ranges_.has_az ? (can_keep ? keep_az : az) : 0;
    if (std::isnan(el)) el = ranges_.has_el ? (can_keep ? keep_el : el) : 0;
    if (!std::isfinite(az) || !std::isfinite(el)) {
        aim.refusal = Outcome::Invalid;
        return aim;
    }

    const bool stood_still = have_target_ && az == target_az_ && el == target_el_;
    int step_direction = 0;
    bool single = true;
    if (have_target_) {
        const double d = ranges_.has_az ? turn_difference(az, target_az_) : 0;
        const double e = ranges_.has_el ? el - target_el_ : 0;
        step_direction = d > 0 ? 1 : d < 0 ? -1 : 0;
        // Targets show motion by small steps; a large one goes on with
        // them only the way they went (a satellite that got ahead).
        const bool small = std::fabs(d) <= kLosingStep && std::fabs(e) <= kLosingStep;
        if (small && !stood_still) {
            single = false;
            if (step_direction != 0) moving_ = step_direction;
        } else if (!small && moving_ != 0 && step_direction == moving_) {
            single = false;
        }
    }
    if (single) moving_ = 0;
    have_target_ = true;
    target_az_ = az;
    target_el_ = el;

    note_start(az, el, single);

    const double db = options_.deadband;
    if (db > 0 && have_sent_ && (!ranges_.has_az || std::fabs(turn_difference(az, sent_az_)) <= db) &&
        (!ranges_.has_el || std::fabs(el - sent_el_) <= db)) {
        aim.kind = Aim::Skip;
    } else {
        const bool from_start = start_ != Start::None && direction_ != 0;
        // A single target goes the nearest way, whatever way it lies.
        aim = choose(az, el, from_start ? direction_ : 0, single ? 0 : step_direction);
        if (aim.kind == Aim::Send) {
            have_sent_ = true;
            sent_az_ = az;
            sent_el_ = el;
            if (from_start) {
                start_ = Start::None;
                direction_ = 0;
            }
        }
    }
    if (aim.kind != Aim::Refuse) {
        have_pointed_ = true;
        pointed_az_ = az;
        pointed_el_ = el;
    }

    // A satellite below the horizon, or a tracker that stands still above
    // it: the next targets above it, or the next moving ones, begin a pass.
    if (el <= 0) {
        if (start_ != Start::Moving) {
            start_ = Start::Rising;
            have_start_az_ = true;
            start_az_ = az;
            direction_ = 0;
        }
    } else if (stood_still) {
        start_pass();
        have_start_az_ = true;
        start_az_ = az;
    }
    return aim;
}

Aim Pointing::park(double az, double el) {
    Aim aim;
    if (!known_) {
        aim.refusal = Outcome::LinkDown;
        return aim;
    }
    if (!reaches_park(az, el)) {
        aim.refusal = ranges_.has_az || ranges_.has_el ? Outcome::OutOfRange : Outcome::NoRotor;
        return aim;
    }
    // The rotors' own angles, no other turn and no flip: a park unwinds.
    aim.kind = Aim::Send;
    aim.az = az + options_.az_offset;
    aim.el = el + options_.el_offset;
    command_ = {aim.az, aim.el, false};
    have_command_ = true;
    have_pointed_ = true;
    pointed_az_ = az;
    pointed_el_ = el;
    have_sent_ = false;
    start_pass();
    return aim;
}

Aim Pointing::move(int d) {
    Aim aim;
    if (!known_) {
        aim.refusal = Outcome::LinkDown;
        return aim;
    }
    const int all = kMoveUp | kMoveDown | kMoveLeft | kMoveRight;
    if (d <= 0 || (d & ~all) || ((d & kMoveUp) && (d & kMoveDown)) || ((d & kMoveLeft) && (d & kMoveRight))) {
        aim.refusal = Outcome::Invalid;
        return aim;
    }
    const bool az = d & (kMoveLeft | kMoveRight), el = d & (kMoveUp | kMoveDown);
    if ((az && !ranges_.has_az) || (el && !ranges_.has_el)) {
        aim.refusal = Outcome::NoRotor;
        return aim;
    }
    Candidate from = have_command_ ? command_ : have_position_ ? position_ : Candidate{};
    if (!have_command_ && !have_position_) {
        from.az = std::clamp(0.0, ranges_.az.min, ranges_.az.max);
        from.el = std::clamp(0.0, ranges_.el.min, ranges_.el.max);
    }
    aim.kind = Aim::Send;
    aim.az = (d & kMoveLeft) ? ranges_.az.min : (d & kMoveRight) ? ranges_.az.max : from.az;
    aim.el = (d & kMoveDown) ? ranges_.el.min : (d & kMoveUp) ? ranges_.el.max : from.el;
    // Without flip nothing goes past the zenith.
    if (!options_.flip && ranges_.has_el) aim.el = std::min(aim.el, std::max(ranges_.el.min, 90.0 + options_.el_offset));
    command_ = {aim.az, aim.el, false};
    have_command_ = true;
    have_pointed_ = true;
    client_position(aim.az, aim.el, pointed_az_, pointed_el_);
    have_sent_ = false;
    start_pass();
    return aim;
}

bool Pointing::reaches_park(double az, double el) const {
    const RotorRanges &r = ranges_;
    return known_ && (r.has_az || r.has_el) && (!r.has_az || r.az.holds(az + options_.az_offset)) &&
           (!r.has_el || r.el.holds(el + options_.el_offset));
}

RotatorLimits Pointing::limits() const {
    RotatorLimits l;
    const RotorRanges &r = ranges_;
    const PointingOptions &o = options_;
    if (r.has_az) {
        l.az.min = r.az.min - o.az_offset;
        l.az.max = r.az.max - o.az_offset;
    }
    if (r.has_el) {
        l.el.min = r.el.min - o.el_offset;
        l.el.max = o.flip ? r.el.max - o.el_offset : std::min(r.el.max - o.el_offset, 90.0);
    }
    if (o.flip && r.has_az && r.has_el && r.el.max >= r.el.min) {
        // The far side looks at elevations 180 - e and adds the azimuths
        // half a turn on, up to the whole circle.
        l.el.min = std::min(l.el.min, 180.0 + o.el_offset - r.el.max);
        l.el.max = std::max(l.el.max, 180.0 + o.el_offset - r.el.min);
        l.az.max = std::max(l.az.max, std::min(l.az.max + 180.0, l.az.min + 360.0));
    }
    return l;
}

void Pointing::client_position(double az, double el, double &client_az, double &client_el) const {
    client_az = ranges_.has_az ? az - options_.az_offset : 0;
    client_el = ranges_.has_el ? el - options_.el_offset : 0;
    if (ranges_.has_az && ranges_.has_el && client_el > 90.0) {
        // Past the zenith: the direction it looks in, at a turn a client may send.
        const double min_az = limits().az.min;
        double a = client_az + 180.0;
        a -= 360.0 * std::floor((a - min_az) / 360.0);
        client_az = a;
        client_el = 180.0 - client_el;
    }
}

bool Pointing::last_target(double &az, double &el) const {
    az = pointed_az_;
    el = pointed_el_;
    return have_pointed_;
}

}  // namespace rotorctl
