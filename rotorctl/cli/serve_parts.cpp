#include "serve_parts.h"

#include "numbers.h"
#include "position_log.h"
#include "results.h"
#include "tracker.h"
#include "web_frontend.h"
#include "web_token.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace rotorctl {

bool check_preset(const std::string &text, std::string &why) {
    web::Preset p;
    return web::parse_preset(text, p, why);
}

namespace {

// The station tells one observer; the log and the tracker both listen.
class Observers final : public StationObserver {
public:
    std::vector<StationObserver *> list;
    void target_sent(StationRequest::Kind kind, const Origin &who, const StationStatus &status) override {
        for (StationObserver *o : list) o->target_sent(kind, who, status);
    }
    void position_read(const StationStatus &status) override {
        for (StationObserver *o : list) o->position_read(status);
    }
};

}  // namespace

int serve_with_parts(const BridgeOptions &options, const Invocation &inv, Rotorlink &link) {
    BridgeParts parts;
    Observers observers;
    std::string why;
    track::StationClock clock;
    if (!inv.clock.empty()) clock = *track::parse_clock(inv.clock, why);  // checked when read
    std::unique_ptr<web::PositionLog> log;
    if (!inv.log.empty()) {
        log = std::make_unique<web::PositionLog>(inv.log, inv.log_max_size);
        if (!log->check(why)) {
            std::fprintf(stderr, "rotorctl: serve: --log %s: %s\n", inv.log.c_str(), why.c_str());
            return kExitBadValue;
        }
        if (clock.set()) log->set_clock([clock] { return static_cast<std::int64_t>(clock.unix_ms()); });
        observers.list.push_back(log.get());
    }
    std::unique_ptr<track::Tracker> tracker;
    if (!inv.track.empty()) {
        track::TrackerOptions t;
        t.bodies = inv.track;
        t.files = inv.elements;
        t.station = {inv.qth->lat, inv.qth->lon, inv.qth->height_m};
        t.min_el = inv.min_el;
        t.lead = inv.lead;
        t.park_after = inv.park_after;
        t.pointing = options.pointing;
        t.clock = clock;
        web::PositionLog *to = log.get();
        tracker = std::make_unique<track::Tracker>(std::move(t), [to](const char *event, const std::string &fields) {
            if (to) to->event(event, fields);
        });
        if (const int status = tracker->load(why); status != kExitOk) {
            std::fprintf(stderr, "rotorctl: serve: %s\n", why.c_str());
            return status;
        }
        observers.list.push_back(tracker.get());
    }
    if (!observers.list.empty()) parts.observer = &observers;
    std::unique_ptr<web::WebFrontEnd> console;
    if (inv.http) {
        web::WebOptions o;
        o.at = *inv.http;
        o.tls_cert = inv.tls_cert;
        o.tls_key = inv.tls_key;
        o.station = inv.qth;
        o.beamwidth = inv.beamwidth;
        // Tests shorten the console's 10 s for a request or a reply.
        double seconds = 0;
        if (const char *t = std::getenv("ROTORCTL_HTTP_TIMEOUT");
            t && parse_number(t, seconds, false) && seconds > 0 && seconds <= 3600)
            o.timeout = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
        for (const std::string &text : inv.presets) {
            web::Preset p;
            if (web::parse_preset(text, p, why)) o.presets.push_back(p);  // checked when read
        }
        if (!web::choose_token(inv.http_token_file, o.at.host, o.token, why)) {
            std::fprintf(stderr, "rotorctl: serve: --http: %s\n", why.c_str());
            return kExitBadValue;
        }
        if (tracker) {
            track::Tracker *t = tracker.get();
            o.passes_json = [t] { return track::view_json(t->view(), t->bodies()); };
            o.resume_tracking = [t] { t->resume(); };
        }
        console = std::make_unique<web::WebFrontEnd>(std::move(o));
        parts.threaded_front_ends.push_back(console.get());
    }
    // Its line on stdout comes after the console's address.
    if (tracker) parts.threaded_front_ends.push_back(tracker.get());
    return run_bridge(options, link, parts);
}

}  // namespace rotorctl
