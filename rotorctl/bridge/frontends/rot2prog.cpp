#include "rot2prog.h"

#include <cmath>

namespace rotorctl {

namespace {

// Four ASCII digits of pulses: the angle is pulses / per_degree - 360.
bool set_angle(const char *digits, std::uint8_t per_degree, double &angle) {
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return false;
        n = n * 10 + (digits[i] - '0');
    }
    angle = n / static_cast<double>(per_degree) - 360;
    return true;
}

// The angle plus 360 in tenths, as four bytes 0 to 9 (clamped to what fits).
void put_angle(std::string &out, double angle) {
    long n = std::lround((angle + 360) * 10);
    n = n < 0 ? 0 : n > 9999 ? 9999 : n;
    for (long d = 1000; d > 0; d /= 10) out += static_cast<char>(n / d % 10);
}

}  // namespace

Session::Next Rot2progSession::next(std::string &in, StationRequest &req, std::string &out) {
    (void)out;
    req = StationRequest{};
    if (report_next_) {
        report_next_ = false;
        req.kind = StationRequest::Position;
        asked_ = Asked::Status;
        return Next::Ask;
    }
    for (;;) {
        // Out of step (noise, a client that started mid-frame): a command
        // starts at a 'W' and ends with a space thirteen bytes on.
        const std::size_t start = in.find('W');
        if (start == std::string::npos) {
            in.clear();
            return Next::NeedMore;
        }
        in.erase(0, start);
        if (in.size() < kCommandSize) return Next::NeedMore;
        if (in[kCommandSize - 1] != ' ') {
            in.erase(0, 1);
            continue;
        }
        const std::string frame = in.substr(0, kCommandSize);
        in.erase(0, kCommandSize);
        const auto code = static_cast<std::uint8_t>(frame[11]);
        if (code == kStatus) {
            req.kind = StationRequest::Position;
            asked_ = Asked::Status;
            return Next::Ask;
        }
        if (code == kStop) {
            req.kind = StationRequest::Stop;
            asked_ = Asked::Stop;
            return Next::Ask;
        }
        if (code != kSet) return Next::Refuse;
        // The pulses per degree the client encoded with; none given, ours.
        const auto ph = static_cast<std::uint8_t>(frame[5]), pv = static_cast<std::uint8_t>(frame[10]);
        double az = 0, el = 0;
        if (!set_angle(&frame[1], ph ? ph : pulses_, az) || !set_angle(&frame[6], pv ? pv : pulses_, el))
            return Next::Refuse;
        req.kind = StationRequest::Target;
        req.az = az;
        req.el = el;
        asked_ = Asked::Set;
        return Next::Ask;
    }
}

std::string Rot2progSession::reply(const StationResult &result) {
    const Asked asked = asked_;
    asked_ = Asked::Nothing;
    if (result.outcome != Outcome::Done) return "";
    if (asked == Asked::Stop) {
        report_next_ = true;
        return "";
    }
    if (asked != Asked::Status) return "";
    std::string out = "W";
    put_angle(out, result.az);
    out += static_cast<char>(pulses_);
    put_angle(out, result.el);
    out += static_cast<char>(pulses_);
    out += ' ';
    return out;
}

}  // namespace rotorctl
