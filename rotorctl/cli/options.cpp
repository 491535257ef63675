/*
 * Turns the values given with options into fields of the Invocation, and holds the table of
 * options that --help is laid out from and that lookups by name go through. A row tells how an
 * option is written, which commands take it, what it needs or excludes, and which reader handles
 * its value. A reader gets the option as given, checks the value, stores it and returns an empty
 * Problem, or else an exit status with a message that starts with the option's name. Some readers
 * store before they have finished checking, so the Invocation is to be used only when no Problem
 * came back.
 */
#include "options.h"

#include "app_id.h"
#include "commands.h"
#include "console.h"
#include "numbers.h"
#include "results.h"
#include "serial_port.h"
#include "serve_parts.h"
#include "station.h"
#include "station_clock.h"

#include "orbit/instant.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace rotorctl {

// A Problem tests true when it holds an error, which is what lets a reader pass on another's with
// "if (Problem p = ...) return p"; an empty one, from "return {}", means the value was taken.
Problem problem(int status, std::string message) { return {status, std::move(message)}; }

namespace {

// "--tcp: " before what is wrong with its value.
std::string bad(const GivenOption &g, const std::string &what) {
    return std::string(g.option.name) + ": " + what;
}

// Nothing inside is escaped: the message shows the value as it was given.
std::string quoted(const std::string &v) { return "\"" + v + "\""; }

Problem read_tcp(const GivenOption &g, Invocation &inv) {
    inv.link.kind = LinkSpec::Tcp;
    std::string why;
    // The default host is empty, since there is no controller to fall back on; the port may be
    // left out and is then kDefaultTcpPort.
    const auto at = sysio::parse_endpoint(g.value, {"", kDefaultTcpPort}, why);
    // An empty host and port 0 are tested here on top of the parse, because an address to connect
    // to needs both; port 0 means "pick one" only for listening. In these cases why may be empty,
    // and the message then leaves out the parentheses.
    if (!at || at->host.empty() || at->port == 0)
        return problem(kExitBadValue, bad(g, "not HOST[:PORT] or [V6ADDR][:PORT] with a port 1..65535: " +
                                                 quoted(g.value) + (why.empty() ? "" : " (" + why + ")")));
    inv.link.target = at->host;
    inv.link.number = at->port;
    return {};
}

Problem read_serial(const GivenOption &g, Invocation &inv) {
    const std::string &v = g.value;
    inv.link.kind = LinkSpec::Serial;
    inv.link.number = kDefaultBaud;
    // The last @ splits the value, so a port name may hold one itself if a baud rate follows:
    // "/dev/a@b@9600" is port /dev/a@b at 9600. Without an @, at is npos, substr takes the whole
    // value and kDefaultBaud stands.
    const auto at = v.rfind('@');
    inv.link.target = v.substr(0, at);
    if (at != std::string::npos) {
        unsigned long baud;
        // The upper limit keeps the number well within int for the cast below. Zero is refused by
        // a test of its own, as is an @ with nothing usable after it.
        if (!parse_unsigned(v.substr(at + 1), 4000000, baud) || baud == 0)
            return problem(kExitBadValue, bad(g, "bad baud rate in " + quoted(v)));
        inv.link.number = static_cast<int>(baud);
    }
    if (inv.link.target.empty()) return problem(kExitBadValue, bad(g, "no port name in " + quoted(v)));
    return {};
}

Problem read_app_id(const GivenOption &g, Invocation &inv) {
    azel_app_id id{};
    if (!parse_app_id(g.value, id))
        return problem(kExitBadValue, bad(g, "not two hexadecimal words WORD1,WORD2: " + quoted(g.value)));
    if (id.word1 == 0 && id.word2 == 0)
        return problem(kExitBadValue, bad(g, "0,0 stands for no identifier (see new-app-id)"));
    // Stored after both tests, so a refused value leaves inv.app_id as it was.
    inv.app_id = id;
    return {};
}

// The field to set is a template argument, so read_flag<&Invocation::json> and its like are
// separate functions of the one signature a row's read takes. The readers below for paths,
// degrees, seconds, lists and times are made the same way.
template <bool Invocation::*flag>
Problem read_flag(const GivenOption &, Invocation &inv) {
    inv.*flag = true;
    return {};
}

// --help and --version stand for their command whatever else is given;
// --help wins when both are.
Problem read_help(const GivenOption &, Invocation &inv) {
    // Overwrites whatever command is there, a version set by read_version included.
    inv.command = find_command("help");
    return {};
}

Problem read_version(const GivenOption &, Invocation &inv) {
    // Sets the command only where none is set, so "--help --version" stays with help; in the order
    // "--version --help", read_help replaces version.
    if (!inv.command) inv.command = find_command("version");
    return {};
}

Problem read_wait(const GivenOption &g, Invocation &inv) {
    inv.wait = true;
    // The value is optional: a bare --wait leaves inv.tolerance at what it was before. A tolerance
    // of 0 is accepted, a negative one is not.
    if (g.has_value && (!parse_number(g.value, inv.tolerance) || inv.tolerance < 0))
        return problem(kExitBadValue, bad(g, "not a tolerance in degrees: " + quoted(g.value)));
    return {};
}

// PORT, HOST:PORT or [V6ADDR]:PORT, on 127.0.0.1 unless a host is given;
// `port`: the default, none: PORT must be given.
Problem read_endpoint(const GivenOption &g, std::optional<int> port, sysio::Endpoint &out) {
    std::string why;
    const auto at = sysio::parse_endpoint(g.value, {"127.0.0.1", port}, why);
    // The form in the message is the row's own value text, so --http reports "not [HOST:]PORT" and
    // --listen "not HOST:PORT" from the same line. out is written only after a good parse.
    if (!at)
        return problem(kExitBadValue, bad(g, std::string("not ") + g.option.value + " or [V6ADDR]:PORT: " +
                                                 quoted(g.value) + " (" + why + ")"));
    out = *at;
    return {};
}

// The port may be left out here, unlike in read_http and read_udp, which pass no default.
Problem read_listen(const GivenOption &g, Invocation &inv) {
    return read_endpoint(g, kDefaultListenPort, inv.listen);
}

Problem read_http(const GivenOption &g, Invocation &inv) {
    // Read into a local, so that inv.http is set by a good value only and a refused one does not
    // turn the console on.
    sysio::Endpoint at;
    if (Problem p = read_endpoint(g, std::nullopt, at)) return p;
    inv.http = at;
    return {};
}

// Whole bytes; 0 for a log never rotated.
Problem read_log_max_size(const GivenOption &g, Invocation &inv) {
    const std::string &v = g.value;
    // Stays null when strtoull is not called, which the test below takes as a bad value.
    char *end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // make a good number look too large.
    errno = 0;
    // The first character must be a digit because strtoull itself skips leading blanks and takes a
    // sign: "-1" would come back as a huge number instead of an error.
    const unsigned long long n = v.empty() || v[0] < '0' || v[0] > '9' ? 0 : std::strtoull(v.c_str(), &end, 10);
    // The number must reach the end of the text: for "100k", end is left at the k and the value is
    // refused.
    if (!end || *end != '\0' || errno == ERANGE)
        return problem(kExitBadValue, bad(g, "not a number of bytes: " + quoted(v)));
    inv.log_max_size = n;
    return {};
}

Problem read_park(const GivenOption &g, Invocation &inv) {
    const std::string &v = g.value;
    const auto comma = v.find(',');
    float sent;
    // Both angles go straight into inv.park and are tested there, as a pair against kAnyTarget.
    // The results of to_float are dropped: what counts is whether each angle can be converted.
    if (comma == std::string::npos || !parse_number(v.substr(0, comma), inv.park[0], false) ||
        !parse_number(v.substr(comma + 1), inv.park[1], false) ||
        !kAnyTarget.holds(inv.park[0], inv.park[1]) || !to_float(inv.park[0], sent) ||
        !to_float(inv.park[1], sent))
        return problem(kExitBadValue, bad(g, "not AZ,EL in degrees (-360..720, -90..180): " + quoted(v)));
    return {};
}

// A path, whatever it holds: the bridge reads or opens it when it starts.
template <std::string Invocation::*path>
Problem read_path(const GivenOption &g, Invocation &inv) {
    // Emptiness is the one thing tested, so a path that cannot be opened is not reported here.
    if (g.value.empty()) return problem(kExitBadValue, bad(g, "empty path"));
    inv.*path = g.value;
    return {};
}

// Degrees within low..high, plain decimals.
template <double Invocation::*degrees, int low, int high>
Problem read_degrees(const GivenOption &g, Invocation &inv) {
    // Both bounds belong to the range: --deadband, with 0 and 90, takes 90 and refuses 90.5. The
    // bounds are whole numbers, which lets the message print them without decimals.
    if (!parse_number(g.value, inv.*degrees, false) || inv.*degrees < low || inv.*degrees > high)
        return problem(kExitBadValue, bad(g, "not degrees in " + std::to_string(low) + ".." +
                                                 std::to_string(high) + ": " + quoted(g.value)));
    return {};
}

// Seconds, plain decimals: 0 (off) or from a tenth to a day.
template <double Invocation::*seconds>
Problem read_seconds(const GivenOption &g, Invocation &inv) {
    double v = 0;
    // Zero has to be let through by itself, since it lies below the 0.1 minimum: 0 and 0.1 pass,
    // 0.05 and -1 do not. v is copied to the field only after this.
    if (!parse_number(g.value, v, false) || (v != 0 && (v < 0.1 || v > 86400)))
        return problem(kExitBadValue, bad(g, "not seconds, 0 or 0.1..86400: " + quoted(g.value)));
    inv.*seconds = v;
    return {};
}

Problem read_limits(const GivenOption &g, Invocation &inv) {
    std::vector<double> v;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = g.value.find(',', from);
        double d = 0;
        // For the last piece comma is npos, so the count is far past the end and substr stops
        // where the text does.
        if (!parse_number(g.value.substr(from, comma - from), d, false)) break;
        v.push_back(d);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    // The order is AZMIN, AZMAX, ELMIN, ELMAX, but holds takes an azimuth and an elevation, hence
    // the pairs 0 with 2 and 1 with 3. For -10,370,0,90 these are the corners (-10, 0) and (370,
    // 90); with each minimum at most its maximum, both corners inside mean that everything between
    // them is too.
    if (v.size() != 4 || v[0] > v[1] || v[2] > v[3] || !kAnyTarget.holds(v[0], v[2]) ||
        !kAnyTarget.holds(v[1], v[3]))
        return problem(kExitBadValue, bad(g, "not AZMIN,AZMAX,ELMIN,ELMAX in degrees (-360..720, "
                                             "-90..180, each minimum at most its maximum): " +
                                             quoted(g.value)));
    inv.limits = v;
    return {};
}

// --qth and --locator: the station's place, either way.
template <bool (*parse)(const std::string &, Place &, std::string &)>
Problem read_place(const GivenOption &g, Invocation &inv) {
    std::string why;
    // Parsed into a local, so a refused value leaves inv.qth alone. --qth and --locator both end
    // in inv.qth, where the later would replace the earlier; their rows exclude each other.
    Place p;
    if (!parse(g.value, p, why)) return problem(kExitUsage, bad(g, why + ": " + quoted(g.value)));
    inv.qth = p;
    return {};
}

// NAME[,NAME...] into list, none of them empty.
template <std::vector<std::string> Invocation::*list>
Problem read_list(const GivenOption &g, Invocation &inv) {
    std::string rest = g.value;
    std::vector<std::string> names;
    // Takes the name before the first comma and erases it with its comma, until rest holds just
    // the last name, which is added after the loop. "a,b" gives a and b; "a," gives a and an empty
    // name, and an empty value gives one empty name.
    for (std::size_t comma; (comma = rest.find(',')) != std::string::npos; rest.erase(0, comma + 1))
        names.push_back(rest.substr(0, comma));
    names.push_back(rest);
    // All names are checked before the first is stored, so a list with an empty name adds nothing.
    // A good list goes behind the names already there, in the order given.
    for (const std::string &n : names)
        if (n.empty()) return problem(kExitUsage, bad(g, "an empty name in " + quoted(g.value)));
    (inv.*list).insert((inv.*list).end(), names.begin(), names.end());
    return {};
}

// passes' and look's times: ISO 8601, UTC.
template <std::optional<double> Invocation::*at>
Problem read_instant(const GivenOption &g, Invocation &inv) {
    // Assigned before the test: a time that cannot be parsed leaves the field empty, the same as
    // when the option was not given.
    inv.*at = orbit::parse_iso8601(g.value);
    if (!(inv.*at))
        return problem(kExitUsage, bad(g, "not an ISO 8601 time such as 2027-01-04T12:00:00Z: " + quoted(g.value)));
    return {};
}

// A number in low..high, over low when open_low.
Problem read_within(const GivenOption &g, double low, double high, bool open_low, double &out) {
    // With open_low the lower bound itself is refused: for --hours, 0 fails while 0.5 and 744
    // pass. The number is parsed straight into out, so callers that must not keep a refused value
    // pass a local.
    if (parse_number(g.value, out, false) && out >= low && out <= high && !(open_low && out == low)) return {};
    return problem(kExitUsage, bad(g, std::string("not a number ") + (open_low ? "over " : "") + format_fixed(low, 0) +
                                          ".." + format_fixed(high, 0) + ": " + quoted(g.value)));
}

// 24 * 31 is the 744 hours the help text gives as the most.
Problem read_hours(const GivenOption &g, Invocation &inv) { return read_within(g, 0, 24 * 31, true, inv.hours); }

Problem read_step(const GivenOption &g, Invocation &inv) {
    // A local, so that inv.step is set by a good value only; read_count does the same.
    double d = 0;
    if (Problem p = read_within(g, 0, 86400, true, d)) return p;
    inv.step = d;
    return {};
}

Problem read_count(const GivenOption &g, Invocation &inv) {
    double d = 0;
    if (Problem p = read_within(g, 1, 100000, false, d)) return p;
    // The range was tested first, so d is within 1..100000 and the cast to long cannot overflow.
    // The cast drops the fraction: 2.5 becomes 2 and is refused, 3.0 stays 3 and passes.
    if (d != static_cast<double>(static_cast<long>(d))) return problem(kExitUsage, bad(g, "not a whole number: " + quoted(g.value)));
    inv.count = static_cast<long>(d);
    return {};
}

Problem read_sat(const GivenOption &g, Invocation &inv) {
    if (g.value.empty()) return problem(kExitUsage, bad(g, "empty"));
    // Each --sat adds one entry. Unlike read_list this does not split at commas, so a name holding
    // one is kept whole.
    inv.sats.push_back(g.value);
    return {};
}

Problem read_lead(const GivenOption &g, Invocation &inv) {
    // Both ends are allowed: 0 adds no time beyond what the rotors need to get there, 3600 adds an
    // hour.
    if (!parse_number(g.value, inv.lead, false) || inv.lead < 0 || inv.lead > 3600)
        return problem(kExitUsage, bad(g, "not seconds in 0..3600: " + quoted(g.value)));
    return {};
}

Problem read_clock(const GivenOption &g, Invocation &inv) {
    std::string why;
    // The parsed clock is dropped and the text kept, so this serves to report a bad value now, and
    // the clock has to be parsed from inv.clock again where it is started.
    if (!track::parse_clock(g.value, why)) return problem(kExitUsage, bad(g, why + ": " + quoted(g.value)));
    inv.clock = g.value;
    return {};
}

Problem read_beamwidth(const GivenOption &g, Invocation &inv) {
    // Zero is refused here, which is why this does not use read_degrees, whose lower bound belongs
    // to the range.
    if (!parse_number(g.value, inv.beamwidth, false) || inv.beamwidth <= 0 || inv.beamwidth > 360)
        return problem(kExitBadValue, bad(g, "not degrees above 0, up to 360: " + quoted(g.value)));
    return {};
}

// Each name once.
Problem read_preset(const GivenOption &g, Invocation &inv) {
    std::string why;
    // Comes before the name is cut out, so the text before the first = is that of a value
    // check_preset has accepted.
    if (!check_preset(g.value, why)) return problem(kExitBadValue, bad(g, why + ": " + quoted(g.value)));
    const std::string name = g.value.substr(0, g.value.find('='));
    // The presets are kept as whole NAME=AZ,EL texts, so the name is cut out of each to compare.
    // After "home=0,0", "home=90,10" is refused though its angles differ. Names are compared
    // exactly: Home and home are two.
    for (const std::string &p : inv.presets)
        if (p.substr(0, p.find('=')) == name) return problem(kExitBadValue, bad(g, name + " given twice"));
    inv.presets.push_back(g.value);
    return {};
}

Problem read_udp(FrontEndOption::Kind kind, const GivenOption &g, Invocation &inv) {
    FrontEndOption f;
    f.kind = kind;
    // No default port is passed, so one must be given; without a host the endpoint is on
    // 127.0.0.1. The front end joins the list only after a good parse.
    if (Problem p = read_endpoint(g, std::nullopt, f.at)) return p;
    inv.front_ends.push_back(f);
    return {};
}

// LINK[@BAUD]; no two front ends on the same port.
Problem read_port(FrontEndOption::Kind kind, const GivenOption &g, Invocation &inv) {
    const std::string &v = g.value;
    FrontEndOption f;
    f.kind = kind;
    // Splits at the last @, as read_serial does. Without one the whole value is the port and
    // f.baud keeps its default.
    const auto at = v.rfind('@');
    f.port = v.substr(0, at);
    if (at != std::string::npos) {
        unsigned long baud = 0;
        // Stays false both when the text after the @ is no number and when the number is not in
        // kPortBauds, so the two cases share one message. --serial, by contrast, takes any rate up
        // to its limit.
        bool known = false;
        if (parse_unsigned(v.substr(at + 1), 4000000, baud))
            for (unsigned b : kPortBauds) known = known || b == baud;
        if (!known) return problem(kExitBadValue, bad(g, "not a line speed of 300 to 115200 baud in " + quoted(v)));
        f.baud = static_cast<unsigned>(baud);
    }
    if (f.port.empty()) return problem(kExitBadValue, bad(g, "no port in " + quoted(v)));
    // UDP front ends are passed over, since read_udp fills in an address and no port name. The
    // rest are compared by port whatever their kind, because two front ends cannot share one line;
    // the message names the option that took it first.
    for (const FrontEndOption &other : inv.front_ends)
        if (other.kind != FrontEndOption::Udp && other.port == f.port)
            return problem(kExitUsage, bad(g, f.port + " is the port of " + front_end_flag(other.kind).option + " already"));
    inv.front_ends.push_back(f);
    return {};
}

// The front ends in the order given: the row's name tells the kind.
Problem read_front_end(const GivenOption &g, Invocation &inv) {
    // One reader serves all the front ends' rows, so the kind has to be found again from the
    // option's name, which front_end_row took from this same table.
    for (const FrontEndFlag &f : kFrontEndFlags)
        if (std::string(f.option) == g.option.name)
            return f.kind == FrontEndOption::Udp ? read_udp(f.kind, g, inv) : read_port(f.kind, g, inv);
    // Reached only if a row uses this reader without an entry in kFrontEndFlags. That is a mistake
    // in the tables, not in what the user typed, hence the internal status.
    return problem(kExitInternal, bad(g, "no such front end"));
}

// Makes the option row of one front end, so an entry added to kFrontEndFlags becomes an option
// without a row written here. The value text is also what read_endpoint quotes in its error for a
// UDP front end. A serial one completes file names, as its LINK may be a path.
OptionSpec front_end_row(const FrontEndFlag &f) {
    const bool udp = f.kind == FrontEndOption::Udp;
    return {.name = f.option, .value = udp ? "[HOST:]PORT" : "LINK[@BAUD]", .commands = kBridge,
            .completes = udp ? Completion::Nothing : Completion::Files, .group = HelpGroup::FrontEnds,
            .help = f.help, .read = read_front_end};
}

using G = HelpGroup;
using C = Completion;

// The rows written here; the front ends' follow from their own table.
const OptionSpec kRows[] = {
    {.name = "--tcp", .value = "HOST[:PORT]", .excludes = "--serial", .completes = C::Hosts,
     .help = "controller over TCP (port 23 by default; [V6ADDR]:PORT)", .read = read_tcp},
    {.name = "--serial", .value = "PORT[@BAUD]", .excludes = "--tcp", .completes = C::Devices,
     .help = std::string("controller on a serial port (115200 baud by default);\n") + kSerialNames,
     .read = read_serial},
    {.name = "--app-id", .value = "WORD1,WORD2",
     .help = "identifier for the commands that send one (logon, logout, stop, stop-all and the "
             "set commands), as new-app-id prints",
     .read = read_app_id},
    {.name = "--json", .help = "machine-readable output: one JSON object on stdout",
     .read = read_flag<&Invocation::json>},
    {.name = "--version", .group = G::Program, .help = "print the version of rotorctl (the version command)",
     .read = read_version},
    {.name = "--help", .alias = "-h", .group = G::Program, .help = "print this text (the help command)",
     .read = read_help},
    {.name = "--calibration", .commands = kMovesRotors, .group = G::Moves,
     .help = "set the angle as a calibration value", .read = read_flag<&Invocation::calibration>},
    {.name = "--wait", .value = "TOL", .value_optional = true, .commands = kMovesRotors, .group = G::Moves,
     .help = "wait until the rotors are within TOL degrees of the target (1 by default) or stop "
             "moving; Ctrl-C sends stop-all",
     .read = read_wait},
    {.name = "--listen", .value = "HOST:PORT", .commands = kBridge, .group = G::Serve,
     .help = "address to listen on", .read = read_listen},
    {.name = "--park", .value = "AZ,EL", .commands = kBridge, .group = G::Serve,
     .help = "the rotors' angles for the park command, in the controller's range and reached "
             "exactly, so a park unwinds (0,0 by default; the offsets apply)",
     .read = read_park},
    {.name = "--limits", .value = "AZMIN,AZMAX,ELMIN,ELMAX", .commands = kBridge, .group = G::Serve,
     .help = "soft limits inside the controller's ranges, in a client's degrees, as rotctld's "
             "set_conf min_az and the others set them (which last until the bridge ends)",
     .read = read_limits},
    {.name = "--park-idle", .value = "SECONDS", .commands = kBridge, .group = G::Serve,
     .help = "park once no client has sent a target for SECONDS (0, off, by default)",
     .read = read_seconds<&Invocation::park_idle>},
    {.name = "--control-hold", .value = "SECONDS", .commands = kBridge, .group = G::Serve,
     .help = "the client that set the last target keeps control until it has set none for "
             "SECONDS; others' targets get RPRT -9, their reads and stops are served (0, off, by default)",
     .read = read_seconds<&Invocation::control_hold>},
    {.name = "--id-file", .value = "PATH", .commands = kBridge, .completes = C::Files, .group = G::Serve,
     .help = std::string("identifier file (default\n") + kIdFileDefault +
             "),\nlocked through PATH.lock while the bridge runs",
     .read = read_path<&Invocation::id_file>},
    {.name = "--az-offset", .value = "DEG", .commands = kBridge, .group = G::Serve,
     .help = "added to every azimuth a client sends and taken off every one reported (-360..360; 0 "
             "by default): what the rotor reads when the antenna looks the way a client says",
     .read = read_degrees<&Invocation::az_offset, -360, 360>},
    {.name = "--el-offset", .value = "DEG", .commands = kBridge, .group = G::Serve,
     .help = "the same for elevations (-90..90)", .read = read_degrees<&Invocation::el_offset, -90, 90>},
    {.name = "--deadband", .value = "DEG", .commands = kBridge, .group = G::Serve,
     .help = "a target within DEG on both axes of the last one sent is answered but not sent "
             "(0..90; 0, off, by default)",
     .read = read_degrees<&Invocation::deadband, 0, 90>},
    {.name = "--flip", .commands = kBridge, .group = G::Serve,
     .help = "may point over the zenith, at azimuth + 180 and elevation 180 - el, for rotors "
             "whose elevation reaches 180; without it no elevation above 90 is sent",
     .read = read_flag<&Invocation::flip>},
    {.name = "--qth", .value = "LAT,LON[,HEIGHT_M]", .commands = kBridge | kPasses | kLook, .excludes = "--locator",
     .group = G::Serve,
     .help = "the station's place (degrees, east positive; height in metres above the WGS-84 "
             "ellipsoid): the console's map is centred on it",
     .read = read_place<parse_qth>},
    {.name = "--locator", .value = "LOCATOR", .commands = kBridge | kPasses | kLook, .excludes = "--qth", .group = G::Serve,
     .help = "the station's place as a 4, 6 or 8 character Maidenhead locator (its square's centre)",
     .read = read_place<parse_locator>},
    {.name = "--track", .value = "ID|sun|moon[,...]", .commands = kBridge, .platforms = kLinux, .group = G::Serve,
     .help = "track by itself: the next pass above --min-el of the first of these (catalogue "
             "numbers or names of the element files, the Sun, the Moon) that has one; a pass in "
             "progress is not dropped for a lower one. Needs --elements for a satellite and --qth "
             "or --locator",
     .read = read_list<&Invocation::track>},
    {.name = "--elements", .value = "FILE[,FILE...]", .commands = kBridge | kPasses | kLook, .needs = {"--track"},
     .needs_for = kBridge, .completes = C::Files, .group = G::Serve,
     .help = "element files (two- or three-line sets, OMM as JSON or XML), each read again when "
             "it changes (serve); one that turns bad keeps its last good elements",
     .read = read_list<&Invocation::elements>},
    {.name = "--min-el", .value = "DEG", .commands = kBridge | kPasses, .needs = {"--track"}, .needs_for = kBridge, .group = G::Serve,
     .help = "the lowest elevation of a pass the tracker takes or passes lists (where AOS and LOS "
             "are), and where the tracker waits at the rise (-90..90; 0 by default)",
     .read = read_degrees<&Invocation::min_el, -90, 90>},
    {.name = "--lead", .value = "SECONDS", .commands = kBridge, .needs = {"--track"}, .platforms = kLinux, .group = G::Serve,
     .help = "how long before AOS the rotors wait at the rise, beyond the time their measured "
             "speed needs to get there (30 by default)",
     .read = read_lead},
    {.name = "--park-after", .commands = kBridge, .needs = {"--track", "--park"}, .platforms = kLinux, .group = G::Serve,
     .help = "park (at --park) after each pass tracked", .read = read_flag<&Invocation::park_after>},
    {.name = "--clock", .value = "ISO8601[xRATE]", .commands = kBridge, .platforms = kLinux, .group = G::Serve,
     .help = "start the station's clock at this time, running RATE times as fast (1 by "
             "default), for tests and demos: the tracker and the log's times follow it",
     .read = read_clock},
    // passes' and look's own
    {.name = "--from", .value = "ISO8601", .commands = kPasses, .group = G::Orbit,
     .help = "the start of the passes listed (now by default)", .read = read_instant<&Invocation::from>},
    {.name = "--hours", .value = "H", .commands = kPasses, .group = G::Orbit,
     .help = "how long after --from to list them (over 0, up to 744; 24 by default)", .read = read_hours},
    {.name = "--sat", .value = "ID", .commands = kPasses | kLook, .repeatable = true,
     .group = G::Orbit,
     .help = "a satellite of the element files by catalogue number or name (passes: these only; "
             "look: one, or sun or moon)",
     .read = read_sat},
    {.name = "--at", .value = "ISO8601", .commands = kLook, .group = G::Orbit,
     .help = "the time of the first look (now by default)", .read = read_instant<&Invocation::at>},
    {.name = "--step", .value = "SECONDS", .commands = kLook, .needs = {"--count"}, .needs_for = kLook,
     .group = G::Orbit, .help = "the time between looks (over 0, up to 86400)", .read = read_step},
    {.name = "--count", .value = "N", .commands = kLook, .needs = {"--step"}, .needs_for = kLook,
     .group = G::Orbit, .help = "how many looks (1..100000)", .read = read_count},
    {.name = "--log", .value = "PATH", .commands = kBridge, .completes = C::Files,
     .group = G::Console,
     .help = "append a JSON line for each change of target (by any front end) and each second "
             "while the rotors move, at most 10 lines a second (the last one kept); never through a "
             "symbolic link, only to a regular file (made with mode 0640); a line is written whole "
             "or not at all",
     .read = read_path<&Invocation::log>},
    {.name = "--log-max-size", .value = "BYTES", .commands = kBridge, .needs = {"--log"},
     .group = G::Console,
     .help = "past this size the log is renamed PATH.1 (replacing it) and a new one begun "
             "(100000000 by default; 0: never)",
     .read = read_log_max_size},
    {.name = "--http", .value = "[HOST:]PORT", .commands = kBridge, .group = G::Console,
     .help = "serve the web console as well (127.0.0.1 unless a host is given; port 0 picks one); "
             "its address is printed on stdout after the other front ends' lines",
     .read = read_http},
    {.name = "--http-token-file", .value = "PATH", .commands = kBridge, .needs = {"--http"},
     .completes = C::Files, .group = G::Console,
     .help = std::string("the token the console asks for (Authorization: Bearer); off loopback one is "
                         "needed, and without this file one is made in\n") +
             kTokenFileDefault + " at the first run",
     .read = read_path<&Invocation::http_token_file>},
    {.name = "--http-plain", .commands = kBridge, .needs = {"--http"}, .excludes = "--tls-cert",
     .group = G::Console,
     .help = "serve a console off loopback over plain HTTP, its token in clear (a warning line says "
             "so at the start); a build without HTTPS (Windows) refuses such a console without it",
     .read = read_flag<&Invocation::http_plain>},
    {.name = "--tls-cert", .value = "PATH", .commands = kBridge, .needs = {"--http", "--tls-key"},
     .platforms = kLinux, .completes = C::Files, .group = G::Console,
     .help = "serve the console over HTTPS with this PEM certificate (its chain may follow it)",
     .read = read_path<&Invocation::tls_cert>},
    {.name = "--tls-key", .value = "PATH", .commands = kBridge, .needs = {"--http", "--tls-cert"},
     .platforms = kLinux, .completes = C::Files, .group = G::Console,
     .help = "the certificate's PEM key", .read = read_path<&Invocation::tls_key>},
    {.name = "--preset", .value = "NAME=AZ,EL", .commands = kBridge, .needs = {"--http"}, .repeatable = true,
     .group = G::Console, .help = "a named position the console's page offers",
     .read = read_preset},
    {.name = "--beamwidth", .value = "DEG", .commands = kBridge, .needs = {"--http"},
     .group = G::Console, .help = "the beam's width the console's map shows (30 by default)",
     .read = read_beamwidth},
};

}  // namespace

