#include "rotctld_protocol.h"

#include "numbers.h"

#include <cctype>
#include <cmath>

namespace rotorctl {

namespace {

using K = StationRequest::Kind;

constexpr int kRprtNotImpl = -4;
constexpr int kRprtNotAvail = -11;  // rotctld's "feature not available"

std::string rprt_line(int rprt) { return "RPRT " + std::to_string(rprt) + "\n"; }
std::string echo_head(const Request &req);
std::string extended(const Request &req, const std::string &head, const std::vector<std::string> &lines,
                     int rprt);

// Levels and functions, as rotctld answers them for a rotator that has
// none: "?" lists none, a name is refused (a get -1, a set -11).
std::string none_of(const Request &req, bool set) {
    if (!req.args.empty() && req.args[0] == "?") {
        if (!req.separator) return set ? "\n" + rprt_line(0) : "\n";
        return extended(req, echo_head(req), {""}, 0);
    }
    const int rprt = set ? kRprtNotAvail : kRprtInvalid;
    return req.separator ? extended(req, echo_head(req), {}, rprt) : rprt_line(rprt);
}
std::string get_none(const Request &req) { return none_of(req, false); }
std::string set_none(const Request &req) { return none_of(req, true); }

const ProtocolCommand kCommands[] = {
    {'p', "get_pos", 0, false, K::Position},  {'P', "set_pos", 2, false, K::Target},
    {'S', "stop", 0, false, K::Stop},         {'K', "park", 0, false, K::Park},
    {'_', "get_info", 0, false, K::Info},     {0, "dump_state", 0, false, K::Limits},
    {'M', "move", 2, false, K::Move},         {'s', "get_status", 0, false, K::Status},
    {'1', "dump_caps", 0, false, K::Limits},  {'C', "set_conf", 2, false, K::SetLimit},
    {0, "get_conf", 1, false, K::Limits},
    {'v', "get_level", 1, false, K::Info, get_none}, {'V', "set_level", 1, false, K::Info, set_none},
    {'u', "get_func", 1, false, K::Info, get_none},  {'U', "set_func", 1, false, K::Info, set_none},
    {'q', "quit", 0, true, K::Position},      {'Q', "quit", 0, true, K::Position},
};

const ProtocolCommand *by_long_name(const std::string &name) {
    for (const auto &c : kCommands)
        if (name == c.long_name) return &c;
    return nullptr;
}

const ProtocolCommand *by_short_name(char name) {
    for (const auto &c : kCommands)
        if (c.short_name && c.short_name == name) return &c;
    return nullptr;
}

std::vector<std::string> split_words(const std::string &text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
        if (j > i) words.push_back(text.substr(i, j - i));
        i = j;
    }
    return words;
}

std::string fmt2(double v) { return format_fixed(v, 2); }
std::string fmt6(double v) { return format_fixed(v, 6); }

// Joins the lines of an extended reply with its separator; the reply always
// ends with the RPRT line and '\n'.
std::string extended(const Request &req, const std::string &head,
                     const std::vector<std::string> &lines, int rprt) {
    std::string out = head;
    for (const auto &l : lines) {
        out += req.separator;
        out += l;
    }
    out += req.separator;
    return out + rprt_line(rprt);
}

// Set commands echo their arguments, as rotctld does.
std::string echo_head(const Request &req) {
    std::string head = req.name + ":";
    for (std::size_t k = 0; k < req.args.size(); ++k) head += " " + req.args[k];
    return head;
}

const char *const kLimitNames[] = {"min_az", "max_az", "min_el", "max_el"};

int limit_index(const std::string &name) {
    for (int i = 0; i < 4; ++i)
        if (name == kLimitNames[i]) return i;
    return -1;
}

// get_conf's value, as get_level's: alone, or after the echo.
std::string reply_get_conf(const Request &req, const RotatorLimits &l) {
    const double values[] = {l.az.min, l.az.max, l.el.min, l.el.max};
    const std::string value = format_fixed(values[limit_index(req.args[0])], 6);
    if (!req.separator) return value + "\n";
    return extended(req, echo_head(req), {value}, 0);
}

// The command word at line[i]: "\long_name" or one character. Returns where
// its arguments start.
std::size_t read_command(const std::string &line, std::size_t i, Request &req) {
    if (line[i] != '\\') {
        req.command = by_short_name(line[i]);
        req.name = req.command ? req.command->long_name : std::string(1, line[i]);
        return i + 1;
    }
    std::size_t j = i + 1;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    req.name = line.substr(i + 1, j - i - 1);
    req.command = by_long_name(req.name);
    return j;
}

}  // namespace

