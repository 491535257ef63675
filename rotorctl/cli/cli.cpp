#include "cli.h"

#include "app_id.h"
#include "commands.h"
#include "fields.h"
#include "rotor_common.h"
#include "numbers.h"
#include "station.h"
#include "results.h"
#include "serial_port.h"
#include "serve_parts.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace rotorctl {

namespace {

// What went wrong with a command line; status 0: nothing.
struct Problem {
    int status = 0;
    std::string message;
    explicit operator bool() const { return status != 0; }
};

Problem problem(int status, std::string message) { return {status, std::move(message)}; }

// The command line as it is read: the words not yet read, what they said.
struct Words {
    explicit Words(const std::vector<std::string> &words) : args(words) {}
    const std::vector<std::string> &args;
    std::size_t next = 0;
    std::vector<std::string> positional;  // the command name first
    const CommandSpec *command = nullptr;
    bool tcp = false, serial = false, app_id = false, help = false, version = false;
    bool listen = false, park = false, id_file = false, wait = false, calibration = false;
    bool az_offset = false, el_offset = false, deadband = false, flip = false;
    bool http = false, token_file = false, tls_cert = false, tls_key = false, log = false;
    bool qth = false, locator = false, beamwidth = false;
};

struct Option {
    std::string name, value;  // value: of "--name=value"
    bool has_value = false;
};

bool looks_numeric(const std::string &t) {
    double d;
    return parse_number(t, d, false);
}

bool take_value(Words &w, const Option &o, std::string &out) {
    if (o.has_value) {
        out = o.value;
        return true;
    }
    if (w.next >= w.args.size()) return false;
    out = w.args[w.next++];
    return true;
}

Problem read_tcp(const std::string &v, Invocation &inv) {
    inv.link.kind = LinkSpec::Tcp;
    std::string why;
    const auto at = rotorcommon::parse_endpoint(v, {"", kDefaultTcpPort}, why);
    if (!at || at->host.empty() || at->port == 0)
        return problem(kExitBadValue, "--tcp: not HOST[:PORT] or [V6ADDR][:PORT] with a port 1..65535: \"" +
                                          v + "\"" + (why.empty() ? "" : " (" + why + ")"));
    inv.link.target = at->host;
    inv.link.number = at->port;
    return {};
}

Problem read_serial(const std::string &v, Invocation &inv) {
    inv.link.kind = LinkSpec::Serial;
    inv.link.number = kDefaultBaud;
    const auto at = v.rfind('@');
    inv.link.target = v.substr(0, at);
    if (at != std::string::npos) {
        unsigned long baud;
        if (!parse_unsigned(v.substr(at + 1), 4000000, baud) || baud == 0)
            return problem(kExitBadValue, "--serial: bad baud rate in \"" + v + "\"");
        inv.link.number = static_cast<int>(baud);
    }
    if (inv.link.target.empty())
        return problem(kExitBadValue, "--serial: no port name in \"" + v + "\"");
    return {};
}

Problem read_app_id(const std::string &v, Invocation &inv) {
    azel_app_id id{};
    if (!parse_app_id(v, id))
        return problem(kExitBadValue,
                       "--app-id: not two hexadecimal words WORD1,WORD2: \"" + v + "\"");
    if (id.word1 == 0 && id.word2 == 0)
        return problem(kExitBadValue, "--app-id: 0,0 stands for no identifier (see new-app-id)");
    inv.app_id = id;
    return {};
}

// The tolerance is optional: the next word is taken only when it is a number
// and the command already has all its arguments.
Problem read_wait(Words &w, Option o, Invocation &inv) {
    w.wait = inv.wait = true;
    if (!o.has_value && w.next < w.args.size() && w.command && looks_numeric(w.args[w.next]) &&
        w.positional.size() > min_args(*w.command)) {
        o.value = w.args[w.next++];
        o.has_value = true;
    }
    if (o.has_value && (!parse_number(o.value, inv.tolerance) || inv.tolerance < 0))
        return problem(kExitBadValue, "--wait: not a tolerance in degrees: \"" + o.value + "\"");
    return {};
}

Problem read_listen(const std::string &v, Invocation &inv) {
    std::string why;
    const auto at = rotorcommon::parse_endpoint(v, {"127.0.0.1", kDefaultListenPort}, why);
    if (!at) return problem(kExitBadValue, "--listen: not HOST:PORT or [V6ADDR]:PORT: \"" + v + "\" (" + why + ")");
    inv.listen = *at;
    return {};
}

Problem read_park(const std::string &v, Invocation &inv) {
    const auto comma = v.find(',');
    float sent;
    if (comma == std::string::npos || !parse_number(v.substr(0, comma), inv.park[0], false) ||
        !parse_number(v.substr(comma + 1), inv.park[1], false) ||
        !kAnyTarget.holds(inv.park[0], inv.park[1]) || !to_float(inv.park[0], sent) ||
        !to_float(inv.park[1], sent))
        return problem(kExitBadValue, "--park: not AZ,EL in degrees (-360..720, -90..180): \"" + v + "\"");
    return {};
}

Problem read_id_file(const std::string &v, Invocation &inv) {
    if (v.empty()) return problem(kExitBadValue, "--id-file: empty path");
    inv.id_file = v;
    return {};
}

// Degrees within -limit..limit (0..limit for a deadband), plain decimals.
Problem read_degrees(const char *option, const std::string &v, double low, double high,
                     double &out) {
    if (!parse_number(v, out, false) || out < low || out > high) {
        char range[48];
        std::snprintf(range, sizeof range, "%g..%g", low, high);
        return problem(kExitBadValue, std::string(option) + ": not degrees in " + range + ": \"" + v + "\"");
    }
    return {};
}

Problem read_az_offset(const std::string &v, Invocation &inv) {
    return read_degrees("--az-offset", v, -360, 360, inv.az_offset);
}

Problem read_el_offset(const std::string &v, Invocation &inv) {
    return read_degrees("--el-offset", v, -90, 90, inv.el_offset);
}

Problem read_deadband(const std::string &v, Invocation &inv) {
    return read_degrees("--deadband", v, 0, 90, inv.deadband);
}

// --gs232 LINK[@BAUD] and the other serial front ends, --udp [HOST:]PORT;
// each once, and no two on the same port.
Problem read_front_end(Words &w, const Option &o, FrontEndOption::Kind kind, Invocation &inv) {
    const bool udp = kind == FrontEndOption::Udp;
    for (const FrontEndOption &f : inv.front_ends)
        if (f.kind == kind) return problem(kExitUsage, o.name + " given twice");
    std::string v;
    if (!take_value(w, o, v)) return problem(kExitUsage, o.name + " needs " + (udp ? "[HOST:]PORT" : "LINK[@BAUD]"));
    FrontEndOption f;
    f.kind = kind;
    if (udp) {
        std::string why;
        const auto at = rotorcommon::parse_endpoint(v, {"127.0.0.1", std::nullopt}, why);
        if (!at)
            return problem(kExitBadValue, o.name + ": not [HOST:]PORT or [V6ADDR]:PORT: \"" + v + "\" (" + why + ")");
        f.at = *at;
    } else {
        const auto at = v.rfind('@');
        f.port = v.substr(0, at);
        if (at != std::string::npos) {
            unsigned long baud = 0;
            bool known = false;
            if (parse_unsigned(v.substr(at + 1), 4000000, baud))
                for (unsigned b : kPortBauds) known = known || b == baud;
            if (!known)
                return problem(kExitBadValue, o.name + ": not a line speed of 300 to 115200 baud in \"" + v + "\"");
            f.baud = static_cast<unsigned>(baud);
        }
        if (f.port.empty()) return problem(kExitBadValue, o.name + ": no port in \"" + v + "\"");
        for (const FrontEndOption &other : inv.front_ends)
            if (other.kind != FrontEndOption::Udp && other.port == f.port)
                return problem(kExitUsage, o.name + ": " + f.port + " is the port of " +
                                               front_end_flag(other.kind).option + " already");
    }
    inv.front_ends.push_back(f);
    return {};
}

Problem read_http(const std::string &v, Invocation &inv) {
    std::string why;
    const auto at = rotorcommon::parse_endpoint(v, {"127.0.0.1", std::nullopt}, why);
    if (!at)
        return problem(kExitBadValue, "--http: not [HOST:]PORT or [V6ADDR]:PORT: \"" + v + "\" (" + why + ")");
    inv.http = *at;
    return {};
}

// --qth and --locator: the station's place, either way.
Problem read_place(const char *option, bool (*parse)(const std::string &, Place &, std::string &),
                   const std::string &v, Invocation &inv) {
    std::string why;
    Place p;
    if (!parse(v, p, why)) return problem(kExitBadValue, std::string(option) + ": " + why + ": \"" + v + "\"");
    inv.qth = p;
    return {};
}

Problem read_qth(const std::string &v, Invocation &inv) { return read_place("--qth", parse_qth, v, inv); }
Problem read_locator(const std::string &v, Invocation &inv) {
    return read_place("--locator", parse_locator, v, inv);
}

Problem read_beamwidth(const std::string &v, Invocation &inv) {
    if (!parse_number(v, inv.beamwidth, false) || inv.beamwidth <= 0 || inv.beamwidth > 360)
        return problem(kExitBadValue, "--beamwidth: not degrees above 0, up to 360: \"" + v + "\"");
    return {};
}

// The web console's files and the log: a path, whatever it holds (the
// bridge reads or opens it when it starts).
Problem read_path(const char *option, const std::string &v, std::string &out) {
    if (v.empty()) return problem(kExitBadValue, std::string(option) + ": empty path");
    out = v;
    return {};
}

Problem read_token_file(const std::string &v, Invocation &inv) {
    return read_path("--http-token-file", v, inv.http_token_file);
}
Problem read_tls_cert(const std::string &v, Invocation &inv) {
    return read_path("--tls-cert", v, inv.tls_cert);
}
Problem read_tls_key(const std::string &v, Invocation &inv) {
    return read_path("--tls-key", v, inv.tls_key);
}
Problem read_log(const std::string &v, Invocation &inv) { return read_path("--log", v, inv.log); }

// Repeatable; each name once.
Problem read_preset(Words &w, const Option &o, Invocation &inv) {
    std::string v, why;
    if (!take_value(w, o, v)) return problem(kExitUsage, "--preset needs NAME=AZ,EL");
    if (!check_preset(v, why)) return problem(kExitBadValue, "--preset: " + why + ": \"" + v + "\"");
    const std::string name = v.substr(0, v.find('='));
    for (const std::string &p : inv.presets)
        if (p.substr(0, p.find('=')) == name)
            return problem(kExitBadValue, "--preset: " + name + " given twice");
    inv.presets.push_back(v);
    return {};
}

// The options of serve's web console and log, where the build has them.
bool is_web_option(const std::string &name) {
    return name == "--http" || name == "--http-token-file" || name == "--tls-cert" ||
           name == "--tls-key" || name == "--preset" || name == "--log" || name == "--beamwidth";
}

using ReadValue = Problem (*)(const std::string &, Invocation &);

// An option that takes a value, read by `read`; `given` records it. Each
// is given once: a second one is more likely a mistake than a correction.
Problem valued(Words &w, const Option &o, const char *needs, bool &given, ReadValue read,
               Invocation &inv) {
    std::string v;
    if (given) return problem(kExitUsage, o.name + " given twice");
    if (!take_value(w, o, v)) return problem(kExitUsage, o.name + " needs " + needs);
    given = true;
    return read(v, inv);
}

Problem read_option(Words &w, const std::string &word, Invocation &inv) {
    Option o{word, {}, false};
    const auto eq = word.find('=');
    if (word.compare(0, 2, "--") == 0 && eq != std::string::npos)
        o = {word.substr(0, eq), word.substr(eq + 1), true};
    if (o.name == "--help" || o.name == "-h") {
        w.help = true;
    } else if (o.name == "--version") {
        w.version = true;
    } else if (o.name == "--json") {
        inv.json = true;
    } else if (o.name == "--calibration") {
        w.calibration = inv.calibration = true;
    } else if (o.name == "--wait") {
        return read_wait(w, o, inv);
    } else if (o.name == "--tcp") {
        return valued(w, o, "HOST[:PORT]", w.tcp, read_tcp, inv);
    } else if (o.name == "--serial") {
        return valued(w, o, "PORT[@BAUD]", w.serial, read_serial, inv);
    } else if (o.name == "--app-id") {
        return valued(w, o, "WORD1,WORD2", w.app_id, read_app_id, inv);
    } else if (o.name == "--listen") {
        return valued(w, o, "HOST:PORT", w.listen, read_listen, inv);
    } else if (o.name == "--park") {
        return valued(w, o, "AZ,EL", w.park, read_park, inv);
    } else if (o.name == "--id-file") {
        return valued(w, o, "PATH", w.id_file, read_id_file, inv);
    } else if (o.name == "--az-offset") {
        return valued(w, o, "DEG", w.az_offset, read_az_offset, inv);
    } else if (o.name == "--el-offset") {
        return valued(w, o, "DEG", w.el_offset, read_el_offset, inv);
    } else if (o.name == "--deadband") {
        return valued(w, o, "DEG", w.deadband, read_deadband, inv);
    } else if (o.name == "--qth") {
        return valued(w, o, "LAT,LON[,HEIGHT_M]", w.qth, read_qth, inv);
    } else if (o.name == "--locator") {
        return valued(w, o, "LOCATOR", w.locator, read_locator, inv);
    } else if (o.name == "--flip") {
        if (w.flip) return problem(kExitUsage, "--flip given twice");
        if (o.has_value) return problem(kExitUsage, "--flip takes no value");
        w.flip = inv.flip = true;
    } else if (is_web_option(o.name) && !serve_parts_built()) {
        return problem(kExitUsage, o.name + ": the web console and the position log are not "
                                            "part of the Windows build of rotorctl");
    } else if (o.name == "--http") {
        return valued(w, o, "[HOST:]PORT", w.http, read_http, inv);
    } else if (o.name == "--http-token-file") {
        return valued(w, o, "PATH", w.token_file, read_token_file, inv);
    } else if (o.name == "--tls-cert") {
        return valued(w, o, "PATH", w.tls_cert, read_tls_cert, inv);
    } else if (o.name == "--tls-key") {
        return valued(w, o, "PATH", w.tls_key, read_tls_key, inv);
    } else if (o.name == "--preset") {
        return read_preset(w, o, inv);
    } else if (o.name == "--log") {
        return valued(w, o, "PATH", w.log, read_log, inv);
    } else if (o.name == "--beamwidth") {
        return valued(w, o, "DEG", w.beamwidth, read_beamwidth, inv);
    } else {
        for (const FrontEndFlag &f : kFrontEndFlags)
            if (o.name == f.option) return read_front_end(w, o, f.kind, inv);
        return problem(kExitUsage, "unknown option \"" + word + "\" (see --help)");
    }
    return {};
}

Problem read_words(Words &w, Invocation &inv) {
    while (w.next < w.args.size()) {
        const std::string &a = w.args[w.next++];
        if (a == "--") {
            w.positional.insert(w.positional.end(), w.args.begin() + static_cast<long>(w.next),
                                w.args.end());
            break;
        }
        if (a.size() > 1 && a[0] == '-' && !looks_numeric(a)) {
            if (Problem p = read_option(w, a, inv)) return p;
            continue;
        }
        if (!w.command && w.positional.empty()) {
            w.command = find_command(a);
            if (!w.command)
                return problem(kExitUsage, "unknown command \"" + a + "\" (see --help)");
        }
        w.positional.push_back(a);
    }
    return {};
}

// The web console's options go with --http, and --http and --log with serve.
Problem check_web_options(const Words &w, const Invocation &inv) {
    const char *console = w.token_file ? "--http-token-file"
                          : w.tls_cert ? "--tls-cert"
                          : w.tls_key  ? "--tls-key"
                          : !inv.presets.empty() ? "--preset"
                          : w.beamwidth ? "--beamwidth"
                                                 : nullptr;
    if ((w.http || w.log || console) && !w.command->has(kBridge))
        return problem(kExitUsage, std::string(w.http ? "--http" : w.log ? "--log" : console) +
                                       " belongs to serve");
    if (console && !w.http) return problem(kExitUsage, std::string(console) + " belongs to --http");
    if (w.tls_cert != w.tls_key) return problem(kExitUsage, "give --tls-cert and --tls-key together");
    return {};
}

// What the command needs and which options belong to it.
Problem check_command(const Words &w, const Invocation &inv) {
    const CommandSpec &c = *w.command;
    const std::string name = c.name;
    const std::size_t given = w.positional.size() - 1;
    if (given < min_args(c) || given > max_args(c))
        return problem(kExitUsage, "usage: rotorctl " + usage(c));
    if (w.tcp && w.serial) return problem(kExitUsage, "give either --tcp or --serial, not both");
    if (w.qth && w.locator) return problem(kExitUsage, "give either --qth or --locator, not both");
    if (c.has(kNeedsLink) && inv.link.kind == LinkSpec::None)
        return problem(kExitUsage,
                       name + " needs a link: --tcp HOST[:PORT] or --serial PORT[@BAUD]");
    if (c.has(kNeedsAppId) && !inv.app_id)
        return problem(kExitUsage, name + " needs --app-id WORD1,WORD2 (see new-app-id)");
    if ((w.wait || w.calibration) && !c.has(kMovesRotors))
        return problem(kExitUsage, std::string(w.wait ? "--wait" : "--calibration") +
                                       " belongs to set-angle and set-angles");
    if (!c.has(kBridge)) {
        const std::pair<bool, const char *> own[] = {
            {w.listen, "--listen"},       {w.park, "--park"},         {w.id_file, "--id-file"},
            {w.az_offset, "--az-offset"}, {w.el_offset, "--el-offset"}, {w.deadband, "--deadband"},
            {w.flip, "--flip"},           {w.qth, "--qth"},           {w.locator, "--locator"}};
        for (const auto &option : own)
            if (option.first) return problem(kExitUsage, std::string(option.second) + " belongs to serve");
        if (!inv.front_ends.empty())
            return problem(kExitUsage, std::string(front_end_flag(inv.front_ends[0].kind).option) + " belongs to serve");
    }
    return check_web_options(w, inv);
}

Problem read_rotor(const std::string &word, unsigned long max, Invocation &inv) {
    unsigned long n;
    if (!parse_unsigned(word, max, n))
        return problem(kExitBadValue, "not a rotor number (0, 1, ...): \"" + word + "\"");
    inv.rotor = static_cast<unsigned>(n);
    return {};
}

// The last map byte a reply can hold: 12 bytes come before the map and the
// status byte after it.
constexpr unsigned kLastMapIndex = AZEL_MAX_MESSAGE - 12 - 1 - 1;

// FIRST and LAST of the elevation map; LAST no lower than FIRST.
Problem read_map_index(const std::string &word, unsigned lowest, unsigned &out,
                       const Invocation &inv) {
    unsigned long n;
    if (!parse_unsigned(word, kLastMapIndex, n) || n < lowest)
        return problem(kExitBadValue, std::string(inv.command->name) + " needs FIRST <= LAST, both 0.." +
                                          std::to_string(kLastMapIndex));
    out = static_cast<unsigned>(n);
    return {};
}

// NAME=VALUE arguments, tried on a scratch block so that a bad one is found
// before anything is sent.
template <typename Block>
Problem read_assignments(const std::vector<Field> &fields, std::vector<std::string> words,
                         Invocation &inv) {
    inv.assignments = std::move(words);
    Block scratch{};
    std::string err = apply_assignments(fields, inv.assignments,
                                        reinterpret_cast<std::uint8_t *>(&scratch));
    if (!err.empty()) return problem(kExitBadValue, std::move(err));
    return {};
}

// The command's arguments in the order its table row names them.
Problem read_arguments(const std::vector<std::string> &words, Invocation &inv) {
    std::size_t angles = 0;
    for (std::size_t k = 0; k < inv.command->args.size(); ++k) {
        const std::string &word = words[k];
        const std::vector<std::string> rest(words.begin() + static_cast<long>(k), words.end());
        Problem p;
        switch (inv.command->args[k].kind) {
        case ArgKind::Rotor:
            p = read_rotor(word, 65535, inv);
            break;
        case ArgKind::StopRotor:
            p = read_rotor(word, 255, inv);
            break;
        case ArgKind::Degrees:
            // The library sends the float as it is: one that overflows to
            // infinity, or a tiny angle that arrives as 0, must not reach
            // the controller.
            if (float sent; !parse_number(word, inv.degrees[angles]) || !to_float(inv.degrees[angles], sent))
                p = problem(kExitBadValue, "not an angle in degrees (a normal 32-bit float): \"" + word + "\"");
            ++angles;
            break;
        case ArgKind::MapFirst:
            p = read_map_index(word, 0, inv.first, inv);
            break;
        case ArgKind::MapLast:
            p = read_map_index(word, inv.first, inv.last, inv);
            break;
        case ArgKind::ConfigFields:
            p = read_assignments<azel_config>(config_fields(), rest, inv);
            break;
        case ArgKind::RotorFields:
            p = read_assignments<azel_rotor_config>(rotor_config_fields(), rest, inv);
            break;
        }
        if (p) return p;
    }
    return {};
}

// A command's usage as lines of at most 80 columns, broken before an
// option.
std::string wrapped_usage(const std::string &u) {
    std::string out, line = "  ";
    std::size_t at = 0;
    while (at < u.size()) {
        std::size_t next = u.find(" [-", at + 1);
        if (next == std::string::npos) next = u.size();
        const std::string piece = u.substr(at, next - at);
        if (line.size() > 8 && line.size() + piece.size() > 80) {
            out += line + "\n";
            line = "       ";
        }
        line += piece;
        at = next;
    }
    return out + line + "\n";
}

// Field names as indented lines of at most 80 columns.
std::string wrapped_names(const std::vector<Field> &fields) {
    std::string out, line = "   ";
    for (const auto &f : fields) {
        if (f.type == FieldType::Reserved) continue;
        if (line.size() + 1 + std::strlen(f.name) > 80) {
            out += line + "\n";
            line = "   ";
        }
        line += std::string(" ") + f.name;
    }
    return out + line + "\n";
}

}  // namespace

