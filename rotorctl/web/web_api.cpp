#include "web_api.h"

#include "rotctld_protocol.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace rotorctl::web {

namespace {

using nlohmann::json;

json degrees(double v) {
    if (!std::isfinite(v)) return nullptr;
    return thousandths(v);
}

std::optional<FieldError> axis(const json &body, const char *name, double min, double max,
                               double &out) {
    out = NAN;
    const auto it = body.find(name);
    if (it == body.end()) return std::nullopt;
    if (!it->is_number()) return FieldError{name, std::string(name) + " is not a number"};
    const double v = it->get<double>();
    if (!std::isfinite(v)) return FieldError{name, std::string(name) + " is not finite"};
    if (v < min || v > max) {
        return FieldError{name, std::string(name) + " is outside " + std::to_string(int(min)) +
                                    ".." + std::to_string(int(max))};
    }
    out = v;
    return std::nullopt;
}

// JSON has no infinity, but a number too large for a double is one: the
// parser refuses it, and this finds under which key.
class OverflowKey final : public nlohmann::json_sax<json> {
public:
    std::string top_key;  // the top-level key being read
    bool overflow = false;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override { return ++depth_, true; }
    bool end_object() override { return --depth_, true; }
    bool start_array(std::size_t) override { return ++depth_, true; }
    bool end_array() override { return --depth_, true; }
    bool key(string_t &k) override {
        if (depth_ == 1) top_key = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e) override {
        overflow = e.id == 406;  // out_of_range.406: number overflow
        return false;
    }

private:
    int depth_ = 0;
};

}  // namespace

std::optional<FieldError> parse_target(const std::string &body, double &az, double &el) {
    az = el = NAN;
    const json j = json::parse(body, nullptr, false);
    if (j.is_discarded()) {
        OverflowKey spy;
        json::sax_parse(body, &spy);
        if (spy.overflow && (spy.top_key == "az" || spy.top_key == "el"))
            return FieldError{spy.top_key, spy.top_key + " is not finite"};
        return FieldError{"", "the body is not JSON"};
    }
    if (!j.is_object()) return FieldError{"", "the body is not a JSON object"};
    if (auto e = axis(j, "az", kAnyTarget.az.min, kAnyTarget.az.max, az)) return e;
    if (auto e = axis(j, "el", kAnyTarget.el.min, kAnyTarget.el.max, el)) return e;
    if (std::isnan(az) && std::isnan(el)) return FieldError{"az", "az or el (or both) is needed"};
    return std::nullopt;
}

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

StationStatus read_status(StationPort &station, const Origin &who) {
    const StationResult got = station.call(StationRequest{}, who);
    StationStatus s = station.status();
    if (got.outcome == Outcome::Done) {
        s.az = got.az;
        s.el = got.el;
        s.position_known = true;
    }
    return s;
}

double thousandths(double v) { return std::round(v * 1000) / 1000 + 0.0; }

const char *link_name(LinkState link) {
    switch (link) {
    case LinkState::Up:
        return "up";
    case LinkState::Reconnecting:
        return "reconnecting";
    case LinkState::Down:
        break;
    }
    return "down";
}

std::string status_json(const StationStatus &s, std::int64_t time_ms) {
    json j;
    j["az"] = s.position_known ? degrees(s.az) : json(nullptr);
    j["el"] = s.position_known ? degrees(s.el) : json(nullptr);
    j["target_az"] = degrees(s.target_az);
    j["target_el"] = degrees(s.target_el);
    j["moving"] = s.moving;
    j["link"] = link_name(s.link);
    j["time"] = time_ms;
    return j.dump();
}

std::string error_json(const FieldError &error) {
    json j;
    j["error"] = error.message;
    if (!error.field.empty()) j["field"] = error.field;
    return j.dump();
}

std::string config_json(const WebOptions &options, const RotatorLimits &limits) {
    json list = json::array();
    for (const Preset &p : options.presets)
        list.push_back({{"name", p.name}, {"az", p.az}, {"el", p.el}});
    json j;
    j["presets"] = list;
    // Within what a target body may hold at all, so that a page offering
    // these offers nothing parse_target refuses (the far side of the zenith
    // may reach past 180).
    const RotatorLimits &any = kAnyTarget;
    j["limits"] = {{"min_az", std::max(limits.az.min, any.az.min)},
                   {"max_az", std::min(limits.az.max, any.az.max)},
                   {"min_el", std::max(limits.el.min, any.el.min)},
                   {"max_el", std::min(limits.el.max, any.el.max)}};
    j["beamwidth"] = options.beamwidth;
    if (const auto &at = options.station)
        j["station"] = {{"lat", at->lat}, {"lon", at->lon}, {"height_m", at->height_m}};
    else
        j["station"] = nullptr;
    return j.dump();
}

Reply reply_for(Outcome outcome) {
    if (outcome == Outcome::Done) return {200, R"({"ok":true})"};
    int status = 502;
    std::string text = "the controller refused it";
    switch (outcome) {
    case Outcome::Invalid:
        status = 400;
        text = "not a target the bridge takes";
        break;
    case Outcome::OutOfRange:
        status = 422;
        text = "outside the rotor's range";
        break;
    case Outcome::NoRotor:
        status = 422;
        text = "no rotor for this axis";
        break;
    case Outcome::LinkDown:
    case Outcome::TimedOut:
        status = 503;
        text = "no link to the controller";
        break;
    default:
        break;
    }
    json j;
    j["error"] = text;
    // The code a rotctld client would read, for those who know them.
    j["rprt"] = rprt_code(outcome);
    return {status, j.dump()};
}

}  // namespace rotorctl::web