Request parse_request(const std::string &raw) {
    Request req;
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    std::size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i == line.size()) return req;
    req.blank = false;

    const char first = line[i];
    if (first == '+' || first == ';' || first == '|' || first == ',') {
        req.separator = first == '+' ? '\n' : first;
        ++i;
    }
    if (i == line.size()) return req;
    req.args = split_words(line.substr(read_command(line, i, req)));
    return req;
}

bool parse_position(const Request &req, double &az, double &el) {
    return req.args.size() >= 2 && parse_number(req.args[0], az) && parse_number(req.args[1], el);
}

bool is_quit(const Request &req) { return req.command && req.command->quit; }

bool station_request(const Request &req, StationRequest &out, std::string &reply) {
    reply.clear();
    if (req.blank || is_quit(req)) return false;
    if (!req.command) {
        reply = reply_not_implemented(req);
        return false;
    }
    if (req.args.size() < req.command->args) {
        reply = reply_status(req, kRprtInvalid);
        return false;
    }
    if (req.command->answer) {
        reply = req.command->answer(req);
        return false;
    }
    out = StationRequest{};
    out.kind = req.command->kind;
    if (out.kind == StationRequest::Target && !parse_position(req, out.az, out.el)) {
        reply = reply_status(req, kRprtInvalid);
        return false;
    }
    if (out.kind == StationRequest::SetLimit || req.name == "get_conf") {
        // The soft limits are the tokens this bridge has.
        const int which = limit_index(req.args[0]);
        if (which < 0 || (out.kind == StationRequest::SetLimit && !parse_number(req.args[1], out.el))) {
            reply = reply_status(req, kRprtInvalid);
            return false;
        }
        out.az = which;
    }
    if (out.kind == StationRequest::Move) {
        // The controller has no speed: SPEED is read and not used.
        double direction = 0, speed = 0;
        if (!parse_number(req.args[0], direction) || !parse_number(req.args[1], speed) ||
            direction != std::floor(direction)) {
            reply = reply_status(req, kRprtInvalid);
            return false;
        }
        out.az = direction;
    }
    return true;
}

int rprt_code(Outcome outcome) {
    switch (outcome) {
    case Outcome::Done:
        return 0;
    case Outcome::Invalid:
        return kRprtInvalid;
    case Outcome::TimedOut:
        return -5;
    case Outcome::LinkDown:
        return -6;
    case Outcome::BadReply:
        return -8;
    case Outcome::NotLoggedOn:
    case Outcome::Held:
        return -9;
    case Outcome::NoRotor:
        return -11;
    case Outcome::Busy:
        return -14;
    case Outcome::OutOfRange:
        return -21;
    }
    return -6;
}

std::string station_reply(const Request &req, const StationResult &r) {
    switch (req.command->kind) {
    case StationRequest::Position:
        return reply_get_pos(req, rprt_code(r.outcome), r.az, r.el);
    case StationRequest::Info:
        return reply_get_info(req, r.info);
    case StationRequest::Limits:
        if (req.name == "get_conf") return reply_get_conf(req, r.limits);
        return req.name == "dump_caps" ? reply_dump_caps(req, r.limits) : reply_dump_state(req, r.limits);
    case StationRequest::Status:
        return reply_get_status(req, rprt_code(r.outcome), r.info);
    case StationRequest::Target:
    case StationRequest::Stop:
    case StationRequest::Park:
    case StationRequest::Move:
    case StationRequest::SetLimit:
        break;
    }
    return reply_status(req, rprt_code(r.outcome));
}

std::string reply_get_pos(const Request &req, int rprt, double az, double el) {
    if (!req.separator) return rprt ? rprt_line(rprt) : fmt2(az) + "\n" + fmt2(el) + "\n";
    if (rprt) return extended(req, "get_pos:", {}, rprt);
    return extended(req, "get_pos:", {"Azimuth: " + fmt2(az), "Elevation: " + fmt2(el)}, 0);
}

std::string reply_status(const Request &req, int rprt) {
    if (!req.separator) return rprt_line(rprt);
    return extended(req, echo_head(req), {}, rprt);
}

