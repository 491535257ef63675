#include "orbit_commands.h"

#include "json.h"
#include "element_files.h"
#include "numbers.h"

#include "orbit/passes.h"
#include "orbit/sun_moon.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace rotorctl {

namespace {

// The statuses these commands give (their own, as the satellite commands
// are documented): bad input, and element files that cannot be used.
constexpr int kOrbitOk = 0;
constexpr int kOrbitBadInput = 2;
constexpr int kOrbitBadElements = 3;

struct Failure {
    int status;
    std::string message;
};

struct OrbitOptions {
    std::string command;
    std::vector<std::string> files;
    std::optional<orbit::Station> qth;
    std::optional<orbit::Instant> from, at;
    double hours = 24, min_el = 0, step = 0;
    long count = 1;
    bool step_given = false, count_given = false, json = false;
    std::vector<std::string> sats;
};

orbit::Instant now() {
    using namespace std::chrono;
    return orbit::from_unix(duration<double>(system_clock::now().time_since_epoch()).count());
}

std::vector<std::string> split(const std::string &text, char sep) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string part; std::getline(s, part, sep);) out.push_back(part);
    if (!text.empty() && text.back() == sep) out.emplace_back();
    return out;
}

bool number(const std::string &text, double &out) { return parse_number(text, out, false); }

// LAT,LON[,HEIGHT_M]: degrees north and east, metres above the ellipsoid.
std::optional<Failure> read_qth(const std::string &v, OrbitOptions &o) {
    const std::vector<std::string> parts = split(v, ',');
    orbit::Station s;
    if ((parts.size() != 2 && parts.size() != 3) || !number(parts[0], s.lat) || !number(parts[1], s.lon) ||
        (parts.size() == 3 && !number(parts[2], s.height)))
        return Failure{kOrbitBadInput, "--qth: not LAT,LON[,HEIGHT_M]: \"" + v + "\""};
    if (s.lat < -90 || s.lat > 90) return Failure{kOrbitBadInput, "--qth: latitude beyond -90..90: \"" + v + "\""};
    if (s.lon < -180 || s.lon > 180)
        return Failure{kOrbitBadInput, "--qth: longitude beyond -180..180: \"" + v + "\""};
    if (s.height < -500 || s.height > 10000)
        return Failure{kOrbitBadInput, "--qth: height beyond -500..10000 m: \"" + v + "\""};
    o.qth = s;
    return std::nullopt;
}

std::optional<Failure> read_time(const std::string &name, const std::string &v, std::optional<orbit::Instant> &out) {
    out = orbit::parse_iso8601(v);
    if (!out) return Failure{kOrbitBadInput, name + ": not an ISO 8601 time such as 2027-01-04T12:00:00Z: \"" + v + "\""};
    return std::nullopt;
}

std::optional<Failure> read_range(const std::string &name, const std::string &v, double low, double high,
                                  bool open_low, double &out) {
    if (!number(v, out) || out < low || out > high || (open_low && out == low)) {
        char range[64];
        std::snprintf(range, sizeof range, "%s%g..%g", open_low ? "over " : "", low, high);
        return Failure{kOrbitBadInput, name + ": not a number " + range + ": \"" + v + "\""};
    }
    return std::nullopt;
}

// The option names each command takes, the value they need.
struct OptionRow {
    const char *name;
    const char *value;  // nullptr: a flag
    bool passes, look;
};
constexpr OptionRow kOptions[] = {
    {"--elements", "FILE[,FILE...]", true, true}, {"--qth", "LAT,LON[,HEIGHT_M]", true, true},
    {"--from", "ISO8601", true, false},           {"--hours", "H", true, false},
    {"--min-el", "DEG", true, false},             {"--sat", "ID", true, true},
    {"--at", "ISO8601", false, true},             {"--step", "SECONDS", false, true},
    {"--count", "N", false, true},                {"--json", nullptr, true, true},
};

