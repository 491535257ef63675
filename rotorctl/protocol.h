// The rotctld text protocol spoken by tracking programs: one request per
// line, replies in the basic or the extended ('+', ';', '|', ',') form.
#ifndef ROTORCTL_PROTOCOL_H
#define ROTORCTL_PROTOCOL_H

#include <cstddef>
#include <string>
#include <vector>

namespace rotorctl {

// What \dump_state reports.
struct RotatorLimits {
    double min_az = 0, max_az = 360, min_el = 0, max_el = 90;
    const char *rot_type = "AzEl";  // "Az", "El", "AzEl"
    bool holds(double az, double el) const {
        return az >= min_az && az <= max_az && el >= min_el && el <= max_el;
    }
};

// The targets set_pos takes at all, before any mapping (others get -1);
// also what \dump_state reports before the controller has told its
// rotors' ranges, so a client that reads them once refuses nothing the
// controller may take.
constexpr RotatorLimits kAnyTarget{-360, 720, -90, 180, "AzEl"};

// What the protocol commands act on. The int results are 0 or a negative
// rotctld error code.
class Rotator {
public:
    virtual ~Rotator() = default;
    virtual int get_position(double &az, double &el) = 0;
    virtual int set_position(double az, double el) = 0;
    virtual int park() = 0;
    virtual int stop() = 0;
    virtual std::string info() = 0;
    virtual RotatorLimits limits() = 0;
};

struct Request;

struct ProtocolCommand {
    char short_name;        // 0: reached by its long name only
    const char *long_name;  // also the head of extended replies ("get_pos")
    std::size_t args;       // arguments it needs; fewer are refused, more ignored
    std::string (*handler)(Rotator &, const Request &);  // nullptr: closes the connection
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

// The reply to a request ("" for a blank line or a quit).
std::string answer(Rotator &rotator, const Request &req);

// Replies. rprt is 0 or a negative rotctld error code.
std::string reply_get_pos(const Request &req, int rprt, double az, double el);
std::string reply_status(const Request &req, int rprt);  // set_pos, stop, park
std::string reply_get_info(const Request &req, const std::string &info);
std::string reply_dump_state(const Request &req, const RotatorLimits &limits);
std::string reply_not_implemented(const Request &req);

}  // namespace rotorctl

#endif
