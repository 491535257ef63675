#include "commands.h"

#include "app_id.h"
#include "bridge.h"
#include "fields.h"
#include "host_name.h"
#include "json.h"
#include "orbit_commands.h"
#include "numbers.h"
#include "options.h"
#include "report.h"
#include "results.h"
#include "serve_parts.h"
#ifdef _WIN32
#include "service.h"
#endif
#include "wait.h"

#include <cstdio>
#include <exception>

namespace rotorctl {

namespace {

std::string fmt2(double v) { return format_fixed(v, 2); }

std::uint16_t rotor16(const Invocation &inv) { return static_cast<std::uint16_t>(inv.rotor); }
azel_app_id app_id(const Invocation &inv) { return inv.app_id.value_or(azel_app_id{0, 0}); }

template <typename Block>
std::uint8_t *bytes(Block &block) {
    return reinterpret_cast<std::uint8_t *>(&block);
}

std::string block_text(const std::vector<Field> &fields, const std::uint8_t *block) {
    std::string out;
    for (const auto &f : fields) {
        if (!out.empty()) out += "\n";
        out += std::string(f.name) + "=" + field_text(f, block);
    }
    return out;
}

std::string block_json(const std::vector<Field> &fields, const std::uint8_t *block) {
    std::string out = "\"fields\":{";
    bool first = true;
    for (const auto &f : fields) {
        out += std::string(first ? "" : ",") + json_string(f.name) + ":" + field_json(f, block);
        first = false;
    }
    return out + "}";
}

// Reads a block, changes the fields named on the command line and writes it
// back, so every other byte returns to the controller as read.
template <typename Block, typename Read, typename Write>
int change_block(const Context &x, const std::vector<Field> &fields, const char *read_step,
                 Read read, Write write) {
    Block block{};
    const std::int32_t rc = read(block);
    if (rc != AZEL_OK) return x.report.failed(read_step, rc);
    const std::string err = apply_assignments(fields, x.inv.assignments, bytes(block));
    if (!err.empty()) return x.report.other_failure(kExitBadValue, err);
    return x.report.done(write(block));
}

int help(const Context &) {
    std::fputs(help_text().c_str(), stdout);
    return kExitOk;
}

int version(const Context &x) {
    return x.report.ok(std::string("rotorctl ") + ROTORLINK_VERSION,
                       "\"version\":" + json_string(ROTORLINK_VERSION));
}

int new_app_id(const Context &x) {
    azel_app_id id{};
    const std::int32_t rc = x.link.new_app_id(id);
    if (rc != AZEL_OK) return x.report.failed("new-app-id", rc);
    const std::string text = app_id_text(id);
    return x.report.ok(text, "\"app_id\":" + json_string(text) + ",\"word1\":" +
                                 std::to_string(id.word1) + ",\"word2\":" +
                                 std::to_string(id.word2));
}

int logon(const Context &x) { return x.report.done(x.link.logon(app_id(x.inv))); }
int logout(const Context &x) { return x.report.done(x.link.logout(app_id(x.inv))); }
int stop_all(const Context &x) { return x.report.done(x.link.stop_all(app_id(x.inv))); }
int stop(const Context &x) {
    return x.report.done(x.link.stop(app_id(x.inv), static_cast<std::uint8_t>(x.inv.rotor)));
}

int get_angle(const Context &x) {
    float angle = 0;
    const std::int32_t rc = x.link.get_angle(rotor16(x.inv), angle);
    if (rc != AZEL_OK) return x.report.failed("get-angle", rc);
    return x.report.ok(fmt2(angle), "\"rotor\":" + std::to_string(x.inv.rotor) +
                                        ",\"angle\":" + json_number(angle));
}

int get_angles(const Context &x) {
    float a[2] = {0, 0};
    const std::int32_t rc = x.link.get_angles(a);
    if (rc != AZEL_OK) return x.report.failed("get-angles", rc);
    return x.report.ok(fmt2(a[0]) + " " + fmt2(a[1]),
                       "\"angles\":[" + json_number(a[0]) + "," + json_number(a[1]) + "]");
}

// The outcome of a set-angle(s) request, waited for with --wait.
int moved(const Context &x, std::int32_t rc, bool both) {
    if (rc != AZEL_OK) return x.report.failed(x.inv.command->name, rc);
    return x.inv.wait ? wait_for_target(x, both) : x.report.ok("ok");
}

int set_angle(const Context &x) {
    const Invocation &inv = x.inv;
    return moved(x,
                 x.link.set_angle(app_id(inv), rotor16(inv), static_cast<float>(inv.degrees[0]),
                                  inv.calibration),
                 false);
}

int set_angles(const Context &x) {
    const Invocation &inv = x.inv;
    return moved(x,
                 x.link.set_angles(app_id(inv), static_cast<float>(inv.degrees[0]),
                                   static_cast<float>(inv.degrees[1]), inv.calibration),
                 true);
}

int get_config(const Context &x) {
    azel_config c{};
    const std::int32_t rc = x.link.get_config(c);
    if (rc != AZEL_OK) return x.report.failed("get-config", rc);
    return x.report.ok(block_text(config_fields(), bytes(c)),
                       block_json(config_fields(), bytes(c)));
}

int set_config(const Context &x) {
    return change_block<azel_config>(
        x, config_fields(), "reading the configuration",
        [&](azel_config &c) { return x.link.get_config(c); },
        [&](const azel_config &c) { return x.link.set_config(app_id(x.inv), c); });
}

int get_rotor_config(const Context &x) {
    azel_rotor_config c{};
    const std::int32_t rc = x.link.get_rotor_config(rotor16(x.inv), c);
    if (rc != AZEL_OK) return x.report.failed("get-rotor-config", rc);
    return x.report.ok(block_text(rotor_config_fields(), bytes(c)),
                       "\"rotor\":" + std::to_string(x.inv.rotor) + "," +
                           block_json(rotor_config_fields(), bytes(c)));
}

int set_rotor_config(const Context &x) {
    const std::uint16_t rotor = rotor16(x.inv);
    return change_block<azel_rotor_config>(
        x, rotor_config_fields(), "reading the rotor configuration",
        [&](azel_rotor_config &c) { return x.link.get_rotor_config(rotor, c); },
        [&](const azel_rotor_config &c) {
            return x.link.set_rotor_config(app_id(x.inv), rotor, c);
        });
}

// 16 bytes a line after the index of their first.
int get_el_map(const Context &x) {
    const unsigned first = x.inv.first, last = x.inv.last;
    std::vector<std::uint8_t> map;
    const std::int32_t rc = x.link.get_el_map(static_cast<std::uint16_t>(first),
                                              static_cast<std::uint16_t>(last), map);
    if (rc != AZEL_OK) return x.report.failed("get-el-map", rc);
    std::string text, json = "\"first\":" + std::to_string(first) +
                             ",\"last\":" + std::to_string(last) + ",\"map\":[";
    // Appended piece by piece: a literal put in front of a temporary string
    // draws GCC 12's false -Wrestrict at -O2.
    for (unsigned i = first; i <= last; ++i) {
        const unsigned k = i - first;
        if (k % 16 == 0) {
            if (k) text += '\n';
            text += std::to_string(i);
            text += ':';
        }
        text += ' ';
        text += std::to_string(map[i]);
        if (k) json += ',';
        json += std::to_string(map[i]);
    }
    return x.report.ok(text, json + "]");
}

int serve(const Context &x) {
    const Invocation &inv = x.inv;
    BridgeOptions options{inv.link, inv.app_id, inv.listen, {inv.park[0], inv.park[1]}, inv.id_file, {}, {}};
    options.park_idle = inv.park_idle;
    options.control_hold = inv.control_hold;
    if (!inv.limits.empty()) {
        options.pointing.limits.min_az = inv.limits[0];
        options.pointing.limits.max_az = inv.limits[1];
        options.pointing.limits.min_el = inv.limits[2];
        options.pointing.limits.max_el = inv.limits[3];
    }
    options.pointing.az_offset = inv.az_offset;
    options.pointing.el_offset = inv.el_offset;
    options.pointing.deadband = inv.deadband;
    options.pointing.flip = inv.flip;
    options.front_ends = inv.front_ends;
    return serve_with_parts(options, inv, x.link);
}

// The field lists take every remaining word.
bool takes_rest(const Arg &a) {
    return a.kind == ArgKind::ConfigFields || a.kind == ArgKind::RotorFields;
}

using A = ArgKind;
constexpr unsigned kLink = kNeedsLink, kId = kNeedsAppId;

}  // namespace

const std::vector<CommandSpec> &command_table() {
    static const std::vector<CommandSpec> table = {
        {"help", {}, 0, help},
        {"version", {}, 0, version},
        {"new-app-id", {}, 0, new_app_id},
        {"logon", {}, kLink | kId, logon},
        {"logout", {}, kLink | kId, logout},
        {"get-angle", {{"R", A::Rotor}}, kLink, get_angle},
        {"get-angles", {}, kLink, get_angles},
        {"set-angle", {{"R", A::Rotor}, {"DEG", A::Degrees}}, kLink | kId | kMovesRotors,
         set_angle},
        {"set-angles", {{"DEG0", A::Degrees}, {"DEG1", A::Degrees}}, kLink | kId | kMovesRotors,
         set_angles},
        {"stop", {{"R", A::StopRotor}}, kLink | kId, stop},
        {"stop-all", {}, kLink | kId, stop_all},
        {"get-config", {}, kLink, get_config},
        {"set-config", {{"NAME=VALUE...", A::ConfigFields}}, kLink | kId, set_config},
        {"get-rotor-config", {{"R", A::Rotor}}, kLink, get_rotor_config},
        {"set-rotor-config", {{"R", A::Rotor}, {"NAME=VALUE...", A::RotorFields}}, kLink | kId,
         set_rotor_config},
        {"get-el-map", {{"FIRST", A::MapFirst}, {"LAST", A::MapLast}}, kLink, get_el_map},
        {"serve", {}, kLink | kBridge, serve},
        {"passes", {}, kPasses, run_passes},
        {"look", {}, kLook, run_look},
    };
    return table;
}

const CommandSpec *find_command(const std::string &name) {
    for (const auto &c : command_table())
        if (name == c.name) return &c;
    return nullptr;
}

std::size_t min_args(const CommandSpec &command) { return command.args.size(); }

std::size_t max_args(const CommandSpec &command) {
    constexpr std::size_t kMany = 1000;
    if (!command.args.empty() && takes_rest(command.args.back())) return kMany;
    return command.args.size();
}

std::vector<std::string> usage_words(const CommandSpec &command) {
    std::string head = command.name;
    for (const auto &a : command.args) head += std::string(" ") + a.name;
    std::vector<std::string> words{head};
    for (const OptionSpec &o : option_table())
        if (o.commands && o.built() && takes(command, o))
            words.push_back("[" + spelled(o) + "]" + (o.repeatable ? "..." : ""));
    return words;
}

std::string usage(const CommandSpec &command) {
    std::string u;
    for (const std::string &w : usage_words(command)) u += (u.empty() ? "" : " ") + w;
    return u;
}

int run_invocation(const Invocation &inv, Rotorlink &link) {
    const Reporter report(inv);
    const Context x{inv, link, report};
    const CommandSpec &command = *inv.command;
    // The bridge keeps its own link, and its one line on stdout is not its result.
    if (command.has(kBridge)) return command.run(x);
    if (!command.has(kNeedsLink)) return report.output_failure(command.run(x));
    const std::int32_t rc = link.open(inv.link);
    if (rc != AZEL_OK) {
        link.close();
        return report.failed(inv.link.kind == LinkSpec::Tcp ? "opening the TCP link"
                                                            : "opening the serial port",
                             rc, rc == AZEL_HOST_UNREACHABLE ? unresolved_name(inv.link) : "");
    }
    const int status = command.run(x);
    link.close();
    return report.output_failure(status);
}

int rotorctl_main(int argc, char **argv, Rotorlink &link) {
    try {
#ifdef _WIN32
        // Its words after the station's name are serve's, read by serve's parse.
        if (argc > 1 && std::string(argv[1]) == "service") return service_main({argv + 2, argv + argc}, link);
#endif
        const ParseResult parsed = parse_command_line({argv + 1, argv + argc});
        if (parsed.exit_status != 0) {
            std::fprintf(stderr, "rotorctl: %s\n", parsed.error.c_str());
            return parsed.exit_status;
        }
        return run_invocation(parsed.inv, link);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "rotorctl: unexpected failure: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "rotorctl: unexpected failure\n");
    }
    return kExitInternal;
}

}  // namespace rotorctl
