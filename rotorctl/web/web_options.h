// What the web console is given: where it listens, the token it asks for,
// TLS, and the named presets its page offers.
#ifndef ROTORCTL_WEB_OPTIONS_H
#define ROTORCTL_WEB_OPTIONS_H

#include "sysio.h"

#include <cstddef>
#include <string>
#include <vector>

namespace rotorctl::web {

struct Preset {
    std::string name;
    double az = 0, el = 0;
};

struct WebOptions {
    rotorcommon::Endpoint at{"127.0.0.1", 0};
    std::string token;               // empty: no token asked for (loopback only)
    std::string tls_cert, tls_key;   // PEM files; both or neither
    std::vector<Preset> presets;
    std::size_t max_streams = 200;   // event streams at once; more get 503
};

// "NAME=AZ,EL": a name of 1 to 32 letters, digits, spaces and "-_.+/()",
// and two numbers with a decimal point (the comma parts them) that a target
// may take (-360..720, -90..180). On failure a one-line reason.
bool parse_preset(const std::string &text, Preset &out, std::string &why);

// The address is 127.0.0.0/8, ::1 or "localhost": only this host reaches it.
bool is_loopback_host(const std::string &host);

// Both TLS files or neither, and no token-less console off loopback.
bool check_options(const WebOptions &options, std::string &why);

}  // namespace rotorctl::web

#endif
