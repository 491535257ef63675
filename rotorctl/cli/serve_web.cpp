/*
 * Makes serve's web console from the command line and hands it back as a ThreadedFrontEnd that the
 * caller owns. Without --http the pointer is left untouched and the status is still success.
 */
#include "serve_parts.h"

#include "numbers.h"
#include "results.h"
#include "web_frontend.h"
#include "web_token.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace rotorctl {

bool check_preset(const std::string &text, std::string &why) {
    web::Preset p;
    return web::parse_preset(text, p, why);
}

int make_web_console(const Invocation &inv, std::unique_ptr<ThreadedFrontEnd> &console) {
    if (!inv.http) return kExitOk;
    std::string why;
    web::WebOptions o;
    o.at = *inv.http;
    o.tls_cert = inv.tls_cert;
    o.tls_key = inv.tls_key;
    o.station = inv.qth;
    o.beamwidth = inv.beamwidth;
    // Tests shorten the console's 10 s for a request or a reply.
    double seconds = 0;
    // Accepted only above 0 and up to 3600 seconds, fractions included: 2.5 becomes 2500 ms.
    if (const char *t = std::getenv("ROTORCTL_HTTP_TIMEOUT");
        t && parse_number(t, seconds, false) && seconds > 0 && seconds <= 3600)
        o.timeout = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    for (const std::string &text : inv.presets) {
        web::Preset p;
        if (web::parse_preset(text, p, why)) o.presets.push_back(p);  // checked when read
    }
    // The host is passed along with the token file; a refusal returns before any console is made.
    if (!web::choose_token(inv.http_token_file, o.at.host, o.token, why)) {
        std::fprintf(stderr, "rotorctl: serve: --http: %s\n", why.c_str());
        return kExitBadValue;
    }
    console = std::make_unique<web::WebFrontEnd>(std::move(o));
    return kExitOk;
}

}  // namespace rotorctl