ParseResult parse_command_line(const std::vector<std::string> &args) {
    ParseResult r;
    Words w(args);
    Problem p = read_words(w, r.inv);
    if (!p && (w.help || w.version || !w.command)) {
        r.inv.command = find_command(!w.help && w.version ? "version" : "help");
        if (w.help || w.version) return r;
        p = problem(kExitUsage, "no command given (see --help)");
    }
    if (!p) {
        r.inv.command = w.command;
        p = check_command(w, r.inv);
    }
    if (!p) p = read_arguments({w.positional.begin() + 1, w.positional.end()}, r.inv);
    if (p) {
        ParseResult failed;
        failed.exit_status = p.status;
        failed.error = std::move(p.message);
        return failed;
    }
    return r;
}

// The platform's own serial port names, identifier file and front-end
// ports, as --help gives them.
#ifdef _WIN32
constexpr const char *kSerialNames = "COMn, such as COM3 (COM10 and above too)";
constexpr const char *kIdFileDefault = "%LOCALAPPDATA%\\rotorctl\\app-id";
constexpr const char *kFrontEndLinks =
    "  LINK is a COM port, such as one end of a virtual COM pair (com0com) whose\n"
    "  other end the tracker opens, at BAUD (9600 by default).";
#else
constexpr const char *kSerialNames = "COMn or a device path such as /dev/ttyUSB0";
constexpr const char *kIdFileDefault = "${XDG_STATE_HOME:-$HOME/.local/state}/rotorctl/app-id";
constexpr const char *kFrontEndLinks =
    "  LINK is a path at which serve makes a pseudo-terminal for the tracker to\n"
    "  open (the link is removed at exit), or an existing serial device such as\n"
    "  /dev/ttyUSB0, at BAUD (9600 by default).";
