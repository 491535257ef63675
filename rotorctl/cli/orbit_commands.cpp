/*
 * Computes satellite passes over a station and the direction of a satellite, the Sun or the Moon,
 * and prints them as a table or a JSON array. Both handlers go through run_orbit(), which checks
 * the command line, loads the element files, builds the station and then calls passes() or look().
 * These gather the whole output in one string and write it last, so a failure part-way leaves
 * stdout empty. Warnings and errors go to stderr.
 */
#include "orbit_commands.h"

#include "commands.h"
#include "json.h"
#include "element_files.h"
#include "numbers.h"

#include "orbit/passes.h"
#include "orbit/sun_moon.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace rotorctl {

namespace {

// The statuses these commands give (their own, as the satellite commands
// are documented): bad input, and element files that cannot be used.
constexpr int kOrbitOk = 0;
// Also given for a --sat that the element files do not hold, though the files themselves were
// read.
constexpr int kOrbitBadInput = 2;
// Given when the files fail to load, and by look() when the propagator fails at one of the times
// asked.
constexpr int kOrbitBadElements = 3;

// What check() found lacking: run_orbit() prints the message and returns the status as the
// command's own.
struct Failure {
    int status;
    std::string message;
};

// Counts in double seconds, so the fraction of the current second is kept.
orbit::Instant now() {
    using namespace std::chrono;
    return orbit::from_unix(duration<double>(system_clock::now().time_since_epoch()).count());
}

// What each command needs beyond what the option table checks.
std::optional<Failure> check(const Invocation &inv, bool passes) {
    const std::string command = passes ? "passes" : "look";
    // Both commands dereference qth later without a test of their own; this is what makes that
    // valid.
    if (!inv.qth) return Failure{kOrbitBadInput, command + " needs --qth LAT,LON[,HEIGHT_M] or --locator LOCATOR"};
    if (passes && inv.elements.empty()) return Failure{kOrbitBadInput, "passes needs --elements FILE[,FILE...]"};
    if (!passes) {
        // Exactly one, because look() reads sats[0] and ignores the rest of the list.
        if (inv.sats.size() != 1) return Failure{kOrbitBadInput, "look needs one --sat ID|sun|moon"};
        const std::string &body = inv.sats[0];
        // The Sun and the Moon are computed without elements, so only a satellite needs files.
        if (body != "sun" && body != "moon" && inv.elements.empty())
            return Failure{kOrbitBadInput, "look needs --elements FILE for a satellite"};
    }
    return std::nullopt;
}

using track::ElementFiles;
using track::label;
using track::Satellite;

void to_stderr(const std::string &line) { std::fprintf(stderr, "rotorctl: %s\n", line.c_str()); }

std::string deg(double v) { return format_fixed(v, 2); }

// The chosen and found lists hold pointers into files, which run_orbit() keeps alive until this
// returns. A search that finds nothing is still a success: "[]" in JSON, the heading alone in the
// table.
int passes(const Invocation &o, const orbit::Station &qth, const ElementFiles &files) {
    std::vector<const Satellite *> chosen;
    if (o.sats.empty())
        for (const auto &[id, s] : files.all()) chosen.push_back(&s);
    // With names given, the satellites are taken in the order of the command line; one unknown
    // name ends the command before any pass is computed.
    for (const std::string &wanted : o.sats) {
        const Satellite *s = files.find(wanted);
        if (!s) {
            std::fprintf(stderr, "rotorctl: --sat: %s is not in the element files\n", wanted.c_str());
            return kOrbitBadInput;
        }
        chosen.push_back(s);
    }
    const orbit::Instant from = o.from.value_or(now());
    // Instants add in seconds: 24 hours put the end 86400 s after the start.
    const orbit::Instant to = from + o.hours * 3600;
    struct Found {
        const Satellite *sat;
        orbit::Pass pass;
    };
    std::vector<Found> found;
    for (const Satellite *s : chosen) {
        // The start of the search is passed, not the present time, so a --from in the past or
        // future is what the elements' age is held against.
        ElementFiles::warn_if_stale(*s, from, to_stderr);
        for (const orbit::Pass &p : orbit::find_passes(orbit::Sgp4(s->elements), qth, from, to, o.min_el))
            found.push_back({s, p});
    }
    // The passes were gathered satellite by satellite; this merges them into one list by time.
    // Being stable, it leaves passes with the same AOS in the order the satellites were chosen.
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.pass.aos < b.pass.aos; });

    std::string out;
    if (o.json) {
        out = "[";
        for (const Found &f : found) {
            const orbit::Pass &p = f.pass;
            // Only the opening bracket is there before the first object, so a size over 1 means
            // that a comma is due.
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

// One row for each time asked. The first time that cannot be computed ends the command, and the
// rows already made are dropped with it.
int look(const Invocation &o, const orbit::Station &qth, const ElementFiles &files) {
    const std::string &body = o.sats[0];
    // Stays null for the Sun and the Moon; the code below tests it to choose the computation and
    // to leave out the range.
    const Satellite *sat = nullptr;
    if (body != "sun" && body != "moon") {
        sat = files.find(body);
        if (!sat) {
            std::fprintf(stderr, "rotorctl: --sat: %s is not in the element files (nor sun or moon)\n", body.c_str());
            return kOrbitBadInput;
        }
    }
    const orbit::Instant at = o.at.value_or(now());
    // Made once and used for every time in the loop; it stays empty for the Sun and the Moon,
    // which have no elements to build it from.
    std::optional<orbit::Sgp4> propagator;
    if (sat) {
        ElementFiles::warn_if_stale(*sat, at, to_stderr);
        propagator.emplace(sat->elements);
    }
    std::string out = o.json ? "[" : (sat ? "TIME                       AZ      EL    RANGE_KM\n" : "TIME                       AZ      EL\n");
    for (long k = 0; k < o.count.value_or(1); ++k) {
        // Each time is reckoned from the start, not from the row before, so rounding does not add
        // up. A count of 3 with a step of 60 gives the start, 60 s and 120 s after it; without
        // either option there is one row, at the start itself.
        const orbit::Instant t = at + static_cast<double>(k) * o.step.value_or(0);
        orbit::Look l;
        if (sat) {
            orbit::Sgp4Error why = orbit::Sgp4Error::None;
            if (!orbit::look_at(*propagator, qth, t, l, &why)) {
                std::fprintf(stderr, "rotorctl: %s: %s at %s\n", label(sat->elements).c_str(), orbit::sgp4_error_text(why),
                             orbit::format_iso8601(t).c_str());
                return kOrbitBadElements;
            }
        } else {
            l = body == "sun" ? orbit::sun_look(qth, t) : orbit::moon_look(qth, t);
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

// Reads the element files and runs the command; its output is flushed by
// the caller.
int run_orbit(const Context &x, bool passes_) {
    const Invocation &inv = x.inv;
    if (const std::optional<Failure> f = check(inv, passes_)) {
        to_stderr(f->message);
        return f->status;
    }
    ElementFiles files(inv.elements);
    // Loading gets two ways to speak: to_stderr for lines along the way, and why for the reason
    // that ends the command.
    if (std::string why; !files.load(to_stderr, why)) {
        to_stderr(why);
        return kOrbitBadElements;
    }
    // Safe to dereference only after check(), so this must stay below it.
    const orbit::Station qth{inv.qth->lat, inv.qth->lon, inv.qth->height_m};
    return passes_ ? passes(inv, qth, files) : look(inv, qth, files);
}

}  // namespace

int run_passes(const Context &x) { return run_orbit(x, true); }
int run_look(const Context &x) { return run_orbit(x, false); }

// The defaults and limits named here are plain text, not taken from the code: a change to the
// default hours, the lowest elevation or the exit statuses has to be made here by hand as well.
std::string orbit_help_text() {
    return "Satellites, the Sun and the Moon (no link; element files of two- or three-line\n"
           "sets, or OMM as JSON or XML):\n"
           "  passes needs --elements and --qth or --locator:\n"
           "    the passes from --from (now) for --hours (24) above --min-el (0): AOS and\n"
           "    LOS where the elevation crosses it, TCA at the highest point; all the\n"
           "    satellites of the files unless --sat names some\n"
           "  look needs --qth or --locator, one --sat and --elements for a satellite:\n"
           "    azimuth, elevation (geometric) and a satellite's range at --at (now), or\n"
           "    at --count times --step apart\n"
           "  LAT and LON in degrees (north and east positive), HEIGHT_M above the WGS-84\n"
           "  ellipsoid (0 by default); times in UTC. A malformed set is one line on\n"
           "  stderr and the others are used; elements over 14 days old get a warning.\n"
           "  Exit status 2: a bad option or value, a --sat not in the files; 3: an\n"
           "  element file that cannot be read or holds no set, or a satellite that has\n"
           "  decayed at the time asked.\n";
}

}  // namespace rotorctl
