/*
 * Points the rotors at the listed bodies, pass by pass. The thread made by start() runs turn()
 * about every 100 ms, which chooses a pass, sends the rotors to its rise in time, then sends
 * targets until it sets, and reports these stages through event_. mutex_ guards the state shared
 * with target_sent(), position_read(), resume() and view(); port calls are made with it released.
 * load() has to come before start(), and stop() ends the thread. A stop from another front end
 * drops the current pass until it is over or resume() is called.
 */
#include "tracker.h"

#include "json.h"
#include "log.h"
#include "numbers.h"
#include "results.h"

#include "orbit/sun_moon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace rotorctl::track {

namespace {

using WallClock = std::chrono::steady_clock;
constexpr auto kTurn = std::chrono::milliseconds(100);
// Targets are a second of the station's clock apart, and no closer than
// this in real time: a fast clock would flood the station. Not much wider
// either, or at a fast clock the sky moves so far between two targets that
// the pointing takes the satellite as lost (and may unwind).
constexpr auto kLeastGap = std::chrono::milliseconds(40);
constexpr auto kRefreshEvery = std::chrono::seconds(5);
constexpr double kSlewing = 5;  // degrees to go: the rotor is going flat out
constexpr auto kReadEvery = std::chrono::milliseconds(500);
// Minus infinity needs no special case: no pass ends before it, and now minus it is infinite, so
// the first target of a pass is due at once.
constexpr double kNever = -std::numeric_limits<double>::infinity();

// Values that would round to zero become 0.0, so that -0.004 is not written as -0.00.
std::string deg(double v) { return format_fixed(std::fabs(v) < 0.005 ? 0.0 : v, 2); }

// The smaller way round between two azimuths.
double az_apart(double a, double b) {
    // 350 and 10 differ by 340, so the answer is 360 - 340 = 20.
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

std::string pass_fields(const PlannedPass &p) {
    return "\"body\":" + json_string(p.body) + ",\"name\":" + json_string(p.name) +
           ",\"pass\":" + json_string(orbit::format_iso8601(p.pass.aos, 1));
}

bool same_ranges(const RotorRanges &a, const RotorRanges &b) {
    return a.az.min == b.az.min && a.az.max == b.az.max && a.el.min == b.el.min && a.el.max == b.el.max;
}

}  // namespace

// These two names are taken before the element files are searched, so they need no file.
bool is_sky_body(const std::string &body) { return body == "sun" || body == "moon"; }

// files_ is built from the member options_, as the parameter has been moved from by then; options_
// therefore has to be declared before files_.
Tracker::Tracker(TrackerOptions options, TrackEvent event)
    : options_(std::move(options)), event_(std::move(event)), files_(options_.files) {}

Tracker::~Tracker() { stop(); }

void Tracker::say(const std::string &line) { log_line("track: %s", line.c_str()); }

int Tracker::load(std::string &why) {
    const Say to_stderr = [](const std::string &line) { std::fprintf(stderr, "rotorctl: %s\n", line.c_str()); };
    if (!options_.files.empty() && !files_.load(to_stderr, why)) return kExitBadValue;
    const orbit::Instant now = options_.clock.now();
    for (const std::string &body : options_.bodies) {
        if (is_sky_body(body)) continue;
        const Satellite *s = files_.find(body);
        if (!s) {
            why = "--track: " + body + " is not in the element files (nor sun or moon)";
            return kExitUsage;
        }
        ElementFiles::warn_if_stale(*s, now, to_stderr);
    }
    return kExitOk;
}

int Tracker::start(StationPort &port, std::string &) {
    // Kept as a bare pointer: the port has to live until stop() has returned.
    port_ = &port;
    last_refresh_ = WallClock::now();
    thread_ = std::thread([this] { run(); });
    return kExitOk;
}

std::string Tracker::address() const {
    std::string list;
    for (const std::string &b : options_.bodies) list += (list.empty() ? "" : ",") + b;
    return "tracking " + list;
}

void Tracker::stop() {
    {
        // The flag is set under the lock so that run() cannot miss the wake-up between testing it
        // and waiting. A second call, as from the destructor, finds no joinable thread and
        // returns.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Tracker::target_sent(StationRequest::Kind kind, const Origin &who, const StationStatus &) {
    if (kind != StationRequest::Stop || std::string(who.frontend) == kFrontend) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Only once the tracker has moved for its pass.
    if (current_ && (positioned_ || in_pass_)) suspended_ = true;
}

void Tracker::position_read(const StationStatus &s) {
    if (!s.position_known) return;
    const auto now = WallClock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    // A speed takes two readings, so each known position is stored below as the base for the next.
    // 3 degrees in 0.5 s sets 6 degrees a second, provided more than kSlewing remain; an unknown
    // target counts as 0 to go and sets nothing.
    if (have_reading_ && s.moving) {
        const double dt = std::chrono::duration<double>(now - last_reading_at_).count();
        const double moved[2] = {az_apart(s.az, last_reading_[0]), std::fabs(s.el - last_reading_[1])};
        // Only a rotor far from its target turns at its full speed (one
        // following a pass goes at the pass's pace); readings far apart say
        // little.
        const double to_go[2] = {std::isfinite(s.target_az) ? az_apart(s.target_az, s.az) : 0,
                                 std::isfinite(s.target_el) ? std::fabs(s.target_el - s.el) : 0};
        if (dt > 0.05 && dt < 5)
            for (int axis = 0; axis < 2; ++axis)
                if (to_go[axis] > kSlewing && moved[axis] / dt > 0.5) speed_[axis] = moved[axis] / dt;
    }
    have_reading_ = true;
    position_known_ = true;
    last_reading_[0] = s.az;
    last_reading_[1] = s.el;
    last_reading_at_ = now;
}

void Tracker::resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    suspended_ = false;
    skip_until_ = kNever;
    current_.reset();  // chosen again: a pass in progress is taken up
    wake_.notify_all();
}

// False when the satellite is not in the files or look_at() fails; out is then not to be used.
// turn() refreshes files_ under mutex_, so other threads must hold it here.
bool Tracker::look(const std::string &body, orbit::Instant t, orbit::Look &out) const {
    if (body == "sun") {
        out = orbit::sun_look(options_.station, t);
        return true;
    }
    if (body == "moon") {
        out = orbit::moon_look(options_.station, t);
        return true;
    }
    const Satellite *s = files_.find(body);
    return s && orbit::look_at(orbit::Sgp4(s->elements), options_.station, t, out);
}

// Takes no lock itself, because choose() and view() reach it with mutex_ already held and the
// mutex is not recursive.
std::vector<PlannedPass> Tracker::next_passes(orbit::Instant from, double hours) {
    std::vector<PlannedPass> out;
    const orbit::Instant to = from + hours * 3600;
    for (const std::string &body : options_.bodies) {
        std::vector<orbit::Pass> passes;
        std::string name = body;
        if (is_sky_body(body)) {
            const orbit::ElevationAt el = [&](orbit::Instant t) {
                orbit::Look l;
                look(body, t, l);
                return l.el;
            };
            passes = orbit::find_passes(el, from, to, options_.min_el, 60);
            for (orbit::Pass &p : passes) {
                look(body, p.aos, p.aos_look);
                look(body, p.tca, p.tca_look);
                look(body, p.los, p.los_look);
            }
        } else if (const Satellite *s = files_.find(body)) {
            passes = orbit::find_passes(orbit::Sgp4(s->elements), options_.station, from, to, options_.min_el);
            if (!s->elements.name.empty()) name = s->elements.name;
        }
        for (const orbit::Pass &p : passes) out.push_back({body, name, p});
    }
    // Stable, so that passes rising at the same instant keep the order of the body list. choose()
    // relies on the earliest coming first.
    std::stable_sort(out.begin(), out.end(),
                     [](const PlannedPass &a, const PlannedPass &b) { return a.pass.aos < b.pass.aos; });
    return out;
}

// The earliest pass, unless a body higher in the list rises before it ends.
std::optional<PlannedPass> Tracker::choose(orbit::Instant now) {
    std::vector<PlannedPass> all = next_passes(now, kLookAheadHours);
    std::optional<PlannedPass> first[64];
    const std::size_t bodies = std::min<std::size_t>(options_.bodies.size(), 64);
    for (PlannedPass &p : all) {
        // Leaves out the pass just finished or dropped, while one that overlaps it but ends later
        // can still be chosen.
        if (p.pass.los <= skip_until_) continue;
        for (std::size_t i = 0; i < bodies; ++i)
            if (options_.bodies[i] == p.body && !first[i]) first[i] = p;
    }
    std::optional<PlannedPass> winner;
    std::size_t rank = bodies;
    for (std::size_t i = 0; i < bodies; ++i)
        if (first[i] && (!winner || first[i]->pass.aos < winner->pass.aos)) {
            winner = first[i];
            rank = i;
        }
    // With B from 10:00 to 10:15 and A, higher in the list, rising at 10:10, A takes over; if A
    // rose at 10:15, B would stay. A switch lowers rank, so the loop ends, and the next round
    // compares with the new winner's set.
    for (bool changed = true; changed && winner;) {
        changed = false;
        for (std::size_t i = 0; i < rank; ++i)
            if (first[i] && first[i]->pass.aos < winner->pass.los) {
                winner = first[i];
                rank = i;
                changed = true;
                break;
            }
    }
    return winner;
}

void Tracker::plan(PlannedPass &p) {
    std::vector<orbit::Look> looks;
    // One look a second, the spacing best_plan() expects. Seconds without a look are left out, and
    // with none at all plan_.ok is false.
    for (orbit::Instant t = p.pass.aos; t <= p.pass.los; t += 1) {
        orbit::Look l;
        if (!look(p.body, t, l)) continue;
        l.el = std::max(l.el, options_.min_el);  // as the targets are sent
        looks.push_back(l);
    }
    // In a client's degrees, as the ranges are: no offsets.
    PointingOptions client;
    client.flip = options_.pointing.flip;
    plan_ = best_plan(ranges_, client, looks);
}

// Wall seconds from the last reading to the rise at the measured speeds,
// the longest way there the station may take.
double Tracker::seconds_to_rise(const orbit::Pass &p) {
    PointingOptions client;
    client.flip = options_.pointing.flip;
    const Candidates c = candidates_for(ranges_, client, p.aos_look.az, options_.min_el);
    // From azimuth 20 to ways at 30 and 390 at 5 degrees a second, the longer takes 370 / 5 = 74
    // s. The axes turn together, so the slower one counts. With no way there the result is 0.
    double most = 0;
    for (std::size_t k = 0; k < c.count; ++k) {
        // Without a reading, a full turn in azimuth and no move in elevation are assumed.
        const double from_az = position_known_ ? last_reading_[0] : c.at[k].az + 360;
        const double from_el = position_known_ ? last_reading_[1] : c.at[k].el;
        most = std::max(most, std::max(std::fabs(c.at[k].az - from_az) / speed_[0],
                                       std::fabs(c.at[k].el - from_el) / speed_[1]));
    }
    return most;
}

void Tracker::send(StationRequest::Kind kind, double az, double el) {
    StationRequest r;
    r.kind = kind;
    r.az = az;
    r.el = el;
    port_->call(r, Origin(kFrontend, "built-in"));
}

// One step in three parts: readings are requested with mutex_ free, decisions are made with it
// held, and the resulting requests go out once it is free again. Holding it during a port call
// could deadlock, since position_read() and target_sent() lock it too.
void Tracker::turn(orbit::Instant now) {
    const auto wall = WallClock::now();
    // Nothing is planned before the controller has told its ranges.
    if (port_->status().link != LinkState::Up) return;
    const Origin me(kFrontend, "built-in");
    StationRequest r;
    if (wall - last_read_ >= kReadEvery) {
        // Readings for the rotors' speed (and the log's positions).
        last_read_ = wall;
        r.kind = StationRequest::Position;
        port_->call(r, me);
    }
    bool before_pass;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (wall - last_refresh_ >= kRefreshEvery) {
            last_refresh_ = wall;
            // New elements before the rise cause a fresh choice. A pass in progress is kept,
            // though look() uses the new elements at once.
            if (files_.refresh([this](const std::string &l) { say(l); }) && !in_pass_) current_.reset();
        }
        // The limits are read each turn until the rotors have been sent to the rise, so a change
        // up to then still reaches the plan.
        before_pass = !positioned_ || !current_;
    }
    RotorRanges ranges = ranges_;
    if (before_pass) {
        r.kind = StationRequest::Limits;
        const RotatorLimits got = port_->call(r, me).limits;
        ranges.az = got.az;
        ranges.el = got.el;
    }
    struct Send {
        StationRequest::Kind kind;
        double az, el;
    };
    std::vector<Send> sends;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The flag lasts until this turn only; skip_until_ carries the suspension on, and view()
        // reports it from there.
        if (suspended_) {
            // Until the next pass, or a resume.
            if (current_) skip_until_ = current_->pass.los;
            current_.reset();
            in_pass_ = false;
            suspended_ = false;
            return;
        }
        const bool new_ranges = !same_ranges(ranges, ranges_);
        ranges_ = ranges;
        if (!current_) {
            current_ = choose(now);
            if (!current_) return;
            // The flags of the previous pass go, and the code below handles the new one in this
            // same turn, so a pass already up is followed at once.
            positioned_ = in_pass_ = false;
            last_target_ = kNever;
            plan(*current_);
            const orbit::Pass &p = current_->pass;
            // Called with mutex_ held, so the handler must not call back into methods that lock
            // it, such as view().
            event_("track", pass_fields(*current_) + ",\"aos\":" + json_string(orbit::format_iso8601(p.aos, 1)) +
                                ",\"los\":" + json_string(orbit::format_iso8601(p.los, 1)) +
                                ",\"max_el\":" + deg(p.tca_look.el) + ",\"aos_az\":" + deg(p.aos_look.az) +
                                ",\"turn_az\":" + deg(plan_.aos.az) + ",\"flipped\":" +
                                (plan_.aos.flipped ? "true" : "false") +
                                ",\"large_steps\":" + std::to_string(plan_.large_steps));
        } else if (new_ranges && !positioned_) {
            plan(*current_);
        }
        const orbit::Pass &p = current_->pass;
        if (now < p.aos) {
            // seconds_to_rise() is in real seconds: 74 of them at rate 20 are 1480 s of the
            // station's clock, to which the lead is added.
            const double needed = seconds_to_rise(p) * options_.clock.rate() + options_.lead;
            if (!positioned_ && now >= p.aos - needed) {
                positioned_ = true;
                sends.push_back({StationRequest::Target, p.aos_look.az, options_.min_el});
            }
        } else if (now <= p.los) {
            if (!in_pass_) {
                in_pass_ = true;
                event_("aos", pass_fields(*current_));
            }
            orbit::Look l;
            // At rate 1 the one second decides; at rate 20 a turn of 100 ms spans 2 s, so each
            // turn may send. look() comes last, and its failure leaves last_target_ alone, so the
            // next turn tries again.
            if (now - last_target_ >= 1 && wall - last_sent_wall_ >= kLeastGap && look(current_->body, now, l)) {
                last_target_ = now;
                last_sent_wall_ = wall;
                sends.push_back({StationRequest::Target, l.az, std::max(l.el, options_.min_el)});
            }
        } else {
            // A fast clock can jump over a whole short pass; no aos was reported then, and no los
            // is either.
            if (in_pass_) event_("los", pass_fields(*current_));
            // p refers into current_, so its set has to be saved before the reset.
            skip_until_ = p.los;
            current_.reset();
            in_pass_ = false;
            if (options_.park_after) sends.push_back({StationRequest::Park, 0, 0});
        }
    }
    for (const Send &s : sends) send(s.kind, s.az, s.el);
}

