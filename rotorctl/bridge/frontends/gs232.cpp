#include "gs232.h"

#include "numbers.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

namespace rotorctl {

namespace {

using Action = Gs232Session::Action;

// Bare CR after a command; "?>" for one the controller cannot do.
constexpr const char *kDone = "\r";
constexpr const char *kRefused = "?>\r";

// The angles the controller takes: azimuth up to 450 (overlap models),
// elevation up to 180 (flip).
constexpr double kMaxAz = 450, kMaxEl = 180;

struct Command {
    const char *name;     // upper case, as sent (commands are read case-blind)
    std::size_t numbers;  // arguments it takes; 0 for none
    Action action;
};

// W and M with more numbers than these are the timed-interval sequences,
// which are not taken.
const Command kCommands[] = {
    {"W", 2, Action::SetBoth},    {"M", 1, Action::SetAzimuth},   {"C2", 0, Action::ReportBoth},
    {"C", 0, Action::ReportAz},   {"B", 0, Action::ReportEl},     {"S", 0, Action::Stop},
    {"A", 0, Action::Stop},       {"E", 0, Action::Stop},         {"R", 0, Action::TurnRight},
    {"L", 0, Action::TurnLeft},   {"U", 0, Action::TurnUp},       {"D", 0, Action::TurnDown},
    {"X1", 0, Action::Accept},    {"X2", 0, Action::Accept},      {"X3", 0, Action::Accept},
    {"X4", 0, Action::Accept},
};

std::string trimmed_upper(const std::string &line) {
    std::size_t b = 0, e = line.size();
    while (b < e && (line[b] == ' ' || line[b] == '\t')) ++b;
    while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
    std::string s = line.substr(b, e - b);
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Angles as the protocol writes them: digits, a decimal point tolerated.
bool read_numbers(std::string_view text, std::vector<double> &numbers) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ') {
            if (!std::isdigit(static_cast<unsigned char>(text[j])) && text[j] != '.') return false;
            ++j;
        }
        if (j > i) {
            double v = 0;
            if (!parse_number(std::string(text.substr(i, j - i)), v, false)) return false;
            numbers.push_back(v);
        }
        i = j;
    }
    return true;
}

const Command *find_command(const std::string &line, std::vector<double> &numbers) {
    for (const Command &c : kCommands) {
        if (c.numbers == 0) {
            if (line == c.name) return &c;
        } else if (line.rfind(c.name, 0) == 0) {
            // The first number may follow the letter without a space ("M180").
            if (!read_numbers(std::string_view(line).substr(1), numbers)) return nullptr;
            return numbers.size() == c.numbers ? &c : nullptr;
        }
    }
    return nullptr;
}

// "+0123": a plus and four digits.
std::string signed4(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "+%04ld", std::lround(v));
    return buf;
}

std::string digits3(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03ld", std::lround(v));
    return buf;
}

}  // namespace

Session::Next Gs232Session::next(std::string &in, StationRequest &req, std::string &out) {
    if (next_) {
        req = next_->req;
        asked_ = next_->action;
        next_.reset();
        return Next::Ask;
    }
    for (;;) {
        std::string line;
        const LineCutter::Cut cut = lines_.cut(in, line);
        if (cut == LineCutter::Cut::None) return Next::NeedMore;
        if (cut == LineCutter::Cut::TooLong) {
            out = kRefused;
            return Next::Refuse;
        }
        line = trimmed_upper(line);
        // An empty line (a tracker's CR after CR, the LF of a CR LF) is no command.
        if (line.empty()) continue;
        std::vector<double> numbers;
        const Command *c = find_command(line, numbers);
        if (!c) {
            out = kRefused;
            return Next::Refuse;
        }
        return start(c->action, numbers.data(), numbers.size(), req, out);
    }
}

Session::Next Gs232Session::start(Action action, const double *numbers, std::size_t count,
                                  StationRequest &req, std::string &out) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    req = StationRequest{};
    switch (action) {
    case Action::SetBoth:
    case Action::SetAzimuth: {
        const double az = numbers[0], el = count > 1 ? numbers[1] : none;
        if (az > kMaxAz || (count > 1 && el > kMaxEl)) {
            out = kRefused;
            return Next::Refuse;
        }
        req.kind = StationRequest::Target;
        req.az = az;
        req.el = el;
        break;
    }
    case Action::ReportAz:
    case Action::ReportBoth:
    case Action::ReportEl:
        req.kind = StationRequest::Position;
        break;
    case Action::Stop:
        req.kind = StationRequest::Stop;
        break;
    case Action::TurnRight:
    case Action::TurnLeft:
    case Action::TurnUp:
    case Action::TurnDown:
        req.kind = StationRequest::Limits;
        break;
    case Action::Accept:
        out = kDone;
        return Next::Answer;
    }
    if (req.kind == StationRequest::Position) {
        asked_ = action;
        return Next::Ask;
    }
    out = kDone;
    next_ = Pending{req, action};
    return Next::Answer;
}

std::string Gs232Session::reply(const StationResult &result) {
    if (!asked_) return "";
    const Action asked = *asked_;
    asked_.reset();
    const double none = std::numeric_limits<double>::quiet_NaN();
    switch (asked) {
    case Action::ReportAz:
    case Action::ReportBoth:
    case Action::ReportEl:
        return result.outcome == Outcome::Done ? report(asked, result) : kRefused;
    case Action::TurnRight:
    case Action::TurnLeft:
    case Action::TurnUp:
    case Action::TurnDown: {
        if (result.outcome != Outcome::Done) return "";
        // The range is known now: the run is a target at its end.
        StationRequest to;
        to.kind = StationRequest::Target;
        const RotatorLimits &l = result.limits;
        to.az = asked == Action::TurnRight ? l.az.max : asked == Action::TurnLeft ? l.az.min : none;
        to.el = asked == Action::TurnUp ? l.el.max : asked == Action::TurnDown ? l.el.min : none;
        next_ = Pending{to, Action::SetBoth};
        return "";
    }
    default:
        // Answered already, when it was read.
        return "";
    }
}

std::string Gs232Session::report(Action asked, const StationResult &result) const {
    // The protocol has no negative angles: an azimuth west of north (a
    // rotor centred on north) is its compass bearing, an elevation below
    // the horizon the horizon.
    StationResult r = result;
    if (r.az < 0) r.az += 360;
    if (r.el < 0) r.el = 0;
    std::string s;
    if (variant_ == Gs232Variant::A) {
        if (asked != Action::ReportEl) s += signed4(r.az);
        if (asked != Action::ReportAz) s += signed4(r.el);
    } else {
        if (asked != Action::ReportEl) s += "AZ=" + digits3(r.az);
        if (asked == Action::ReportBoth) s += "  ";
        if (asked != Action::ReportAz) s += "EL=" + digits3(r.el);
    }
    return s + "\r\n";
}

}  // namespace rotorctl
