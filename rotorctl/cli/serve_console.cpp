/*
 * Builds serve's web console from the command line and adds it to the bridge's parts. The caller's
 * console pointer owns it while parts holds a bare pointer, so it must outlive the bridge's run.
 */
#include "serve_parts.h"

#include "numbers.h"
#include "results.h"
#include "tracker.h"
#include "web_frontend.h"
#include "web_token.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace rotorctl {

// The same parser reads the presets again in add_web_console(); here only its verdict counts.
bool check_preset(const std::string &text, std::string &why) {
    web::Preset p;
    return web::parse_preset(text, p, why);
}

int add_web_console(const Invocation &inv, BridgeParts &parts, std::unique_ptr<web::WebFrontEnd> &console,
                    track::Tracker *tracker) {
    if (!inv.http) return kExitOk;
    web::WebOptions o;
    o.at = *inv.http;
    o.tls_cert = inv.tls_cert;
    o.tls_key = inv.tls_key;
    o.plain = inv.http_plain;
    o.station = inv.qth;
    o.beamwidth = inv.beamwidth;
    // Tests shorten the console's 10 s for a request or a reply.
    double seconds = 0;
    // A value that is not a number, not above 0 or over 3600 is ignored and the default stays; 0.5
    // gives 500 ms.
    if (const char *t = std::getenv("ROTORCTL_HTTP_TIMEOUT");
        t && parse_number(t, seconds, false) && seconds > 0 && seconds <= 3600)
        o.timeout = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    std::string why;
    for (const std::string &text : inv.presets) {
        web::Preset p;
        if (web::parse_preset(text, p, why)) o.presets.push_back(p);  // checked when read
    }
    // Refused before a token is made for it.
    if (!web::check_transport(o, why) ||
        !web::choose_token(inv.http_token_file, o.at.host, o.token, why, inv.http_token_default)) {
        std::fprintf(stderr, "rotorctl: serve: --http: %s\n", why.c_str());
        return kExitBadValue;
    }
    // The callbacks keep the bare tracker pointer, so the tracker must outlive the console.
    // Without a tracker they stay unset.
    if (tracker) {
        o.passes_json = [tracker] { return track::view_json(tracker->view(), tracker->bodies()); };
        o.resume_tracking = [tracker] { tracker->resume(); };
    }
    console = std::make_unique<web::WebFrontEnd>(std::move(o));
    parts.threaded_front_ends.push_back(console.get());
    return kExitOk;
}

}  // namespace rotorctl