void Tracker::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // turn() takes the lock itself. The wait below tests stopping_, so stop() need not sit out
        // the full 100 ms.
        lock.unlock();
        turn(options_.clock.now());
        lock.lock();
        wake_.wait_for(lock, kTurn, [this] { return stopping_; });
    }
}

TrackerView Tracker::view() {
    const orbit::Instant now = options_.clock.now();
    std::lock_guard<std::mutex> lock(mutex_);
    TrackerView v;
    v.now = now;
    // A pass dropped by a stop and not yet over.
    v.suspended = !current_ && skip_until_ > now;
    v.current = current_;
    // One point every 10 s from the rise: a 25 s pass gives 0, 10 and 20. The 1e-9 keeps a last
    // point that rounding puts just past the set.
    if (current_)
        for (orbit::Instant t = current_->pass.aos; t <= current_->pass.los + 1e-9; t += 10) {
            orbit::Look l;
            if (look(current_->body, t, l)) v.track.push_back(l);
        }
    v.next = next_passes(now, 24);
    if (v.next.size() > 10) v.next.resize(10);
    return v;
}

namespace {

// Left without the outer braces because view_json() adds the track to the current pass.
std::string pass_json(const PlannedPass &p) {
    const orbit::Pass &x = p.pass;
    return "\"body\":" + json_string(p.body) + ",\"name\":" + json_string(p.name) +
           ",\"aos\":" + json_string(orbit::format_iso8601(x.aos)) + ",\"tca\":" +
           json_string(orbit::format_iso8601(x.tca)) + ",\"los\":" + json_string(orbit::format_iso8601(x.los)) +
           ",\"max_el\":" + deg(x.tca_look.el) + ",\"aos_az\":" + deg(x.aos_look.az) +
           ",\"los_az\":" + deg(x.los_look.az);
}

}  // namespace

std::string view_json(const TrackerView &v, const std::vector<std::string> &bodies) {
    std::string out = "{\"now\":" + json_string(orbit::format_iso8601(v.now)) + ",\"bodies\":[";
    for (std::size_t k = 0; k < bodies.size(); ++k) out += (k ? "," : "") + json_string(bodies[k]);
    out += std::string("],\"suspended\":") + (v.suspended ? "true" : "false") + ",\"current\":";
    if (v.current) {
        out += "{" + pass_json(*v.current) + ",\"track\":[";
        for (std::size_t k = 0; k < v.track.size(); ++k)
            out += (k ? ",[" : "[") + deg(v.track[k].az) + "," + deg(v.track[k].el) + "]";
        out += "]}";
    } else {
        out += "null";
    }
    out += ",\"next\":[";
    for (std::size_t k = 0; k < v.next.size(); ++k) out += (k ? ",{" : "{") + pass_json(v.next[k]) + "}";
    return out + "]}";
}

}  // namespace rotorctl::track
