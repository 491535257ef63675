#include "protocol.h"

#include "fields.h"
#include "results.h"

#include <cctype>
#include <cstdio>

namespace rotorctl {

namespace {

struct CommandName {
    char short_name;
    const char *long_name;
    RequestKind kind;
};

const CommandName kCommands[] = {
    {'p', "get_pos", RequestKind::GetPos},     {'P', "set_pos", RequestKind::SetPos},
    {'S', "stop", RequestKind::Stop},          {'K', "park", RequestKind::Park},
    {'_', "get_info", RequestKind::GetInfo},   {'q', "quit", RequestKind::Quit},
    {'Q', "quit", RequestKind::Quit},          {0, "dump_state", RequestKind::DumpState},
};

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

std::string fmt2(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string fmt6(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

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

}  // namespace

Request parse_request(const std::string &raw) {
    Request req;
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    std::size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i == line.size()) return req;  // Empty

    const char first = line[i];
    if (first == '+' || first == ';' || first == '|' || first == ',') {
        req.separator = first == '+' ? '\n' : first;
        ++i;
    }
    if (i == line.size()) {
        req.kind = RequestKind::Unknown;
        return req;
    }

    std::string rest;
    req.kind = RequestKind::Unknown;
    if (line[i] == '\\') {
        std::size_t j = i + 1;
        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
        const std::string name = line.substr(i + 1, j - i - 1);
        req.name = name;
        for (const auto &c : kCommands)
            if (name == c.long_name) req.kind = c.kind;
        rest = line.substr(j);
    } else {
        for (const auto &c : kCommands)
            if (c.short_name && c.short_name == line[i]) {
                req.kind = c.kind;
                req.name = c.long_name;
            }
        if (req.name.empty()) req.name = std::string(1, line[i]);
        rest = line.substr(i + 1);
    }
    req.args = split_words(rest);
    if (req.kind == RequestKind::SetPos && req.args.size() >= 2) {
        req.args_ok = parse_number(req.args[0], req.az) && parse_number(req.args[1], req.el);
    }
    return req;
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
        return "1\n1\nmin_az=" + fmt6(l.min_az) + "\nmax_az=" + fmt6(l.max_az) +
               "\nmin_el=" + fmt6(l.min_el) + "\nmax_el=" + fmt6(l.max_el) +
               "\nsouth_zero=0\nrot_type=" + l.rot_type + "\ndone\n";
    }
    return extended(req, "dump_state:",
                    {"rotctld Protocol Ver: 1", "Rotor Model: 1",
                     "Minimum Azimuth: " + fmt6(l.min_az), "Maximum Azimuth: " + fmt6(l.max_az),
                     "Minimum Elevation: " + fmt6(l.min_el),
                     "Maximum Elevation: " + fmt6(l.max_el), "South Zero: 0",
                     std::string("rot_type=") + l.rot_type, "done"},
                    0);
}

std::string reply_not_implemented(const Request &) { return rprt_line(kRprtNotImpl); }

}  // namespace rotorctl
