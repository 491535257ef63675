#include "cli.h"

#include "commands.h"
#include "fields.h"
#include "numbers.h"
#include "options.h"
#include "results.h"

#include <algorithm>
#include <utility>

namespace rotorctl {

namespace {

// The command line as it is read: the words not yet read, what they said.
struct Words {
    explicit Words(const std::vector<std::string> &words) : args(words) {}
    const std::vector<std::string> &args;
    std::size_t next = 0;
    std::vector<std::string> positional;  // the command name first
    const CommandSpec *command = nullptr;
    std::vector<const OptionSpec *> given;

    bool has(const OptionSpec *o) const { return std::find(given.begin(), given.end(), o) != given.end(); }
};

bool looks_numeric(const std::string &t) {
    double d;
    return parse_number(t, d, false);
}

// An optional value is a number that follows once the command has all its
// arguments, so that "set-angle 1 --wait 20" keeps 20 as the angle.
bool optional_value_follows(const Words &w) {
    return w.next < w.args.size() && w.command && looks_numeric(w.args[w.next]) &&
           w.positional.size() > min_args(*w.command);
}

// The option's value: after "=" or the next word. Each option is given
// once but the repeatable ones: a second one is more likely a mistake than
// a correction.
Problem read_option(Words &w, const std::string &word, Invocation &inv) {
    const auto eq = word.find('=');
    const bool inline_value = word.compare(0, 2, "--") == 0 && eq != std::string::npos;
    const std::string name = inline_value ? word.substr(0, eq) : word;
    const OptionSpec *o = find_option(name);
    if (!o) return problem(kExitUsage, "unknown option \"" + word + "\" (see --help)");
    if (!o->built())
        return problem(kExitUsage, name + ": not part of the " + kThisPlatformName + " build of rotorctl");
    if (!o->repeatable && w.has(o)) return problem(kExitUsage, name + " given twice");
    GivenOption g{*o, {}, inline_value};
    if (inline_value && !o->value) return problem(kExitUsage, name + " takes no value");
    if (inline_value) {
        g.value = word.substr(eq + 1);
    } else if (o->value && (!o->value_optional || optional_value_follows(w))) {
        if (w.next >= w.args.size()) return problem(kExitUsage, name + " needs " + o->value);
        g.value = w.args[w.next++];
        g.has_value = true;
    }
    w.given.push_back(o);
    return o->read(g, inv);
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

// Which commands take each option given, and which options it needs beside
// it: a pair that needs each other is given together.
Problem check_options(const Words &w) {
    for (const OptionSpec *o : w.given) {
        if (o->excludes && w.has(find_option(o->excludes)))
            return problem(kExitUsage, std::string("give either ") + o->name + " or " + o->excludes + ", not both");
        if (!takes(*w.command, *o))
            return problem(kExitUsage, std::string(o->name) + " belongs to " + commands_taking(o->commands));
    }
    for (const OptionSpec *o : w.given)
        for (const char *needed : o->needs) {
            if (o->needs_for && !(w.command->flags & o->needs_for)) continue;
            const OptionSpec *other = find_option(needed);
            if (w.has(other)) continue;
            const bool mutual = std::find(other->needs.begin(), other->needs.end(), std::string(o->name)) != other->needs.end();
            return problem(kExitUsage, mutual ? std::string("give ") + o->name + " and " + needed + " together"
                                              : std::string(o->name) + " belongs to " + needed);
        }
    return {};
}

// What the command needs and which options belong to it.
Problem check_command(const Words &w, const Invocation &inv) {
    const CommandSpec &c = *w.command;
    const std::string name = c.name;
    const std::size_t given = w.positional.size() - 1;
    if (given < min_args(c) || given > max_args(c))
        return problem(kExitUsage, "usage: rotorctl " + usage(c));
    if (Problem p = check_options(w)) return p;
    if (c.has(kNeedsLink) && inv.link.kind == LinkSpec::None)
        return problem(kExitUsage, name + " needs a link: " + spelled(*find_option("--tcp")) + " or " +
                                       spelled(*find_option("--serial")));
    if (c.has(kNeedsAppId) && !inv.app_id)
        return problem(kExitUsage, name + " needs " + spelled(*find_option("--app-id")) + " (see new-app-id)");
    if (!inv.track.empty() && !inv.qth) return problem(kExitUsage, "--track needs --qth or --locator");
    for (const std::string &body : inv.track)
        if (inv.elements.empty() && body != "sun" && body != "moon")
            return problem(kExitUsage, "--track " + body + " needs --elements FILE[,FILE...]");
    return {};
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


// passes and look tell a bad value by 2 as any other bad command line;
// a value that failed may stand before the command's name.
bool every_failure_is_usage(const Words &w) {
    const CommandSpec *c = w.command;
    for (std::size_t i = w.next; !c && i < w.args.size(); ++i) c = find_command(w.args[i]);
    return c && (c->flags & (kPasses | kLook)) != 0;
}

}  // namespace

ParseResult parse_command_line(const std::vector<std::string> &args) {
    ParseResult r;
    Words w(args);
    Problem p = read_words(w, r.inv);
    if (!p && r.inv.command) return r;  // --help or --version
    if (!p && !w.command) p = problem(kExitUsage, "no command given (see --help)");
    if (!p) {
        r.inv.command = w.command;
        p = check_command(w, r.inv);
    }
    if (!p) p = read_arguments({w.positional.begin() + 1, w.positional.end()}, r.inv);
    if (p) {
        ParseResult failed;
        failed.exit_status = every_failure_is_usage(w) ? kExitUsage : p.status;
        failed.error = std::move(p.message);
        return failed;
    }
    return r;
}

}  // namespace rotorctl