std::string reply_get_status(const Request &req, int rprt, const std::string &flags) {
    if (!req.separator) return rprt ? rprt_line(rprt) : flags + "\n";
    if (rprt) return extended(req, "get_status:", {}, rprt);
    return extended(req, "get_status:", {"Status flags: " + flags}, 0);
}

// rotctld's layout of a rotator's capabilities, for what this bridge is
// and does: a network rotator whose limits are what a client may send.
std::string reply_dump_caps(const Request &req, const RotatorLimits &l) {
    const std::string type = std::string(l.rot_type) == "Az"   ? "Azimuth"
                             : std::string(l.rot_type) == "El" ? "Elevation"
                                                                : "Az-El";
    const auto fmt = [](double v) { return format_fixed(v, 2); };
    const std::vector<std::string> lines = {
        "Caps dump for model:\t2",
        "Model name:\t\trotorctl serve",
        "Mfg name:\t\trotorlink",
        "Backend version:\t1",
        "Backend copyright:\tLGPL",
        "Backend status:\t\tStable",
        "Rot type:\t\t" + type,
        "Port type:\t\tNetwork link",
        "Write delay:\t\t0mS, timeout 2000mS, 0 retries",
        "Post Write delay:\t0mS",
        "Status flags: MOVING MOVING_AZ MOVING_LEFT MOVING_RIGHT MOVING_EL MOVING_UP MOVING_DOWN "
        "LIMIT_UP LIMIT_DOWN LIMIT_LEFT LIMIT_RIGHT OVERLAP_UP OVERLAP_DOWN OVERLAP_LEFT OVERLAP_RIGHT ",
        "Get functions: ",
        "Set functions: ",
        "Extra functions:",
        "Get level: ",
        "Set level: ",
        "Extra levels:",
        "Get parameters: ",
        "Set parameters: ",
        "Extra parameters:",
        "Min Azimuth:\t\t" + fmt(l.az.min),
        "Max Azimuth:\t\t" + fmt(l.az.max),
        "Min Elevation:\t\t" + fmt(l.el.min),
        "Max Elevation:\t\t" + fmt(l.el.max),
        "Has priv data:\t\tN",
        "Has Init:\t\tN",
        "Has Cleanup:\t\tN",
        "Has Open:\t\tY",
        "Has Close:\t\tY",
        "Can set Conf:\t\tY",
        "Can get Conf:\t\tY",
        "Can set Position:\tY",
        "Can get Position:\tY",
        "Can Stop:\t\tY",
        "Can Park:\t\tY",
        "Can Reset:\t\tN",
        "Can Move:\t\tY",
        "Can get Info:\t\tY",
        "Can get Status:\t\tY",
        "Can set Func:\tN",
        "Can get Func:\tN",
        "Can set Level:\tN",
        "Can get Level:\tN",
        "Can set Param:\tN",
        "Can get Param:\tN",
        "",
        "Overall backend warnings: 0",
    };
    if (req.separator) return extended(req, "dump_caps:", lines, 0);
    std::string out;
    for (const auto &line : lines) out += line + "\n";
    return out + rprt_line(0);
}

std::string reply_get_info(const Request &req, const std::string &info) {
    if (!req.separator) return info + "\n";
    return extended(req, "get_info:", {"Info: " + info}, 0);
}

std::string reply_dump_state(const Request &req, const RotatorLimits &l) {
    if (!req.separator) {
        return "1\n1\nmin_az=" + fmt6(l.az.min) + "\nmax_az=" + fmt6(l.az.max) +
               "\nmin_el=" + fmt6(l.el.min) + "\nmax_el=" + fmt6(l.el.max) +
               "\nsouth_zero=0\nrot_type=" + l.rot_type + "\ndone\n";
    }
    return extended(req, "dump_state:",
                    {"rotctld Protocol Ver: 1", "Rotor Model: 1",
                     "Minimum Azimuth: " + fmt6(l.az.min), "Maximum Azimuth: " + fmt6(l.az.max),
                     "Minimum Elevation: " + fmt6(l.el.min),
                     "Maximum Elevation: " + fmt6(l.el.max), "South Zero: 0",
                     std::string("rot_type=") + l.rot_type, "done"},
                    0);
}

std::string reply_not_implemented(const Request &) { return rprt_line(kRprtNotImpl); }

}  // namespace rotorctl
