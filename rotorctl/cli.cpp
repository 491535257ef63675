#include "cli.h"

#include "fields.h"
#include "results.h"

#include <cstring>

namespace rotorctl {

namespace {

struct CommandSpec {
    const char *name;
    Command command;
    std::size_t min_args, max_args;  // positional arguments after the name
    const char *usage;
};

constexpr std::size_t kMany = 1000;

const CommandSpec kCommands[] = {
    {"help", Command::Help, 0, 0, "help"},
    {"new-app-id", Command::NewAppId, 0, 0, "new-app-id"},
    {"logon", Command::Logon, 0, 0, "logon"},
    {"logout", Command::Logout, 0, 0, "logout"},
    {"get-angle", Command::GetAngle, 1, 1, "get-angle R"},
    {"get-angles", Command::GetAngles, 0, 0, "get-angles"},
    {"set-angle", Command::SetAngle, 2, 2, "set-angle R DEG [--calibration] [--wait [TOL]]"},
    {"set-angles", Command::SetAngles, 2, 2,
     "set-angles DEG0 DEG1 [--calibration] [--wait [TOL]]"},
    {"stop", Command::Stop, 1, 1, "stop R"},
    {"stop-all", Command::StopAll, 0, 0, "stop-all"},
    {"get-config", Command::GetConfig, 0, 0, "get-config"},
    {"set-config", Command::SetConfig, 1, kMany, "set-config NAME=VALUE..."},
    {"get-rotor-config", Command::GetRotorConfig, 1, 1, "get-rotor-config R"},
    {"set-rotor-config", Command::SetRotorConfig, 2, kMany, "set-rotor-config R NAME=VALUE..."},
    {"get-el-map", Command::GetElMap, 2, 2, "get-el-map FIRST LAST"},
    {"serve", Command::Serve, 0, 0, "serve [--listen HOST:PORT] [--park AZ,EL]"},
};

const CommandSpec *find_command(const std::string &name) {
    for (const auto &c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

ParseResult fail(int status, std::string message) {
    ParseResult r;
    r.exit_status = status;
    r.error = std::move(message);
    return r;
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

bool looks_numeric(const std::string &t) {
    double d;
    return parse_number(t, d, false);
}

}  // namespace

bool needs_link(Command c) { return c != Command::Help && c != Command::NewAppId; }

bool needs_app_id(Command c) {
    switch (c) {
    case Command::Logon:
    case Command::Logout:
    case Command::SetAngle:
    case Command::SetAngles:
    case Command::Stop:
    case Command::StopAll:
    case Command::SetConfig:
    case Command::SetRotorConfig:
        return true;
    default:
        return false;
    }
}

bool split_host_port(const std::string &text, std::string &host, int &port) {
    std::string port_text;
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return false;
            port_text = text.substr(close + 2);
            if (port_text.empty()) return false;
        }
    } else {
        const auto colon = text.rfind(':');
        if (colon != std::string::npos && text.find(':') == colon) {
            host = text.substr(0, colon);
            port_text = text.substr(colon + 1);
            if (port_text.empty()) return false;
        } else {
            host = text;  // no port, or a bare IPv6 address
        }
    }
    if (host.empty()) return false;
    if (!port_text.empty()) {
        unsigned long p;
        if (!parse_unsigned(port_text, 65535, p)) return false;
        port = static_cast<int>(p);
    }
    return true;
}

ParseResult parse_command_line(const std::vector<std::string> &args) {
    ParseResult r;
    Invocation &inv = r.inv;
    std::vector<std::string> positional;
    const CommandSpec *entry = nullptr;
    bool have_tcp = false, have_serial = false, help = false;
    bool listen_given = false, park_given = false, wait_given = false, calib_given = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1,
                              args.end());
            break;
        }
        const bool is_option = a.size() > 1 && a[0] == '-' && !looks_numeric(a);
        if (!is_option) {
            if (!entry && positional.empty()) {
                entry = find_command(a);
                if (!entry) return fail(kExitUsage, "unknown command \"" + a + "\" (see --help)");
            }
            positional.push_back(a);
            continue;
        }
        std::string name = a, value;
        bool has_value = false;
        const auto eq = a.find('=');
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            has_value = true;
        }
        auto take_value = [&](std::string &out) -> bool {
            if (has_value) {
                out = value;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };

        if (name == "--help" || name == "-h") {
            help = true;
        } else if (name == "--json") {
            inv.json = true;
        } else if (name == "--calibration") {
            calib_given = true;
            inv.calibration = true;
        } else if (name == "--tcp") {
            std::string v;
            if (!take_value(v)) return fail(kExitUsage, "--tcp needs HOST[:PORT]");
            inv.link.kind = LinkSpec::Tcp;
            inv.link.number = kDefaultTcpPort;
            if (!split_host_port(v, inv.link.target, inv.link.number) || inv.link.number == 0)
                return fail(kExitBadValue, "--tcp: not HOST[:PORT] with a port 1..65535: \"" +
                                               v + "\"");
            have_tcp = true;
        } else if (name == "--serial") {
            std::string v;
            if (!take_value(v)) return fail(kExitUsage, "--serial needs PORT[@BAUD]");
            inv.link.kind = LinkSpec::Serial;
            inv.link.number = kDefaultBaud;
            const auto at = v.rfind('@');
            inv.link.target = v.substr(0, at);
            if (at != std::string::npos) {
                unsigned long baud;
                if (!parse_unsigned(v.substr(at + 1), 4000000, baud) || baud == 0)
                    return fail(kExitBadValue, "--serial: bad baud rate in \"" + v + "\"");
                inv.link.number = static_cast<int>(baud);
            }
            if (inv.link.target.empty())
                return fail(kExitBadValue, "--serial: no port name in \"" + v + "\"");
            have_serial = true;
        } else if (name == "--app-id") {
            std::string v;
            if (!take_value(v)) return fail(kExitUsage, "--app-id needs WORD1,WORD2");
            azel_app_id id{};
            if (!parse_app_id(v, id))
                return fail(kExitBadValue,
                            "--app-id: not two hexadecimal words WORD1,WORD2: \"" + v + "\"");
            inv.app_id = id;
        } else if (name == "--wait") {
            wait_given = true;
            inv.wait = true;
            std::string v;
            // The tolerance is optional: take the next word only when it is a
            // number and the command already has all its arguments.
            if (!has_value && i + 1 < args.size() && entry && looks_numeric(args[i + 1]) &&
                positional.size() > entry->min_args) {
                v = args[++i];
                has_value = true;
            } else if (has_value) {
                v = value;
            }
            if (has_value && (!parse_number(v, inv.tolerance) || inv.tolerance < 0))
                return fail(kExitBadValue, "--wait: not a tolerance in degrees: \"" + v + "\"");
        } else if (name == "--listen") {
            std::string v;
            if (!take_value(v)) return fail(kExitUsage, "--listen needs HOST:PORT");
            listen_given = true;
            if (!split_host_port(v, inv.listen_host, inv.listen_port))
                return fail(kExitBadValue, "--listen: not HOST:PORT: \"" + v + "\"");
        } else if (name == "--park") {
            std::string v;
            if (!take_value(v)) return fail(kExitUsage, "--park needs AZ,EL");
            park_given = true;
            const auto comma = v.find(',');
            if (comma == std::string::npos ||
                !parse_number(v.substr(0, comma), inv.park[0], false) ||
                !parse_number(v.substr(comma + 1), inv.park[1], false))
                return fail(kExitBadValue, "--park: not AZ,EL in degrees: \"" + v + "\"");
        } else {
            return fail(kExitUsage, "unknown option \"" + a + "\" (see --help)");
        }
    }

    if (help || !entry) {
        inv.command = Command::Help;
        inv.command_name = "help";
        if (!help && !entry) return fail(kExitUsage, "no command given (see --help)");
        return r;
    }
    inv.command = entry->command;
    inv.command_name = entry->name;
    positional.erase(positional.begin());
    const std::string cmd = entry->name;

    if (positional.size() < entry->min_args || positional.size() > entry->max_args)
        return fail(kExitUsage, std::string("usage: rotorctl ") + entry->usage);
    if (have_tcp && have_serial) return fail(kExitUsage, "give either --tcp or --serial, not both");
    if (needs_link(inv.command) && inv.link.kind == LinkSpec::None)
        return fail(kExitUsage, cmd + " needs a link: --tcp HOST[:PORT] or --serial PORT[@BAUD]");
    if (needs_app_id(inv.command) && !inv.app_id)
        return fail(kExitUsage, cmd + " needs --app-id WORD1,WORD2 (see new-app-id)");
    const bool moves = inv.command == Command::SetAngle || inv.command == Command::SetAngles;
    if ((wait_given || calib_given) && !moves)
        return fail(kExitUsage, std::string(wait_given ? "--wait" : "--calibration") +
                                    " belongs to set-angle and set-angles");
    if ((listen_given || park_given) && inv.command != Command::Serve)
        return fail(kExitUsage, std::string(listen_given ? "--listen" : "--park") +
                                    " belongs to serve");

    auto rotor_arg = [&](const std::string &t, unsigned long max) -> bool {
        unsigned long n;
        if (!parse_unsigned(t, max, n)) return false;
        inv.rotor = static_cast<unsigned>(n);
        return true;
    };
    const std::string bad_rotor = "not a rotor number (0, 1, ...): \"";

    switch (inv.command) {
    case Command::GetAngle:
    case Command::GetRotorConfig:
    case Command::SetRotorConfig:
    case Command::SetAngle:
        if (!rotor_arg(positional[0], 65535))
            return fail(kExitBadValue, bad_rotor + positional[0] + "\"");
        break;
    case Command::Stop:
        if (!rotor_arg(positional[0], 255))
            return fail(kExitBadValue, bad_rotor + positional[0] + "\"");
        break;
    default:
        break;
    }

    switch (inv.command) {
    case Command::SetAngle:
        if (!parse_number(positional[1], inv.degrees[0]))
            return fail(kExitBadValue, "not an angle in degrees: \"" + positional[1] + "\"");
        break;
    case Command::SetAngles:
        for (int k = 0; k < 2; ++k)
            if (!parse_number(positional[static_cast<std::size_t>(k)], inv.degrees[k]))
                return fail(kExitBadValue, "not an angle in degrees: \"" +
                                               positional[static_cast<std::size_t>(k)] + "\"");
        break;
    case Command::SetConfig: {
        inv.assignments = positional;
        azel_config scratch{};
        std::string err = apply_assignments(config_fields(), inv.assignments,
                                            reinterpret_cast<std::uint8_t *>(&scratch));
        if (!err.empty()) return fail(kExitBadValue, err);
        break;
    }
    case Command::SetRotorConfig: {
        inv.assignments.assign(positional.begin() + 1, positional.end());
        azel_rotor_config scratch{};
        std::string err = apply_assignments(rotor_config_fields(), inv.assignments,
                                            reinterpret_cast<std::uint8_t *>(&scratch));
        if (!err.empty()) return fail(kExitBadValue, err);
        break;
    }
    case Command::GetElMap: {
        unsigned long f, l;
        if (!parse_unsigned(positional[0], 65535, f) || !parse_unsigned(positional[1], 65535, l) ||
            l < f)
            return fail(kExitBadValue, "get-el-map needs FIRST <= LAST, both 0..65535");
        inv.first = static_cast<unsigned>(f);
        inv.last = static_cast<unsigned>(l);
        break;
    }
    default:
        break;
    }
    return r;
}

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
        "                        COMn or a device path such as /dev/ttyUSB0\n"
        "  --app-id WORD1,WORD2  identifier for the commands that send one (logon, logout,\n"
        "                        stop, stop-all and the set commands), as new-app-id prints\n"
        "  --json                machine-readable output: one JSON object on stdout\n"
        "\n"
        "Commands (R is a rotor number from 0):\n";
    for (const auto &c : kCommands) t += std::string("  ") + c.usage + "\n";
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
         "free port; the address is printed on stdout), logs on with a new identifier\n"
         "(or --app-id) and keeps the link open, reconnecting when it fails.\n"
         "  --listen HOST:PORT  address to listen on\n"
         "  --park AZ,EL        position for the park command (0,0 by default)\n"
         "\n"
         "Exit status:\n";
    t += exit_status_table();
    return t;
}

}  // namespace rotorctl
