#include "station_core.h"

#include "log.h"
#include "tracking.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace rotorctl {

namespace {
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

const Origin kNobody{};

bool same_client(const Origin &a, const Origin &b) {
    return std::strcmp(a.frontend ? a.frontend : "", b.frontend ? b.frontend : "") == 0 &&
           a.party() == b.party();
}

void fill(std::vector<StationResult> &results, const std::vector<std::size_t> &which,
          Outcome outcome) {
    for (const std::size_t i : which) results[i].outcome = outcome;
}
}  // namespace

Station::Station(LinkKeeper &link, const double park[2], const PointingOptions &pointing)
    : link_(link), park_{park[0], park[1]}, pointing_(pointing), target_az_(kNone),
      target_el_(kNone) {
    link_.on_change([this](bool of_link) { changed(of_link); });
}

// The ranges are read at every connect (a rotor may have been changed
// while the link was down); the pointing chooses within the latest.
void Station::take_connects() {
    Layout layout;
    if (!link_.new_connect(connects_seen_, layout)) return;
    bool park_out = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pointing_.set_ranges(rotor_ranges(layout));
        layout_ = layout;
        park_out = !pointing_.reaches_park(park_[0], park_[1]);
    }
    // Said once, until a range read at a later connect holds it.
    if (park_out && !park_out_said_)
        log_line("the park position %g,%g is outside the rotors' range: park answers RPRT -21 "
                 "until the range holds it",
                 park_[0], park_[1]);
    park_out_said_ = park_out;
}

void Station::observe(StationObserver &observer) {
    std::lock_guard<std::mutex> lock(observers_mutex_);
    observers_.push_back(&observer);
    pace();
}

void Station::forget(StationObserver &observer) {
    std::lock_guard<std::mutex> lock(observers_mutex_);
    observers_.erase(std::remove(observers_.begin(), observers_.end(), &observer), observers_.end());
    pace();
}

void Station::follow(bool closely) {
    std::lock_guard<std::mutex> lock(observers_mutex_);
    followers_ += closely ? 1 : -1;
    pace();
}

// Under observers_mutex_.
void Station::pace() {
    link_.follow(followers_ > 0         ? LinkKeeper::Follow::Closely
                 : observers_.empty() ? LinkKeeper::Follow::None
                                      : LinkKeeper::Follow::Motion);
}

// A reading, or the link went up or down.
void Station::changed(bool link) {
    std::lock_guard<std::mutex> lock(observers_mutex_);
    if (observers_.empty()) return;
    const StationStatus now = status();
    for (StationObserver *o : observers_) {
        if (link)
            o->link_changed(now);
        else
            o->position_read(now);
    }
}

// What one turn's requests come to before any exchange: who reads, who
// stops, who sets, and the one target the turn sends.
struct Station::Plan {
    std::vector<std::size_t> readers, stoppers, setters;
    bool send = false;                // a target of the turn is to be sent (not all within the deadband)
    double want_az = 0, want_el = 0;  // the rotors' angles for it
    double keep_az = kNone, keep_el = kNone;  // what an axis left NaN keeps (a client's degrees)
    bool position_known = false;              // where the rotors stand, at the turn's start
};

bool Station::serve(const std::vector<StationRequest> &batch, std::vector<StationResult> &results,
                    const std::function<bool()> &interrupted, const std::vector<Origin> &who) {
    results.assign(batch.size(), StationResult{});
    take_connects();
    Plan plan = kept_targets();
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const StationRequest &q = batch[i];
        StationResult &r = results[i];
        switch (q.kind) {
        case StationRequest::Position:
        case StationRequest::Status:
            plan.readers.push_back(i);
            break;
        case StationRequest::Limits:
            r.limits = limits();
            break;
        case StationRequest::Info:
            r.info = info();
            break;
        case StationRequest::SetLimit: {
            std::lock_guard<std::mutex> lock(mutex_);
            SoftLimits l = pointing_.soft_limits();
            double *const bound[] = {&l.min_az, &l.max_az, &l.min_el, &l.max_el};
            const int which = static_cast<int>(q.az);
            if (which < 0 || which > 3 || !std::isfinite(q.el)) {
                r.outcome = Outcome::Invalid;
                break;
            }
            *bound[which] = q.el;
            if (!pointing_.set_soft_limits(l)) r.outcome = Outcome::Invalid;
            break;
        }
        case StationRequest::Stop: {
            // The sets before a stop are dropped by it and get its result.
            plan.stoppers.insert(plan.stoppers.end(), plan.setters.begin(), plan.setters.end());
            plan.stoppers.push_back(i);
            plan.setters.clear();
            plan.send = false;
            std::lock_guard<std::mutex> lock(mutex_);
            pointing_.stop();
            break;
        }
        case StationRequest::Target:
        case StationRequest::Park:
        case StationRequest::Move:
            take_target(q, i < who.size() ? who[i] : kNobody, i, r, plan);
            break;
        }
    }
    return exchange(plan, batch, results, interrupted, who);
}

