// The rotorctl command line, read into an Invocation without touching any
// link, so that every way of writing it can be checked on its own.
#ifndef ROTORCTL_CLI_H
#define ROTORCTL_CLI_H

#include "front_end_options.h"
#include "link_calls.h"
#include "place.h"
#include "sysio.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rotorctl {

struct CommandSpec;

constexpr int kDefaultTcpPort = 23;
constexpr int kDefaultBaud = 115200;
constexpr int kDefaultListenPort = 4533;

struct Invocation {
    const CommandSpec *command = nullptr;  // set whenever the parse succeeds
    LinkSpec link;
    std::optional<azel_app_id> app_id;
    bool json = false;
    bool calibration = false;
    bool wait = false;
    double tolerance = 1.0;
    unsigned rotor = 0;
    double degrees[2] = {0, 0};
    std::vector<std::string> assignments;  // NAME=VALUE, checked against the field table
    unsigned first = 0, last = 0;
    sysio::Endpoint listen{"127.0.0.1", kDefaultListenPort};
    double park[2] = {0, 0};
    double park_idle = 0;  // serve: seconds without a target before it parks; 0: never
    double control_hold = 0;  // serve: seconds the last setter keeps control; 0: off
    std::vector<double> limits;  // serve: --limits AZMIN,AZMAX,ELMIN,ELMAX; empty: none
    std::string id_file;  // serve: where the identifier is kept; empty: the default place
    double az_offset = 0, el_offset = 0, deadband = 0;  // serve: the pointing's
    bool flip = false;
    std::vector<FrontEndOption> front_ends;  // serve: --gs232 and the others, in the order given
    // serve's web console (none: no console) and position log (empty: none)
    std::optional<sysio::Endpoint> http;
    std::string http_token_file, tls_cert, tls_key, log;
    std::uint64_t log_max_size = 100000000;  // --log-max-size; 0: never rotated
    std::vector<std::string> presets;  // NAME=AZ,EL, each checked
    std::optional<Place> qth;          // serve: the station's place, by --qth or --locator
    double beamwidth = 30;             // the console's map: the beam's width, degrees
    bool http_plain = false;           // --http-plain: plain HTTP off loopback, said outright
    std::string http_token_default;    // where a token made off loopback is kept; empty: the user's place
    // serve's built-in tracker: the bodies in order of priority, the
    // element files, the lowest elevation of a pass, the lead at the rise
    std::vector<std::string> track, elements;
    double min_el = 0, lead = 30;
    bool park_after = false;
    std::string clock;  // --clock ISO8601[xRATE], checked; empty: the system clock
    // passes and look: the bodies asked for, the times (seconds since
    // J2000; none: now), the span of passes, look's steps (none: one look)
    std::vector<std::string> sats;
    std::optional<double> from, at;
    double hours = 24;
    std::optional<double> step;
    std::optional<long> count;
};

struct ParseResult {
    int exit_status = 0;  // 0: inv is valid; else kExitUsage or kExitBadValue
    std::string error;
    Invocation inv;
};

ParseResult parse_command_line(const std::vector<std::string> &args);

std::string help_text();

}  // namespace rotorctl

#endif
