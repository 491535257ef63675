#include "controller.h"

#include "app_id.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rotorsim {

namespace {

// Upper-case hex, two digits a byte, no separators.
std::string hex(const void *bytes, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    const auto *p = static_cast<const std::uint8_t *>(bytes);
    std::string s;
    s.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

}  // namespace

azel_rotor_config default_rotor_config(std::uint8_t kind) {
    azel_rotor_config c{};
    const bool azimuth = kind == 0;
    c.min_angle = azimuth ? -180.0f : -15.0f;
    c.max_angle = azimuth ? 540.0f : 195.0f;
    c.gear = 0.09375f;
    c.stop_at = 5.0f;
    c.state = 1;  // ON
    c.type = 0;   // DIGITAL
    c.kind = kind;
    c.input = 1;  // ELECTRONIC
    c.max_power = 100;
    c.pulses_timeout = 4;
    // Not interpreted, but kept and returned, so a read-edit-write that
    // loses them shows.
    c.reserved[0] = 0xA5;
    c.reserved[1] = 0x5A;
    return c;
}

Controller::Controller(double speed, std::size_t el_map_size, Clock::time_point now)
    : speed_(speed), el_map_(std::min(el_map_size, kMaxElMapSize)) {
    config_.template_ = 3;  // "1:AZ, 2:EL"
    for (std::size_t i = 0; i < kRotors; ++i) {
        rotors_[i].config = default_rotor_config(static_cast<std::uint8_t>(i));
        rotors_[i].since = now;
    }
    for (std::size_t i = 0; i < el_map_.size(); ++i) el_map_[i] = static_cast<std::uint8_t>(i);
}

Answer Controller::handle(const std::uint8_t *req, std::size_t length, Clock::time_point now) {
    Answer a;
    if (length < kHeaderSize) return a;
    const std::uint16_t code = get_u16(req + 4);
    const CommandRow *row = find_command(code);
    a.name = row ? row->name : "unknown";
    a.shape = row ? row->shape : ReplyShape::Plain;

    const std::size_t len = a.shape == ReplyShape::ElMap ? reply_length(a.shape) + el_map_.size()
                                                          : reply_length(a.shape);
    std::vector<std::uint8_t> reply(len, 0);
    std::copy(req, req + 4, reply.begin());
    put_u16(&reply[4], static_cast<std::uint16_t>(code | kReplyBit));
    put_u16(&reply[6], static_cast<std::uint16_t>(len));
    // Echoes are part of the reply whatever its status, so a refusal is
    // still recognisably the answer to this request.
    if (a.shape == ReplyShape::RotorAngle && length >= 10) {
        reply[12] = req[8];
        reply[13] = req[9];
    }
    if (a.shape == ReplyShape::StopEcho && length >= 19) reply[9] = req[18];

    if (!row || length != row->request_length || xor_bytes(req, length) != 0)
        a.status = kStatusMalformed;
    else
        a.status = run(*row, req, reply.data(), now);
    a.executed = row && a.status == kStatusOk;

    reply[status_offset(a.shape, len)] = a.status;
    seal_reply(reply.data(), len, a.shape);
    if (get_u16(req) != 0 && get_u16(req + 2) != 0) a.reply = std::move(reply);
    return a;
}

std::uint8_t Controller::run(const CommandRow &row, const std::uint8_t *req, std::uint8_t *reply,
                             Clock::time_point now) {
    const std::uint8_t *id = req + 8;  // where the set commands carry the identifier
    switch (row.code) {
    case AZEL_REQ_LOGON:
        if (owner_ && !is_owner(id)) return kStatusNotOwner;
        owner_.emplace();
        std::memcpy(&*owner_, id, sizeof(azel_app_id));
        return kStatusOk;
    case AZEL_REQ_LOGOUT:
        if (!is_owner(id)) return kStatusNotOwner;
        owner_.reset();
        return kStatusOk;
    case AZEL_REQ_GET_ROTOR_CONFIG: {
        const std::uint16_t rotor = get_u16(req + 8);
        if (rotor >= kRotors) return kStatusBadParam;
        std::memcpy(reply + 8, &rotors_[rotor].config, sizeof(azel_rotor_config));
        return kStatusOk;
    }
    case AZEL_REQ_SET_ROTOR_CONFIG: {
        if (!is_owner(id)) return kStatusNotOwner;
        const std::uint16_t rotor = get_u16(req + 52);
        if (rotor >= kRotors) return kStatusBadParam;
        azel_rotor_config c;
        std::memcpy(&c, req + 16, sizeof c);
        // Boundaries that hold no angle at all would leave the rotor with
        // no place to be.
        if (!std::isfinite(c.min_angle) || !std::isfinite(c.max_angle) || c.min_angle > c.max_angle)
            return kStatusBadParam;
        Rotor &r = rotors_[rotor];
        settle(r, now);
        r.config = c;
        r.from = std::clamp(r.from, c.min_angle, c.max_angle);
        r.target = std::clamp(r.target, c.min_angle, c.max_angle);
        return kStatusOk;
    }
    case AZEL_REQ_GET_EL_MAP:
        std::copy(el_map_.begin(), el_map_.end(), reply + 12);
        return kStatusOk;
    case AZEL_REQ_GET_CONFIG:
        std::memcpy(reply + 8, &config_, sizeof config_);
        return kStatusOk;
    case AZEL_REQ_SET_CONFIG:
        if (!is_owner(id)) return kStatusNotOwner;
        std::memcpy(&config_, req + 16, sizeof config_);
        return kStatusOk;
    case AZEL_REQ_GET_ROTOR_ANGLE: {
        const std::uint16_t rotor = get_u16(req + 8);
        if (rotor >= kRotors) return kStatusBadParam;
        put_f32(reply + 8, angle(rotor, now));
        return kStatusOk;
    }
    case AZEL_REQ_SET_ROTOR_ANGLE: {
        if (!is_owner(id)) return kStatusNotOwner;
        const std::uint16_t rotor = get_u16(req + 20);
        if (rotor >= kRotors) return kStatusBadParam;
        const float to = get_f32(req + 16);
        if (!within(rotors_[rotor], to)) return kStatusBadParam;
        return move(rotor, to, req[22] != 0, now);
    }
    case AZEL_REQ_GET_ALL_ROTOR_ANGLES:
        put_f32(reply + 8, angle(0, now));
        put_f32(reply + 12, angle(1, now));
        return kStatusOk;
    case AZEL_REQ_SET_ALL_ROTOR_ANGLES: {
        if (!is_owner(id)) return kStatusNotOwner;
        // The rotor field (24..25) names no rotor here: both are set.
        const float to0 = get_f32(req + 16), to1 = get_f32(req + 20);
        if (!within(rotors_[0], to0) || !within(rotors_[1], to1)) return kStatusBadParam;
        move(0, to0, req[26] != 0, now);
        return move(1, to1, req[26] != 0, now);
    }
    case AZEL_REQ_STOP_ROTOR: {
        if (!free_or_owner(id)) return kStatusNotOwner;
        const std::uint8_t rotor = req[18];
        if (rotor >= kRotors) return kStatusBadParam;
        settle(rotors_[rotor], now);
        rotors_[rotor].target = rotors_[rotor].from;
        return kStatusOk;
    }
    case AZEL_REQ_STOP_ALL_ROTORS:
        if (!free_or_owner(id)) return kStatusNotOwner;
        stop_all(now);
        return kStatusOk;
    default:
        return kStatusMalformed;
    }
}

void Controller::reset(Clock::time_point now) {
    owner_.reset();
    stop_all(now);
}

void Controller::stop_all(Clock::time_point now) {
    for (Rotor &r : rotors_) {
        settle(r, now);
        r.target = r.from;
    }
}

bool Controller::is_owner(const std::uint8_t *id) const {
    return owner_ && std::memcmp(&*owner_, id, sizeof(azel_app_id)) == 0;
}

// A stop is taken from the owner, or from anyone while nobody holds the
// controller.
bool Controller::free_or_owner(const std::uint8_t *id) const { return !owner_ || is_owner(id); }

bool Controller::within(const Rotor &r, float a) {
    return std::isfinite(a) && a >= r.config.min_angle && a <= r.config.max_angle;
}

std::uint8_t Controller::move(std::size_t rotor, float to, bool calibration, Clock::time_point now) {
    Rotor &r = rotors_[rotor];
    settle(r, now);
    if (calibration) r.from = to;  // the angle is declared, not driven to
    r.target = to;
    return kStatusOk;
}

void Controller::settle(Rotor &r, Clock::time_point now) {
    r.from = position(r, now);
    r.since = now;
}

float Controller::angle(std::size_t rotor, Clock::time_point now) const { return position(rotors_[rotor], now); }

// Where a rotor is: from its last settled angle toward its target at the
// set speed, never past the target.
float Controller::position(const Rotor &r, Clock::time_point now) const {
    const double dt = std::chrono::duration<double>(now - r.since).count();
    const double gap = static_cast<double>(r.target) - static_cast<double>(r.from);
    const double step = std::max(0.0, speed_ * dt);
    if (std::fabs(gap) <= step) return r.target;
    return static_cast<float>(r.from + (gap > 0 ? step : -step));
}

bool Controller::moving(std::size_t rotor, Clock::time_point now) const {
    return angle(rotor, now) != rotors_[rotor].target;
}

bool Controller::any_moving(Clock::time_point now) const {
    for (std::size_t i = 0; i < kRotors; ++i)
        if (moving(i, now)) return true;
    return false;
}

std::string Controller::state_text(Clock::time_point now, const char *last_command,
                                   std::uint8_t last_status, unsigned long requests) const {
    std::string s;
    char buf[96];
    std::snprintf(buf, sizeof buf, "requests=%lu\nlast_command=%s\nlast_status=%u\n", requests,
                  last_command, static_cast<unsigned>(last_status));
    s += buf;
    s += "owner=" + (owner_ ? app_id_text(*owner_) : std::string("none")) + "\n";
    for (std::size_t i = 0; i < kRotors; ++i) {
        std::snprintf(buf, sizeof buf, "rotor%zu_angle=%.3f\nrotor%zu_target=%.3f\nrotor%zu_moving=%d\n", i,
                      static_cast<double>(angle(i, now)), i, static_cast<double>(rotors_[i].target), i,
                      moving(i, now) ? 1 : 0);
        s += buf;
    }
    s += "config=" + hex(&config_, sizeof config_) + "\n";
    for (std::size_t i = 0; i < kRotors; ++i)
        s += "rotor" + std::to_string(i) + "_config=" + hex(&rotors_[i].config, sizeof(azel_rotor_config)) +
             "\n";
    s += "el_map_size=" + std::to_string(el_map_.size()) + "\n";
    s += "el_map=" + hex(el_map_.data(), el_map_.size()) + "\n";
    return s;
}

}  // namespace rotorsim
