#include "headings.h"

#include "numbers.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <optional>

namespace rotorctl {

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// One tag at `at` ('<' there): its name, whether it closes, where it ends.
struct Tag {
    std::string_view name;
    bool closing = false;
    std::size_t end = 0;  // just past '>'
};

std::optional<Tag> tag_at(std::string_view s, std::size_t at) {
    const std::size_t close = s.find('>', at);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inside = trim(s.substr(at + 1, close - at - 1));
    Tag t;
    t.end = close + 1;
    if (!inside.empty() && inside.front() == '/') {
        t.closing = true;
        inside = trim(inside.substr(1));
    }
    // A name ends at a space: attributes and a self-closing '/' go unread.
    std::size_t n = 0;
    while (n < inside.size() && !space(inside[n]) && inside[n] != '/') ++n;
    t.name = inside.substr(0, n);
    return t;
}

// The elements directly inside the text, in order: name and content.
struct Element {
    std::string_view name, content;
};

std::vector<Element> children(std::string_view s) {
    std::vector<Element> out;
    std::size_t at = 0;
    while ((at = s.find('<', at)) != std::string_view::npos) {
        const std::optional<Tag> open = tag_at(s, at);
        if (!open) break;
        if (open->closing || open->name.empty() || open->name.front() == '?' || open->name.front() == '!') {
            at = open->end;
            continue;
        }
        // Its closing tag, nesting of the same name counted.
        std::size_t scan = open->end;
        int depth = 1;
        std::optional<Tag> t;
        while ((scan = s.find('<', scan)) != std::string_view::npos && (t = tag_at(s, scan))) {
            if (same_name(t->name, open->name)) depth += t->closing ? -1 : 1;
            if (depth == 0) break;
            scan = t->end;
        }
        if (scan == std::string_view::npos || !t) {
            // Unclosed: the name alone (PstRotator's <AZ?>), no content.
            out.push_back({open->name, {}});
            at = open->end;
            continue;
        }
        out.push_back({open->name, s.substr(open->end, scan - open->end)});
        at = t->end;
    }
    return out;
}

std::optional<double> number(std::string_view text) {
    const std::string t(trim(text));
    double v = 0;
    for (char c : t)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+') return std::nullopt;
    if (t.empty() || !parse_number(t, v, false)) return std::nullopt;
    return v;
}

bool holds_az(double az) { return az >= kAnyTarget.az.min && az <= kAnyTarget.az.max; }
bool holds_el(double el) { return el >= kAnyTarget.el.min && el <= kAnyTarget.el.max; }

// The one root element the datagram holds, when it has that name.
std::optional<std::string_view> root(std::string_view datagram, std::string_view name) {
    for (const Element &e : children(datagram))
        if (same_name(e.name, name)) return e.content;
    return std::nullopt;
}

void add(HeadingDatagram &d, StationRequest::Kind kind, HeadingCommand::Answer answer = HeadingCommand::None) {
    HeadingCommand c;
    c.request.kind = kind;
    c.answer = answer;
    d.commands.push_back(c);
}

HeadingDatagram pst(std::string_view body) {
    HeadingDatagram d;
    d.format = HeadingDatagram::Pst;
    std::optional<std::size_t> target;  // one target for the datagram's azimuth and elevation
    auto set_axis = [&](bool azimuth, double v) {
        if (!target) {
            target = d.commands.size();
            add(d, StationRequest::Target);
            d.commands[*target].request.az = d.commands[*target].request.el = kNone;
        }
        StationRequest &r = d.commands[*target].request;
        (azimuth ? r.az : r.el) = v;
    };
    const std::vector<Element> elements = children(body);
    for (const Element &e : elements) {
        const std::optional<double> v = number(e.content);
        if (same_name(e.name, "AZIMUTH")) {
            if (v && holds_az(*v)) set_axis(true, *v);
        } else if (same_name(e.name, "ELEVATION")) {
            if (v && holds_el(*v)) set_axis(false, *v);
        } else if (same_name(e.name, "STOP")) {
            if (v == 1.0) add(d, StationRequest::Stop);
        } else if (same_name(e.name, "PARK")) {
            if (v == 1.0) add(d, StationRequest::Park);
        } else if (same_name(e.name, "AZ?")) {
            add(d, StationRequest::Position, HeadingCommand::Azimuth);
        } else if (same_name(e.name, "EL?")) {
            add(d, StationRequest::Position, HeadingCommand::Elevation);
        }
    }
    // The queries as bare text between the PST tags: <PST>AZ?</PST>.
    if (elements.empty()) {
        const std::string_view q = trim(body);
        if (same_name(q, "AZ?")) add(d, StationRequest::Position, HeadingCommand::Azimuth);
        if (same_name(q, "EL?")) add(d, StationRequest::Position, HeadingCommand::Elevation);
    }
    return d;
}

HeadingDatagram n1mm(std::string_view body) {
    HeadingDatagram d;
    d.format = HeadingDatagram::N1mm;
    std::optional<double> go, offset;
    for (const Element &e : children(body)) {
        // <stop><rotor>name</rotor>...</stop> or <stop>name</stop>; a stop
        // that says no is none.
        if (same_name(e.name, "stop") && !same_name(trim(e.content), "false") && trim(e.content) != "0") {
            add(d, StationRequest::Stop);
            return d;
        }
        if (same_name(e.name, "goazi")) go = number(e.content);
        if (same_name(e.name, "offset")) offset = number(e.content);
    }
    if (!go) return d;
    // A compass heading: the antenna's offset added, then brought into 0..360.
    double az = std::fmod(*go + offset.value_or(0), 360.0);
    if (az < 0) az += 360;
    add(d, StationRequest::Target);
    d.commands.back().request.az = az;
    d.commands.back().request.el = kNone;
    return d;
}

}  // namespace

HeadingDatagram parse_heading_datagram(std::string_view datagram) {
    HeadingDatagram d;
    if (datagram.size() <= kMaxHeadingDatagram) {
        if (const auto body = root(datagram, "PST"))
            d = pst(*body);
        else if (const auto rotor = root(datagram, "N1MMRotor"))
            d = n1mm(*rotor);
    }
    if (d.commands.empty()) d = HeadingDatagram{};
    return d;
}

std::string heading_answer(const HeadingCommand &command, const StationResult &result) {
    if (command.answer == HeadingCommand::None || result.outcome != Outcome::Done) return "";
    const bool az = command.answer == HeadingCommand::Azimuth;
    std::string v = format_fixed(az ? result.az : result.el, 1);
    if (v == "-0.0") v = "0.0";
    return (az ? "AZ:" : "EL:") + v + "\r";
}

}  // namespace rotorctl
