// The JSON the web console reads and writes: target bodies checked as the
// rotctld front end checks set_pos, the station's state, errors, and the
// HTTP status each station result becomes.
#ifndef ROTORCTL_WEB_API_H
#define ROTORCTL_WEB_API_H

#include "station.h"
#include "web_options.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rotorctl::web {

struct FieldError {
    std::string field;  // "az", "el", or empty for the body as a whole
    std::string message;
};

// POST /api/target: {"az": N, "el": N}. Either axis may be left out (it
// keeps its target), not both; each given one must be a JSON number within
// -360..720 (az) or -90..180 (el). A left-out axis is NaN in az or el.
std::optional<FieldError> parse_target(const std::string &body, double &az, double &el);

// GET /api/position and each event: az, el (null until known), target_az,
// target_el (null until set), moving, link ("up", "down", "reconnecting"),
// time (milliseconds since 1970 of the reading).
std::string status_json(const StationStatus &status, std::int64_t time_ms);

const char *link_name(LinkState link);

// Milliseconds since 1970, as status_json's time has them.
std::int64_t now_ms();

// The position read now (one exchange), the rest as the station last knew
// it; the last known position where the exchange failed.
StationStatus read_status(StationPort &station, const Origin &who);

// Degrees to three decimals (the float angles' last bits are noise), one
// more than the page needs, so its tenths are the angle's own and not a
// rounding of a rounding; -0 becomes 0.
double thousandths(double degrees);

// {"error": message, "field": field}; no field when empty.
std::string error_json(const FieldError &error);

// GET /api/config: the presets, the limits targets are checked against
// (within the -360..720, -90..180 that parse_target takes),
// the beam's width and the station's place ({"lat","lon","height_m"}, null
// when not given).
std::string config_json(const WebOptions &options, const RotatorLimits &limits);

struct Reply {
    int status = 200;
    std::string body;
};

// {"ok": true} for 0; for a rotctld error code the status a client can act
// on (400 bad value, 422 out of the rotor's reach, 503 no link) and its text.
Reply reply_for(Outcome outcome);

}  // namespace rotorctl::web

#endif
