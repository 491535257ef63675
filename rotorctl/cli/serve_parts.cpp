#include "serve_parts.h"

#include "numbers.h"
#include "position_log.h"
#include "results.h"
#include "web_frontend.h"
#include "web_token.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace rotorctl {

bool check_preset(const std::string &text, std::string &why) {
    web::Preset p;
    return web::parse_preset(text, p, why);
}

int serve_with_parts(const BridgeOptions &options, const Invocation &inv, Rotorlink &link) {
    BridgeParts parts;
    std::string why;
    std::unique_ptr<web::PositionLog> log;
    if (!inv.log.empty()) {
        log = std::make_unique<web::PositionLog>(inv.log, inv.log_max_size);
        if (!log->check(why)) {
            std::fprintf(stderr, "rotorctl: serve: --log %s: %s\n", inv.log.c_str(), why.c_str());
            return kExitBadValue;
        }
        parts.observer = log.get();
    }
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
        console = std::make_unique<web::WebFrontEnd>(std::move(o));
        parts.threaded_front_ends.push_back(console.get());
    }
    return run_bridge(options, link, parts);
}

}  // namespace rotorctl