std::optional<Failure> read_option(const OptionRow &row, const std::string &v, OrbitOptions &o) {
    const std::string name = row.name;
    double d = 0;
    if (name == "--elements") {
        for (const std::string &f : split(v, ','))
            if (f.empty()) return Failure{kOrbitBadInput, "--elements: an empty file name in \"" + v + "\""};
        for (const std::string &f : split(v, ',')) o.files.push_back(f);
    } else if (name == "--qth") {
        return read_qth(v, o);
    } else if (name == "--from") {
        return read_time(name, v, o.from);
    } else if (name == "--at") {
        return read_time(name, v, o.at);
    } else if (name == "--hours") {
        return read_range(name, v, 0, 24 * 31, true, o.hours);
    } else if (name == "--min-el") {
        return read_range(name, v, -90, 90, false, o.min_el);
    } else if (name == "--step") {
        o.step_given = true;
        return read_range(name, v, 0, 86400, true, o.step);
    } else if (name == "--count") {
        o.count_given = true;
        if (auto f = read_range(name, v, 1, 100000, false, d)) return f;
        if (d != static_cast<double>(static_cast<long>(d))) return Failure{kOrbitBadInput, "--count: not a whole number: \"" + v + "\""};
        o.count = static_cast<long>(d);
    } else if (name == "--sat") {
        if (v.empty()) return Failure{kOrbitBadInput, "--sat: empty"};
        o.sats.push_back(v);
    }
    return std::nullopt;
}

std::optional<Failure> parse(const std::vector<std::string> &args, OrbitOptions &o) {
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &word = args[i];
        if (word.rfind("--", 0) != 0) {
            positional.push_back(word);
            continue;
        }
        const auto eq = word.find('=');
        const std::string name = word.substr(0, eq);
        const OptionRow *row = nullptr;
        for (const OptionRow &r : kOptions)
            if (name == r.name) row = &r;
        if (!row) return Failure{kOrbitBadInput, "unknown option \"" + word + "\" (see --help)"};
        if (!row->value) {
            if (eq != std::string::npos) return Failure{kOrbitBadInput, name + " takes no value"};
            o.json = true;
            continue;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = word.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return Failure{kOrbitBadInput, name + " needs " + row->value};
        }
        if (auto f = read_option(*row, value, o)) return f;
    }
    o.command = positional.empty() ? "" : positional[0];
    const bool passes = o.command == "passes";
    if (positional.size() > 1) return Failure{kOrbitBadInput, o.command + " takes no argument: \"" + positional[1] + "\""};
    for (const std::string &word : args)
        for (const OptionRow &r : kOptions)
            if (word.rfind(r.name, 0) == 0 && (word.size() == std::string(r.name).size() || word[std::string(r.name).size()] == '=') &&
                !(passes ? r.passes : r.look))
                return Failure{kOrbitBadInput, std::string(r.name) + " belongs to " + (passes ? "look" : "passes")};
    if (!o.qth) return Failure{kOrbitBadInput, o.command + " needs --qth LAT,LON[,HEIGHT_M]"};
    if (passes && o.files.empty()) return Failure{kOrbitBadInput, "passes needs --elements FILE[,FILE...]"};
    if (!passes) {
        if (o.sats.size() != 1) return Failure{kOrbitBadInput, "look needs one --sat ID|sun|moon"};
        if (o.step_given != o.count_given) return Failure{kOrbitBadInput, "give --step and --count together"};
        const std::string &body = o.sats[0];
        if (body != "sun" && body != "moon" && o.files.empty())
            return Failure{kOrbitBadInput, "look needs --elements FILE for a satellite"};
    }
    return std::nullopt;
}

using track::ElementFiles;
using track::label;
using track::Satellite;

void to_stderr(const std::string &line) { std::fprintf(stderr, "rotorctl: %s\n", line.c_str()); }

std::string deg(double v) { return format_fixed(v, 2); }

