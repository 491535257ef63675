#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

// "[HOST:]PORT", HOST possibly a bracketed IPv6 address.
bool split_endpoint(const std::string &text, std::string &host, std::string &port) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        port = text;
    } else {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        if (host.empty()) return false;
    }
    long v;
    return to_long(port, 0, 65535, v);
}

}  // namespace

const char *usage_text() {
    return "Usage: rotorsim [--tcp [HOST:]PORT] [--pty [LINK]] [options]\n"
           "Plays an azimuth/elevation rotator controller on TCP and/or a pseudo-terminal.\n"
           "\n"
           "Transports (at least one):\n"
           "  --tcp [HOST:]PORT   listen on HOST (default 127.0.0.1) and PORT, one client at\n"
           "                      a time; PORT 0 picks a free port. Prints HOST:PORT.\n"
           "  --pty [LINK]        open a pseudo-terminal and print its slave path; with LINK,\n"
           "                      also make a symlink LINK to it (removed at exit).\n"
           "Start lines on stdout: the TCP line first, then the pty line.\n"
           "\n"
           "Controller:\n"
           "  --speed DEG         rotor speed in degrees per second (default 6)\n"
           "  --el-map-size N     bytes in the elevation map, 0 to 515 (default 360; byte i\n"
           "                      holds i mod 256)\n"
           "  --state-file PATH   keep PATH up to date with the controller's state (below)\n"
           "\n"
           "Faults (they combine):\n"
           "  --silent            take requests, carry them out, answer nothing\n"
           "  --header-only       send only the first 8 bytes of each reply\n"
           "  --split MS          send each reply in two halves, MS ms apart\n"
           "  --delay MS          wait MS ms before each reply\n"
           "  --corrupt           flip reply byte 8 after the checksum is made\n"
           "  --wrong-echo        reply command word without bit 15 (checksum still right)\n"
           "  --status N          put status N (0-255) in every reply; requests are still\n"
           "                      carried out as usual\n"
           "  --drop-after N      after N replies on a connection: close it (TCP; the next\n"
           "                      client gets N again) or stop answering for good (pty)\n"
           "\n"
           "Other:\n"
           "  --verbose           log each request and reply in hex, with time and command\n"
           "                      name, to stderr\n"
           "  --help              show this text\n"
           "\n"
           "State file: rewritten (write to PATH.tmp, then rename) at start, after every\n"
           "request taken in whole, and every 200 ms while a rotor moves. One key=value a line:\n"
           "  requests=N            requests taken in whole so far (malformed ones included)\n"
           "  last_command=NAME     logon, logout, get-rotor-config, set-rotor-config,\n"
           "                        get-el-map, get-config, set-config, get-rotor-angle,\n"
           "                        set-rotor-angle, get-all-rotor-angles,\n"
           "                        set-all-rotor-angles, stop-rotor, stop-all-rotors,\n"
           "                        unknown; none before the first request\n"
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
        } else if (arg == "--verbose" || arg == "-v") {
            if (!flag()) return false;
            o.verbose = true;
        } else if (arg == "--tcp") {
            if (!need(value)) return false;
            if (o.tcp) {
                error = "--tcp given twice";
                return false;
            }
            if (!split_endpoint(value, o.tcp_host, o.tcp_port)) return bad("[HOST:]PORT, PORT 0 to 65535");
            o.tcp = true;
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
        } else if (arg == "--silent") {
            if (!flag()) return false;
            o.faults.silent = true;
        } else if (arg == "--header-only") {
            if (!flag()) return false;
            o.faults.header_only = true;
        } else if (arg == "--corrupt") {
            if (!flag()) return false;
            o.faults.corrupt = true;
        } else if (arg == "--wrong-echo") {
            if (!flag()) return false;
            o.faults.wrong_echo = true;
        } else if (arg == "--split") {
            if (!need(value)) return false;
            if (!to_long(value, 0, 600000, n)) return bad("milliseconds, 0 to 600000");
            o.faults.split_ms = static_cast<int>(n);
        } else if (arg == "--delay") {
            if (!need(value)) return false;
            if (!to_long(value, 0, 600000, n)) return bad("milliseconds, 0 to 600000");
            o.faults.delay_ms = static_cast<int>(n);
        } else if (arg == "--status") {
            if (!need(value)) return false;
            if (!to_long(value, 0, 255, n)) return bad("0 to 255");
            o.faults.status = static_cast<std::uint8_t>(n);
        } else if (arg == "--drop-after") {
            if (!need(value)) return false;
            if (!to_long(value, 0, 1000000000L, n)) return bad("a count of replies");
            o.faults.drop_after = static_cast<unsigned long>(n);
        } else {
            error = (arg.rfind("-", 0) == 0 ? "unknown option '" : "unexpected argument '") + arg +
                    "' (see --help)";
            return false;
        }
    }
    if (!o.help && !o.tcp && !o.pty) {
        error = "nothing to serve: give --tcp [HOST:]PORT and/or --pty [LINK] (see --help)";
        return false;
    }
    return true;
}

void apply_faults(const Faults &f, Answer &a) {
    if (a.reply.empty()) return;
    std::vector<std::uint8_t> &r = a.reply;
    if (f.status) r[status_offset(a.shape, r.size())] = *f.status;
    if (f.wrong_echo) put_u16(&r[4], static_cast<std::uint16_t>(get_u16(&r[4]) & ~kReplyBit));
    if (f.status || f.wrong_echo) seal_reply(r.data(), r.size(), a.shape);
    // Byte 8 is in every reply and is neither the command word nor the
    // length, so only the checksum can tell.
    if (f.corrupt) r[8] = static_cast<std::uint8_t>(r[8] ^ 0xFF);
    if (f.header_only) r.resize(kHeaderSize);
}

}  // namespace rotorsim
