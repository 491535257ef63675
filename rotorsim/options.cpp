#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace rotorsim {

namespace {

bool to_long(const std::string &text, long lo, long hi, long &out) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool to_double(const std::string &text, double &out) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// The state file's command names, wrapped as the help text wraps them.
std::string command_names() {
    std::size_t count = 0;
    const CommandRow *rows = command_rows(count);
    std::vector<std::string> words;
    for (std::size_t i = 0; i < count; ++i) words.push_back(std::string(rows[i].name) + ",");
    words.push_back("unknown;");
    words.push_back("none before the first request");
    const std::string indent(24, ' ');
    std::string out, line = "  last_command=NAME     ";
    for (const std::string &w : words) {
        if (line.size() > indent.size() && line.size() + 1 + w.size() > 80) {
            out += line + "\n";
            line = indent;
        }
        line += (line.size() > indent.size() ? " " : "") + w;
    }
    return out + line + "\n";
}

}  // namespace

std::string usage_text() {
    return std::string("Usage: rotorsim [--tcp [HOST:]PORT] [--pty [LINK]] [options]\n"
           "Plays an azimuth/elevation rotator controller on TCP and/or a pseudo-terminal.\n"
           "\n"
           "Transports (at least one):\n"
           "  --tcp [HOST:]PORT   listen on HOST (default 127.0.0.1) and PORT, one client at\n"
           "                      a time; PORT 0 picks a free port. Prints HOST:PORT.\n"
           "                      An IPv6 HOST goes in brackets: [::1]:PORT.\n"
           "  --pty [LINK]        open a pseudo-terminal and print its slave path; with LINK,\n"
           "                      also make a symlink LINK to it (removed at exit).\n"
           "  --idle-timeout S    drop a TCP client that has sent no whole request for S\n"
           "                      seconds (default 60, 0 for never), so the next one is\n"
           "                      served; bytes that make no request do not count.\n"
           "A TCP client that leaves more than 64 KB of replies unread is dropped; on the\n"
           "pty such replies are thrown away. Each drop logs one line to stderr.\n"
           "Start lines on stdout: the TCP line first, then the pty line.\n"
           "\n"
           "Controller:\n"
           "  --speed DEG         rotor speed in degrees per second (default 6)\n"
           "  --el-map-size N     bytes in the elevation map, 0 to 515 (default 360; byte i\n"
           "                      holds i mod 256)\n"
           "  --state-file PATH   keep PATH up to date with the controller's state (below)\n"
           "\n"
           "Faults (they combine):\n") +
           fault_flags_help() +
           "\n"
           "Other:\n"
           "  --verbose           log each request and reply in hex, with time and command\n"
           "                      name, to stderr\n"
           "  --help              show this text\n"
           "  --version           print the version of rotorsim\n"
           "\n"
           "State file: rewritten at start, after every request taken in whole, and every\n"
           "200 ms while a rotor moves, each time as a new file PATH.XXXXXX (mode 0600)\n"
           "renamed over PATH. One key=value a line:\n"
           "  requests=N            requests taken in whole so far (malformed ones included)\n" +
           command_names() +
           "  last_status=N         status the controller gave it (before --status)\n"
           "  owner=W1,W2           identifier logged on, %08X,%08X; none when free\n"
           "  rotorR_angle=A        R 0 and 1, degrees, %.3f, at the time of writing\n"
           "  rotorR_target=A       degrees, %.3f\n"
           "  rotorR_moving=0|1\n"
           "  config=HEX            13-byte controller block, upper-case hex, wire order\n"
           "  rotorR_config=HEX     36-byte rotor block\n"
           "  el_map_size=N\n"
           "  el_map=HEX\n"
           "\n"
           "Signals: SIGINT or SIGTERM ends it. SIGUSR1 resets the controller as a power\n"
           "cycle behind a serial adapter would, with the link kept up: the logon is\n"
           "forgotten, the rotors stop where they are, input not yet answered and replies\n"
           "not yet sent are lost; the configuration blocks and the elevation map are\n"
           "kept (non-volatile), and so are the listener, the client and the pty. It logs\n"
           "one line to stderr.\n"
           "\n"
           "Exit status: 0 after SIGINT or SIGTERM, 1 on a run-time error, 2 on bad usage.\n";
}

bool parse_options(int argc, char **argv, Options &o, std::string &error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_value = false;
        const std::size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_value = true;
        }
        auto need = [&](std::string &out) {
            if (has_value) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value (see --help)";
                return false;
            }
            out = argv[++i];
            return true;
        };
        auto bad = [&](const std::string &what) {
            error = "bad value for " + arg + ": '" + value + "' (" + what + ")";
            return false;
        };
        auto flag = [&]() {
            if (has_value) {
                error = "option " + arg + " takes no value";
                return false;
            }
            return true;
        };
        long n = 0;

        if (arg == "--help" || arg == "-h") {
            if (!flag()) return false;
            o.help = true;
        } else if (arg == "--version") {
            if (!flag()) return false;
            o.version = true;
        } else if (arg == "--verbose" || arg == "-v") {
            if (!flag()) return false;
            o.verbose = true;
        } else if (arg == "--tcp") {
            if (!need(value)) return false;
            if (o.tcp) {
                error = "--tcp given twice";
                return false;
            }
            std::string why;
            o.tcp = sysio::parse_endpoint(value, {"127.0.0.1", std::nullopt}, why);
            if (!o.tcp) return bad(why);
        } else if (arg == "--pty") {
            if (o.pty) {
                error = "--pty given twice";
                return false;
            }
            o.pty = true;
            if (has_value) {
                if (value.empty()) return bad("a path");
                o.pty_link = value;
            } else if (i + 1 < argc && argv[i + 1][0] != '-') {
                o.pty_link = argv[++i];
            }
        } else if (arg == "--speed") {
            if (!need(value)) return false;
            if (!to_double(value, o.speed) || o.speed <= 0 || o.speed > 1e6)
                return bad("degrees per second above 0");
        } else if (arg == "--el-map-size") {
            if (!need(value)) return false;
            if (!to_long(value, 0, static_cast<long>(kMaxElMapSize), n)) return bad("0 to 515");
            o.el_map_size = static_cast<std::size_t>(n);
        } else if (arg == "--state-file") {
            if (!need(value)) return false;
            if (value.empty()) return bad("a path");
            o.state_file = value;
        } else if (arg == "--idle-timeout") {
            if (!need(value)) return false;
            if (!to_long(value, 0, 86400, n)) return bad("seconds, 0 to 86400");
            o.idle_timeout = n;
        } else if (const FaultFlag *fault = find_fault_flag(arg)) {
            if (!fault->value) {
                if (!flag()) return false;
            } else if (!need(value)) {
                return false;
            } else if (!to_long(value, fault->low, fault->high, n)) {
                return bad(fault->range);
            }
            fault->set(o.faults, n);
        } else {
            error = (arg.rfind("-", 0) == 0 ? "unknown option '" : "unexpected argument '") + arg +
                    "' (see --help)";
            return false;
        }
    }
    if (!o.help && !o.version && !o.tcp && !o.pty) {
        error = "nothing to serve: give --tcp [HOST:]PORT and/or --pty [LINK] (see --help)";
        return false;
    }
    return true;
}

}  // namespace rotorsim