int passes(const OrbitOptions &o, const ElementFiles &files) {
    std::vector<const Satellite *> chosen;
    if (o.sats.empty())
        for (const auto &[id, s] : files.all()) chosen.push_back(&s);
    for (const std::string &wanted : o.sats) {
        const Satellite *s = files.find(wanted);
        if (!s) {
            std::fprintf(stderr, "rotorctl: --sat: %s is not in the element files\n", wanted.c_str());
            return kOrbitBadInput;
        }
        chosen.push_back(s);
    }
    const orbit::Instant from = o.from.value_or(now());
    const orbit::Instant to = from + o.hours * 3600;
    struct Found {
        const Satellite *sat;
        orbit::Pass pass;
    };
    std::vector<Found> found;
    for (const Satellite *s : chosen) {
        ElementFiles::warn_if_stale(*s, from, to_stderr);
        for (const orbit::Pass &p : orbit::find_passes(orbit::Sgp4(s->elements), *o.qth, from, to, o.min_el))
            found.push_back({s, p});
    }
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.pass.aos < b.pass.aos; });

    std::string out;
    if (o.json) {
        out = "[";
        for (const Found &f : found) {
            const orbit::Pass &p = f.pass;
            if (out.size() > 1) out += ",";
            out += "{\"id\":" + json_string(f.sat->elements.id) + ",\"name\":" + json_string(f.sat->elements.name) +
                   ",\"aos\":" + json_string(orbit::format_iso8601(p.aos, 1)) + ",\"aos_az\":" + deg(p.aos_look.az) +
                   ",\"tca\":" + json_string(orbit::format_iso8601(p.tca, 1)) + ",\"tca_az\":" + deg(p.tca_look.az) +
                   ",\"max_el\":" + deg(p.tca_look.el) + ",\"los\":" + json_string(orbit::format_iso8601(p.los, 1)) +
                   ",\"los_az\":" + deg(p.los_look.az) + "}";
        }
        out += "]\n";
    } else {
        std::size_t width = 4;
        for (const Found &f : found) width = std::max(width, label(f.sat->elements).size());
        char line[512];
        std::snprintf(line, sizeof line, "%-*s  %-20s  %6s  %-20s  %6s  %6s  %-20s  %6s\n", static_cast<int>(width),
                      "SATELLITE", "AOS", "AZ", "TCA", "AZ", "MAX EL", "LOS", "AZ");
        out = line;
        for (const Found &f : found) {
            const orbit::Pass &p = f.pass;
            std::snprintf(line, sizeof line, "%-*s  %-20s  %6.1f  %-20s  %6.1f  %6.1f  %-20s  %6.1f\n",
                          static_cast<int>(width), label(f.sat->elements).c_str(), orbit::format_iso8601(p.aos).c_str(),
                          p.aos_look.az, orbit::format_iso8601(p.tca).c_str(), p.tca_look.az, p.tca_look.el,
                          orbit::format_iso8601(p.los).c_str(), p.los_look.az);
            out += line;
        }
    }
    std::fputs(out.c_str(), stdout);
    return kOrbitOk;
}

