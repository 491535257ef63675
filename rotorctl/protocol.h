// The rotctld text protocol spoken by tracking programs: one request per
// line, replies in the basic or the extended ('+', ';', '|', ',') form.
#ifndef ROTORCTL_PROTOCOL_H
#define ROTORCTL_PROTOCOL_H

#include <string>
#include <vector>

namespace rotorctl {

enum class RequestKind { Empty, GetPos, SetPos, Stop, Park, GetInfo, DumpState, Quit, Unknown };

struct Request {
    RequestKind kind = RequestKind::Empty;
    char separator = 0;  // 0: basic reply; else the extended form's separator
    std::string name;    // long name, used in extended replies ("get_pos")
    std::vector<std::string> args;
    // set_pos only: arguments read as numbers (a decimal comma accepted).
    bool args_ok = false;
    double az = 0, el = 0;
};

// Parses one request line (without its '\n'; a trailing '\r' is ignored).
Request parse_request(const std::string &line);

// What \dump_state reports.
struct RotatorLimits {
    double min_az = 0, max_az = 360, min_el = 0, max_el = 90;
    const char *rot_type = "AzEl";  // "Az", "El", "AzEl"
};

// Replies. rprt is 0 or a negative rotctld error code.
std::string reply_get_pos(const Request &req, int rprt, double az, double el);
std::string reply_status(const Request &req, int rprt);  // set_pos, stop, park
std::string reply_get_info(const Request &req, const std::string &info);
std::string reply_dump_state(const Request &req, const RotatorLimits &limits);
std::string reply_not_implemented(const Request &req);

}  // namespace rotorctl

#endif
