#include "web_options.h"

#include "numbers.h"
#include "station.h"

#include "inet.h"

#include <cctype>
#include <cstring>

namespace rotorctl::web {

namespace {

bool name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(" -_.+/()", c);
}

}  // namespace

bool parse_preset(const std::string &text, Preset &out, std::string &why) {
    const auto eq = text.find('=');
    if (eq == std::string::npos) {
        why = "a preset is NAME=AZ,EL";
        return false;
    }
    const std::string name = text.substr(0, eq);
    if (name.empty() || name.size() > 32 || name.front() == ' ' || name.back() == ' ') {
        why = "a preset name is 1 to 32 characters, no space at either end";
        return false;
    }
    for (char c : name) {
        if (!name_char(c)) {
            why = "a preset name holds letters, digits, spaces and -_.+/() only";
            return false;
        }
    }
    const std::string values = text.substr(eq + 1);
    const auto comma = values.find(',');
    Preset p{name, 0, 0};
    if (comma == std::string::npos || !parse_number(values.substr(0, comma), p.az, false) ||
        !parse_number(values.substr(comma + 1), p.el, false)) {
        why = "preset " + name + ": AZ,EL are two numbers with a decimal point";
        return false;
    }
    if (!kAnyTarget.holds(p.az, p.el)) {
        why = "preset " + name + ": outside -360..720, -90..180";
        return false;
    }
    out = p;
    return true;
}

bool is_loopback_host(const std::string &host) {
    if (host == "localhost" || host == "::1") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

#if ROTORCTL_WEB_TLS
const bool kTlsBuilt = true;
#else
const bool kTlsBuilt = false;
#endif

bool clear_off_loopback(const WebOptions &options) {
    return options.tls_cert.empty() && !is_loopback_host(options.at.host);
}

bool check_transport(const WebOptions &options, std::string &why) {
    if (options.tls_cert.empty() != options.tls_key.empty()) {
        why = "--tls-cert and --tls-key go together";
        return false;
    }
    if (!kTlsBuilt && !options.tls_cert.empty()) {
        why = "this build has no HTTPS";
        return false;
    }
    if (!kTlsBuilt && !options.plain && clear_off_loopback(options)) {
        why = "a web console on " + options.at.host + " would carry its token in clear (this build " +
              "has no HTTPS); give --http-plain to serve it over plain HTTP all the same, or keep it " +
              "on loopback";
        return false;
    }
    return true;
}

bool check_options(const WebOptions &options, std::string &why) {
    if (!check_transport(options, why)) return false;
    if (options.token.empty() && !is_loopback_host(options.at.host)) {
        why = "a web console on " + options.at.host + " needs a token";
        return false;
    }
    return true;
}

}  // namespace rotorctl::web