int look(const OrbitOptions &o, const ElementFiles &files) {
    const std::string &body = o.sats[0];
    const Satellite *sat = nullptr;
    if (body != "sun" && body != "moon") {
        sat = files.find(body);
        if (!sat) {
            std::fprintf(stderr, "rotorctl: --sat: %s is not in the element files (nor sun or moon)\n", body.c_str());
            return kOrbitBadInput;
        }
    }
    const orbit::Instant at = o.at.value_or(now());
    std::optional<orbit::Sgp4> propagator;
    if (sat) {
        ElementFiles::warn_if_stale(*sat, at, to_stderr);
        propagator.emplace(sat->elements);
    }
    std::string out = o.json ? "[" : (sat ? "TIME                       AZ      EL    RANGE_KM\n" : "TIME                       AZ      EL\n");
    for (long k = 0; k < o.count; ++k) {
        const orbit::Instant t = at + static_cast<double>(k) * o.step;
        orbit::Look l;
        if (sat) {
            orbit::Sgp4Error why = orbit::Sgp4Error::None;
            if (!orbit::look_at(*propagator, *o.qth, t, l, &why)) {
                std::fprintf(stderr, "rotorctl: %s: %s at %s\n", label(sat->elements).c_str(), orbit::sgp4_error_text(why),
                             orbit::format_iso8601(t).c_str());
                return kOrbitBadElements;
            }
        } else {
            l = body == "sun" ? orbit::sun_look(*o.qth, t) : orbit::moon_look(*o.qth, t);
        }
        const std::string time = orbit::format_iso8601(t, 1);
        if (o.json) {
            if (k) out += ",";
            out += "{\"time\":" + json_string(time) + ",\"az\":" + deg(l.az) + ",\"el\":" + deg(l.el);
            if (sat) out += ",\"range_km\":" + format_fixed(l.range_km, 1);
            out += "}";
        } else {
            char line[128];
            if (sat)
                std::snprintf(line, sizeof line, "%-22s  %6.2f  %6.2f  %10.1f\n", time.c_str(), l.az, l.el, l.range_km);
            else
                std::snprintf(line, sizeof line, "%-22s  %6.2f  %6.2f\n", time.c_str(), l.az, l.el);
            out += line;
        }
    }
    if (o.json) out += "]\n";
    std::fputs(out.c_str(), stdout);
    return kOrbitOk;
}

// The command word: the first word that is neither an option nor the
// value of one of these commands' options.
std::string command_word(const std::vector<std::string> &args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &w = args[i];
        if (w.rfind("-", 0) != 0) return w;
        for (const OptionRow &r : kOptions)
            if (w == r.name && r.value) ++i;
    }
    return "";
}

}  // namespace

std::optional<int> run_orbit_command(const std::vector<std::string> &args) {
    const std::string command = command_word(args);
    if (command != "passes" && command != "look") return std::nullopt;
    for (const std::string &w : args)
        if (w == "--help" || w == "-h") {
            std::fputs(orbit_help_text().c_str(), stdout);
            return kOrbitOk;
        }
    OrbitOptions o;
    if (const std::optional<Failure> f = parse(args, o)) {
        std::fprintf(stderr, "rotorctl: %s\n", f->message.c_str());
        return f->status;
    }
    ElementFiles files(o.files);
    if (std::string why; !files.load(to_stderr, why)) {
        to_stderr(why);
        return kOrbitBadElements;
    }
    const int status = command == "passes" ? passes(o, files) : look(o, files);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? status : 1;
}

std::string orbit_help_text() {
    return "Satellites, the Sun and the Moon (no link; element files of two- or three-line\n"
           "sets, or OMM as JSON or XML):\n"
           "  passes --elements FILE[,FILE...] --qth LAT,LON[,HEIGHT_M] [--from ISO8601]\n"
           "         [--hours H] [--min-el DEG] [--sat ID]... [--json]\n"
           "    the passes from --from (now) for --hours (24) above --min-el (0): AOS and\n"
           "    LOS where the elevation crosses it, TCA at the highest point; all the\n"
           "    satellites of the files unless --sat names some\n"
           "  look [--elements FILE] --qth LAT,LON[,HEIGHT_M] --sat ID|sun|moon\n"
           "       [--at ISO8601] [--step SECONDS --count N] [--json]\n"
           "    azimuth, elevation (geometric) and a satellite's range at --at (now), or\n"
           "    at N times SECONDS apart\n"
           "  LAT and LON in degrees (north and east positive), HEIGHT_M above the WGS-84\n"
           "  ellipsoid (0 by default); times in UTC. A malformed set is one line on\n"
           "  stderr and the others are used; elements over 14 days old get a warning.\n"
           "  Exit status 2: a bad option or value, a --sat not in the files; 3: an\n"
           "  element file that cannot be read or holds no set, or a satellite that has\n"
           "  decayed at the time asked.\n";
}

}  // namespace rotorctl