// What an axis left NaN keeps: the last target, else where it stands.
Station::Plan Station::kept_targets() {
    Plan plan;
    const StationStatus now = link_.status();
    plan.position_known = now.position_known;
    std::lock_guard<std::mutex> lock(mutex_);
    if (now.position_known) {
        pointing_.position(now.az, now.el);
        pointing_.client_position(now.az, now.el, plan.keep_az, plan.keep_el);
    }
    if (!std::isnan(target_az_)) plan.keep_az = target_az_;
    if (!std::isnan(target_el_)) plan.keep_el = target_el_;
    return plan;
}

// A target, a move or a park, request i of the turn, from `from`.
void Station::take_target(const StationRequest &q, const Origin &from, std::size_t i, StationResult &r,
                          Plan &plan) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!may_steer(from)) {
            r.outcome = Outcome::Held;
            return;
        }
        if (q.kind != StationRequest::Park) {
            // A client steering keeps an idle park away.
            ++targets_;
            last_target_ = std::chrono::steady_clock::now();
        }
    }
    double az = park_[0], el = park_[1];
    Aim aim;
    if (q.kind == StationRequest::Target) {
        az = std::isnan(q.az) ? plan.keep_az : q.az;
        el = std::isnan(q.el) ? plan.keep_el : q.el;
        // Refused before any pointing (and NaN left with nothing to keep).
        if (!kAnyTarget.holds(az, el)) {
            r.outcome = Outcome::Invalid;
            return;
        }
        if (!plan.position_known) near_where_they_stand(az, el);
        std::lock_guard<std::mutex> lock(mutex_);
        // Only a client that sets targets begins a pass: one that
        // merely reads, comes or goes leaves the turn chosen alone.
        if (!same_client(from, setter_)) {
            setter_ = from;
            pointing_.new_client();
        }
        aim = pointing_.target(az, el);
    } else if (q.kind == StationRequest::Move) {
        std::lock_guard<std::mutex> lock(mutex_);
        aim = pointing_.move(static_cast<int>(q.az));
        pointing_.last_target(az, el);
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        aim = pointing_.park(az, el);
    }
    if (aim.kind == Aim::Refuse) {
        r.outcome = aim.refusal;
        return;
    }
    // Answered by the turn's one set; within the deadband of the turn's
    // last command, or of the one before, answered as done.
    plan.setters.push_back(i);
    plan.keep_az = az;
    plan.keep_el = el;
    if (aim.kind == Aim::Send) {
        plan.send = true;
        plan.want_az = aim.az;
        plan.want_el = aim.el;
    }
}

// The turn's exchanges: one get-all, one stop, one set, a stop looked at
// between them.
bool Station::exchange(const Plan &plan, const std::vector<StationRequest> &batch,
                       std::vector<StationResult> &results, const std::function<bool()> &interrupted,
                       const std::vector<Origin> &who) {
    const auto stop_asked = [&] { return interrupted && interrupted(); };
    if (!plan.readers.empty()) {
        double az = 0, el = 0;
        const Outcome read = link_.read_position(az, el);
        std::string flags;
        if (read == Outcome::Done) {
            const bool moving = link_.status().moving;
            std::lock_guard<std::mutex> lock(mutex_);
            pointing_.position(az, el);
            flags = status_flags(az, el, moving);
            pointing_.client_position(az, el, az, el);
        }
        for (const std::size_t i : plan.readers) {
            results[i].outcome = read;
            results[i].az = az;
            results[i].el = el;
            if (batch[i].kind != StationRequest::Status) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            results[i].info = (held_from(i < who.size() ? who[i] : kNobody) ? "BUSY " : "") + flags;
        }
        if ((!plan.stoppers.empty() || !plan.setters.empty()) && stop_asked()) return false;
    }
    if (!plan.stoppers.empty()) {
        const Outcome stopped = link_.stop();
        fill(results, plan.stoppers, stopped);
        // They stand where they stopped.
        if (stopped == Outcome::Done && sent(kNone, kNone)) tell(batch, who, plan.stoppers.back());
        if (!plan.setters.empty() && stop_asked()) return false;
    }
    if (!plan.setters.empty()) {
        const Outcome moved =
            plan.send ? link_.move(plan_angles(layout_, plan.want_az, plan.want_el)) : Outcome::Done;
        fill(results, plan.setters, moved);
        double az = kNone, el = kNone;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (moved != Outcome::Done)
                pointing_.unsent();
            else
                pointing_.last_target(az, el);
        }
        // The one whose target it is, unless it is the target already.
        if (moved == Outcome::Done && sent(az, el)) tell(batch, who, plan.setters.back());
    }
    return true;
}

