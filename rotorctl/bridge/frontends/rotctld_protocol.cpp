#include "rotctld_protocol.h"

#include "numbers.h"

#include <cctype>

namespace rotorctl {

namespace {

using K = StationRequest::Kind;

const ProtocolCommand kCommands[] = {
    {'p', "get_pos", 0, false, K::Position},  {'P', "set_pos", 2, false, K::Target},
    {'S', "stop", 0, false, K::Stop},         {'K', "park", 0, false, K::Park},
    {'_', "get_info", 0, false, K::Info},     {0, "dump_state", 0, false, K::Limits},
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

constexpr int kRprtNotImpl = -4;

std::string rprt_line(int rprt) { return "RPRT " + std::to_string(rprt) + "\n"; }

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
    out = StationRequest{};
    out.kind = req.command->kind;
    if (out.kind == StationRequest::Target && !parse_position(req, out.az, out.el)) {
        reply = reply_status(req, kRprtInvalid);
        return false;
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
        return reply_dump_state(req, r.limits);
    case StationRequest::Target:
    case StationRequest::Stop:
    case StationRequest::Park:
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
    std::string head = req.name + ":";
    // Set commands echo their arguments, as rotctld does.
    for (std::size_t k = 0; k < req.args.size(); ++k) head += " " + req.args[k];
    return extended(req, head, {}, rprt);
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
