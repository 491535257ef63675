// The rotctld text protocol spoken by tracking programs: one request per
// line, replies in the basic or the extended ('+', ';', '|', ',') form.
#ifndef ROTORCTL_ROTCTLD_PROTOCOL_H
#define ROTORCTL_ROTCTLD_PROTOCOL_H

#include "station.h"

#include <cstddef>
#include <string>
#include <vector>

namespace rotorctl {

struct Request;

struct ProtocolCommand {
    char short_name;        // 0: reached by its long name only
    const char *long_name;  // also the head of extended replies ("get_pos")
    std::size_t args;       // arguments it needs; fewer are refused, more ignored
    bool quit;              // closes the connection; kind is not used
    StationRequest::Kind kind;
    // Answered by the protocol alone, without the station; nullptr: asks it.
    std::string (*answer)(const Request &) = nullptr;
};

struct Request {
    bool blank = true;                        // an empty line: no reply
    const ProtocolCommand *command = nullptr;  // nullptr: not one of ours
    char separator = 0;  // 0: basic reply; else the extended form's separator
    std::string name;    // long name where known, else as written
    std::vector<std::string> args;
};

// Parses one request line (without its '\n'; a trailing '\r' is ignored).
Request parse_request(const std::string &line);

// set_pos's two numbers, a decimal comma accepted.
bool parse_position(const Request &req, double &az, double &el);

// The request asks to close the connection.
bool is_quit(const Request &req);

// What the station is asked for the request; false when the protocol
// answers it itself, with `reply` ("" for a blank line or a quit).
bool station_request(const Request &req, StationRequest &out, std::string &reply);

// The reply to a request the station answered.
std::string station_reply(const Request &req, const StationResult &result);

// The RPRT code a rotctld client reads for an outcome: 0, or -1 bad
// argument, -5 time-out, -6 I/O error (no link), -8 protocol error, -9
// rejected, -11 not available, -14 busy, -21 out of range.
int rprt_code(Outcome outcome);
constexpr int kRprtInvalid = -1;

// Replies. rprt is 0 or a negative rotctld error code.
std::string reply_get_pos(const Request &req, int rprt, double az, double el);
std::string reply_status(const Request &req, int rprt);  // set_pos, stop, park
std::string reply_get_info(const Request &req, const std::string &info);
std::string reply_dump_state(const Request &req, const RotatorLimits &limits);
std::string reply_not_implemented(const Request &req);
std::string reply_get_status(const Request &req, int rprt, const std::string &flags);
std::string reply_dump_caps(const Request &req, const RotatorLimits &limits);

}  // namespace rotorctl

#endif