bool Station::held_from(const Origin &who) {
    return hold_ > 0 && have_holder_ && !same_client(who, holder_) &&
           std::chrono::steady_clock::now() < held_until_;
}

bool Station::may_steer(const Origin &who) {
    // The station's own park (--park-idle) is nobody's control.
    if (hold_ <= 0 || std::strcmp(who.frontend ? who.frontend : "", "idle") == 0) return true;
    if (held_from(who)) return false;
    holder_ = who;
    have_holder_ = true;
    held_until_ = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(hold_));
    return true;
}

// What the rotors do, in the words rotctld's get_status uses, each
// followed by a space: moving and which way (toward the target sent),
// standing at an end of a range, in the overlap (an azimuth past a whole
// turn, an elevation past the zenith or below the horizon). The
// controller's degrees.
std::string Station::status_flags(double az, double el, bool moving) {
    constexpr double kAtEnd = 0.5;
    const RotorRanges &r = pointing_.ranges();
    double to_az = 0, to_el = 0;
    const bool aimed = pointing_.last_command(to_az, to_el);
    std::string out;
    const auto say = [&](bool when, const char *flag) {
        if (when) out += std::string(flag) + " ";
    };
    const bool az_moves = moving && r.has_az && aimed && std::fabs(to_az - az) > 0.05;
    const bool el_moves = moving && r.has_el && aimed && std::fabs(to_el - el) > 0.05;
    say(moving, "MOVING");
    say(az_moves, "MOVING_AZ");
    say(az_moves && to_az < az, "MOVING_LEFT");
    say(az_moves && to_az > az, "MOVING_RIGHT");
    say(el_moves, "MOVING_EL");
    say(el_moves && to_el > el, "MOVING_UP");
    say(el_moves && to_el < el, "MOVING_DOWN");
    say(r.has_el && el >= r.el.max - kAtEnd, "LIMIT_UP");
    say(r.has_el && el <= r.el.min + kAtEnd, "LIMIT_DOWN");
    say(r.has_az && az <= r.az.min + kAtEnd, "LIMIT_LEFT");
    say(r.has_az && az >= r.az.max - kAtEnd, "LIMIT_RIGHT");
    say(r.has_el && el > 90, "OVERLAP_UP");
    say(r.has_el && el < 0, "OVERLAP_DOWN");
    say(r.has_az && az < 0, "OVERLAP_LEFT");
    say(r.has_az && az > 360, "OVERLAP_RIGHT");
    return out;
}

// The nearest way to the very first target is measured from where the
// rotors stand: read once when it has a choice of turns.
void Station::near_where_they_stand(double az, double el) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pointing_.wants_position(az, el)) return;
    }
    double read_az = 0, read_el = 0;
    if (link_.read_position(read_az, read_el) != Outcome::Done) return;
    std::lock_guard<std::mutex> lock(mutex_);
    pointing_.position(read_az, read_el);
}

void Station::tell(const std::vector<StationRequest> &batch, const std::vector<Origin> &who,
                   std::size_t i) {
    std::lock_guard<std::mutex> lock(observers_mutex_);
    if (observers_.empty()) return;
    const StationStatus now = status();
    for (StationObserver *o : observers_)
        o->target_sent(batch[i].kind, i < who.size() ? who[i] : Origin{}, now);
}

RotatorLimits Station::limits() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Before the controller has told its rotors' ranges.
    if (!pointing_.ranges_known()) return kAnyTarget;
    RotatorLimits l = pointing_.limits();
    l.rot_type = limits_for(layout_).rot_type;
    return l;
}

// Kept short: rotctl reads the info line into a 64-byte buffer.
std::string Station::info() {
    const LinkKeeper::Standing s = link_.standing();
    return "rotorctl bridge (" + template_name(s.template_) +
           (!s.up ? ", link down)" : s.owned ? ")" : ", read only)");
}

bool Station::sent(double az, double el) {
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    std::lock_guard<std::mutex> lock(mutex_);
    const bool changed = !same(az, target_az_) || !same(el, target_el_);
    target_az_ = az;
    target_el_ = el;
    return changed;
}

std::uint64_t Station::targets_seen(std::chrono::steady_clock::time_point &last) {
    std::lock_guard<std::mutex> lock(mutex_);
    last = last_target_;
    return targets_;
}

StationStatus Station::status() {
    StationStatus s = link_.status();
    std::lock_guard<std::mutex> lock(mutex_);
    if (s.position_known) pointing_.client_position(s.az, s.el, s.az, s.el);
    s.target_az = target_az_;
    s.target_el = target_el_;
    return s;
}

}  // namespace rotorctl
