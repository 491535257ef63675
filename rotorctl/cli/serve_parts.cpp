#include "serve_parts.h"

#include "position_log.h"
#include "results.h"
#include "tracker.h"
#include "web_frontend.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace rotorctl {

namespace {

// --log, on the station's clock; null without it.
int make_log(const Invocation &inv, const track::StationClock &clock, std::unique_ptr<PositionLog> &log) {
    if (inv.log.empty()) return kExitOk;
    std::string why;
    log = std::make_unique<PositionLog>(inv.log, inv.log_max_size);
    if (!log->check(why)) {
        std::fprintf(stderr, "rotorctl: serve: --log %s: %s\n", inv.log.c_str(), why.c_str());
        return kExitBadValue;
    }
    if (clock.set()) log->set_clock([clock] { return static_cast<std::int64_t>(clock.unix_ms()); });
    return kExitOk;
}

// --track's built-in tracker, its events in the log; null without it.
int make_tracker(const BridgeOptions &options, const Invocation &inv, const track::StationClock &clock,
                 PositionLog *log, std::unique_ptr<track::Tracker> &tracker) {
    if (inv.track.empty()) return kExitOk;
    track::TrackerOptions t;
    t.bodies = inv.track;
    t.files = inv.elements;
    t.station = {inv.qth->lat, inv.qth->lon, inv.qth->height_m};
    t.min_el = inv.min_el;
    t.lead = inv.lead;
    t.park_after = inv.park_after;
    t.pointing = options.pointing;
    t.clock = clock;
    tracker = std::make_unique<track::Tracker>(std::move(t), [log](const char *event, const std::string &fields) {
        if (log) log->event(event, fields);
    });
    std::string why;
    if (const int status = tracker->load(why); status != kExitOk) {
        std::fprintf(stderr, "rotorctl: serve: %s\n", why.c_str());
        return status;
    }
    return kExitOk;
}

}  // namespace

int serve_with_parts(const BridgeOptions &options, const Invocation &inv, Rotorlink &link) {
    BridgeParts parts;
    std::string why;
    track::StationClock clock;
    if (!inv.clock.empty()) clock = *track::parse_clock(inv.clock, why);  // checked when read
    std::unique_ptr<PositionLog> log;
    if (const int status = make_log(inv, clock, log); status != kExitOk) return status;
    if (log) parts.observers.push_back(log.get());
    std::unique_ptr<track::Tracker> tracker;
    if (const int status = make_tracker(options, inv, clock, log.get(), tracker); status != kExitOk)
        return status;
    if (tracker) parts.observers.push_back(tracker.get());
    std::unique_ptr<web::WebFrontEnd> console;
    if (const int status = add_web_console(inv, parts, console, tracker.get()); status != kExitOk)
        return status;
    // Its line on stdout comes after the console's address.
    if (tracker) parts.threaded_front_ends.push_back(tracker.get());
    return run_bridge(options, link, parts);
}

}  // namespace rotorctl
