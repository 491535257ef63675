// What the web console is given: where it listens, the token it asks for,
// TLS, the named presets its page offers, and the station's place.
#ifndef ROTORCTL_WEB_OPTIONS_H
#define ROTORCTL_WEB_OPTIONS_H

#include "place.h"
#include "sysio.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rotorctl::web {

struct Preset {
    std::string name;
    double az = 0, el = 0;
};

struct WebOptions {
    sysio::Endpoint at{"127.0.0.1", 0};
    std::string token;               // empty: no token asked for (loopback only)
    std::string tls_cert, tls_key;   // PEM files; both or neither
    bool plain = false;              // --http-plain: plain HTTP off loopback, said outright
    std::vector<Preset> presets;
    std::size_t max_streams = 200;   // event streams at once; more get 503
    std::optional<Place> station;    // the map's centre; none: no map
    double beamwidth = 30;           // the wedge the map draws, degrees
    std::size_t streams_per_client = 4;  // from one address (an IPv6 /64); more get 429
    // How long a request may take to arrive whole (a keep-alive's wait for
    // the next one included), and a reply or an event to be taken.
    std::chrono::milliseconds timeout{10000};
    // serve --track: GET /api/passes (the tracked body, the current pass
    // and the next ones, as JSON) and POST /api/track (resume after a
    // stop); none: no tracker, and both are 404.
    std::function<std::string()> passes_json;
    std::function<void()> resume_tracking;
};

// "NAME=AZ,EL": a name of 1 to 32 letters, digits, spaces and "-_.+/()",
// and two numbers with a decimal point (the comma parts them) that a target
// may take (-360..720, -90..180). On failure a one-line reason.
bool parse_preset(const std::string &text, Preset &out, std::string &why);

// The address is 127.0.0.0/8, ::1 or "localhost": only this host reaches it.
bool is_loopback_host(const std::string &host);

// Whether this build serves HTTPS (where OpenSSL is: not on Windows).
extern const bool kTlsBuilt;

// Both TLS files or neither, and where no HTTPS is built no console off
// loopback unless plain says so.
bool check_transport(const WebOptions &options, std::string &why);
// check_transport, and no token-less console off loopback.
bool check_options(const WebOptions &options, std::string &why);

// Off loopback over plain HTTP: the token travels in clear.
bool clear_off_loopback(const WebOptions &options);

}  // namespace rotorctl::web

#endif