const std::vector<OptionSpec> &option_table() {
    // Built at the first call and kept unchanged until the program ends, so pointers to its rows,
    // such as those find_option returns, stay good. The first call must come after this file's
    // kRows has been set up, that is, not from the initialiser of a global in another file.
    static const std::vector<OptionSpec> table = [] {
        // The order of the rows is the order --help shows within a group, and synopsis relies on
        // --serial coming right after --tcp.
        std::vector<OptionSpec> t(std::begin(kRows), std::end(kRows));
        for (const FrontEndFlag &f : kFrontEndFlags) t.push_back(front_end_row(f));
        return t;
    }();
    return table;
}

// The name is compared with its dashes, as in "--help" or "-h"; an unknown one gives null.
const OptionSpec *find_option(const std::string &name) {
    for (const OptionSpec &o : option_table())
        if (name == o.name || (o.alias && name == o.alias)) return &o;
    return nullptr;
}

std::string spelled(const OptionSpec &option) {
    std::string s = option.name;
    // Gives one of three forms: "--json" without a value, "--park AZ,EL" with one, "--wait [TOL]"
    // where it may be left out.
    if (option.value) s += option.value_optional ? std::string(" [") + option.value + "]" : std::string(" ") + option.value;
    return s;
}

std::string option_label(const OptionSpec &option) {
    // With an alias the label reads "-h, --help". option_lines measures this text for its column,
    // so alias and value count towards the width.
    return option.alias ? std::string(option.alias) + ", " + spelled(option) : spelled(option);
}

bool takes(const CommandSpec &command, const OptionSpec &option) {
    // No commands named means that every command takes the option. Otherwise one shared flag is
    // enough: --min-el has kBridge | kPasses, 8 + 16 = 24, so a command with kPasses takes it (16
    // & 24 is 16), and one with just kMovesRotors does not (4 & 24 is 0).
    return option.commands == 0 || (command.flags & option.commands) != 0;
}

// Names the commands that have at least one of the flags in flag, in the order of the command
// table, as a phrase for a sentence; none gives an empty text.
std::string commands_taking(unsigned flag) {
    std::vector<std::string> names;
    for (const CommandSpec &c : command_table())
        if ((c.flags & flag) != 0) names.push_back(c.name);
    std::string out;
    // The first name is tested for before the last, so a single name gets no "and": one gives "a",
    // two "a and b", three "a, b and c".
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return out;
}

}  // namespace rotorctl
