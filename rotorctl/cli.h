// The rotorctl command line, read into an Invocation without touching any
// link, so that every way of writing it can be checked on its own.
#ifndef ROTORCTL_CLI_H
#define ROTORCTL_CLI_H

#include "rotorlink.h"

#include <optional>
#include <string>
#include <vector>

namespace rotorctl {

enum class Command {
    Help,
    NewAppId,
    Logon,
    Logout,
    GetAngle,
    GetAngles,
    SetAngle,
    SetAngles,
    Stop,
    StopAll,
    GetConfig,
    SetConfig,
    GetRotorConfig,
    SetRotorConfig,
    GetElMap,
    Serve,
};

struct LinkSpec {
    enum Kind { None, Tcp, Serial } kind = None;
    std::string target;  // host, or serial port name
    int number = 0;      // TCP port, or baud rate
};

constexpr int kDefaultTcpPort = 23;
constexpr int kDefaultBaud = 115200;
constexpr int kDefaultListenPort = 4533;

struct Invocation {
    Command command = Command::Help;
    std::string command_name;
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
    std::string listen_host = "127.0.0.1";
    int listen_port = kDefaultListenPort;
    double park[2] = {0, 0};
};

struct ParseResult {
    int exit_status = 0;  // 0: inv is valid; else kExitUsage or kExitBadValue
    std::string error;
    Invocation inv;
};

ParseResult parse_command_line(const std::vector<std::string> &args);

// "HOST[:PORT]" and "[V6]:PORT"; the port is left as given when absent.
bool split_host_port(const std::string &text, std::string &host, int &port);

std::string help_text();

bool needs_link(Command c);
bool needs_app_id(Command c);

}  // namespace rotorctl

#endif