#endif

std::string help_text() {
    std::string t =
        "usage: rotorctl [--tcp HOST[:PORT] | --serial PORT[@BAUD]] [--app-id WORD1,WORD2]\n"
        "                [--json] COMMAND [ARGS...]\n"
        "\n"
        "Drives a rotator controller through rotorlink, one command per run, or serves\n"
        "the rotctld protocol to tracking programs.\n"
        "\n"
        "Link (every command but new-app-id needs one):\n"
        "  --tcp HOST[:PORT]     controller over TCP (port 23 by default; [V6ADDR]:PORT)\n"
        "  --serial PORT[@BAUD]  controller on a serial port (115200 baud by default);\n"
        "                        ";
    t += kSerialNames;
    t += "\n"
        "  --app-id WORD1,WORD2  identifier for the commands that send one (logon, logout,\n"
        "                        stop, stop-all and the set commands), as new-app-id prints\n"
        "  --json                machine-readable output: one JSON object on stdout\n"
        "  --version             print the version of rotorctl (the version command)\n"
        "  -h, --help            print this text (the help command)\n"
        "\n"
        "Commands (R is a rotor number from 0):\n";
    for (const auto &c : command_table()) t += wrapped_usage(usage(c));
    t += "\n"
         "  set-config and set-rotor-config read the block, change only the named\n"
         "  fields and write it back. VALUE is a number or, for fields with items, the\n"
         "  item text (\"template=1:AZ, 2:EL\", \"use_short_way=ON\", \"input=ELECTRONIC\").\n"
         "  Controller fields:\n";
    t += wrapped_names(config_fields());
    t += "  Rotor fields:\n";
    t += wrapped_names(rotor_config_fields());
    t += "\n"
         "  --calibration   set the angle as a calibration value\n"
         "  --wait [TOL]    wait until the rotors are within TOL degrees of the target\n"
         "                  (1 by default) or stop moving; Ctrl-C sends stop-all\n"
         "\n"
         "serve: listens for rotctld clients (127.0.0.1:4533 by default; port 0 picks a\n"
         "free port; the address is printed on stdout), logs on with the identifier kept\n"
         "in the identifier file (made there at the first run) or --app-id, and keeps the\n"
         "link open, reconnecting when it fails.\n"
         "  --listen HOST:PORT  address to listen on\n"
         "  --park AZ,EL        position for the park command (0,0 by default)\n"
         "  --id-file PATH      identifier file (default\n"
         "                      ";
    t += kIdFileDefault;
    t += "),\n"
         "                      locked through PATH.lock while the bridge runs\n"
         "  --az-offset DEG     added to every azimuth a client sends and taken off every\n"
         "                      one reported (-360..360; 0 by default): what the rotor\n"
         "                      reads when the antenna looks the way a client says\n"
         "  --el-offset DEG     the same for elevations (-90..90)\n"
         "  --deadband DEG      a target within DEG on both axes of the last one sent is\n"
         "                      answered but not sent (0..90; 0, off, by default)\n"
         "  --flip              may point over the zenith, at azimuth + 180 and elevation\n"
         "                      180 - el, for rotors whose elevation reaches 180\n"
         "  --qth LAT,LON[,HEIGHT_M], --locator LOCATOR\n"
         "                      the station's place (degrees, east positive; or a 4, 6 or\n"
         "                      8 character Maidenhead locator): the console's map is\n"
         "                      centred on it\n"
         "  Every target goes to the turn of the rotor's range that follows the pass\n"
         "  without an unwind; the park position is a direction, as a target.\n"
         "  Front ends beside the rotctld listener, each optional, in any combination:\n"
         "  --gs232 LINK[@BAUD]     GS-232B commands on a serial port\n"
         "  --gs232a LINK[@BAUD]    GS-232A commands on a serial port\n"
         "  --easycomm LINK[@BAUD]  EasyComm II commands on a serial port\n"
         "  --rot2prog LINK[@BAUD]  Rot2Prog frames on a serial port\n"
         "  --udp [HOST:]PORT       PstRotator and N1MM Logger heading datagrams on UDP\n"
         "                          (on 127.0.0.1 unless HOST is given)\n";
    t += kFrontEndLinks;
    t += " Each front end's line\n"
         "  (\"gs232b on LINK\", \"udp on ADDRESS\") follows the listening line on stdout.\n";
    if (serve_parts_built())
        t += "  --log PATH          append a JSON line for each change of target (by any\n"
             "                      front end) and each second while the rotors move\n"
             "  --http [HOST:]PORT  serve the web console as well (127.0.0.1 unless a host\n"
             "                      is given; port 0 picks one); its address is printed on\n"
             "                      stdout after the other front ends' lines\n"
             "  --http-token-file PATH\n"
             "                      the token the console asks for (Authorization: Bearer);\n"
             "                      off loopback one is needed, and without this file one is\n"
             "                      made in ${XDG_STATE_HOME:-$HOME/.local/state}/rotorctl/\n"
             "                      http-token at the first run\n"
             "  --tls-cert PATH, --tls-key PATH\n"
             "                      serve the console over HTTPS with this PEM certificate\n"
             "                      and key\n"
             "  --preset NAME=AZ,EL a named position the console's page offers (repeatable)\n"
             "  --beamwidth DEG     the beam's width the console's map shows (30 by default)\n";
    else
        t += "  (the web console, --http, and the position log, --log, are not part of the\n"
             "  Windows build)\n";
    t += "\n"
         "Exit status:\n";
    t += exit_status_table();
    return t;
}

}  // namespace rotorctl
