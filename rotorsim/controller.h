// The controller model: ownership, two rotors turning toward their targets,
// the stored configuration blocks and the elevation map. It turns one
// whole request into the reply the controller would send.
#ifndef ROTORSIM_CONTROLLER_H
#define ROTORSIM_CONTROLLER_H

#include "rotorlink.h"
#include "wire.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rotorsim {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kRotors = 2;
constexpr double kDefaultSpeed = 6.0;            // degrees per second
constexpr std::size_t kDefaultElMapSize = 360;
constexpr std::size_t kMaxElMapSize = kMaxMessage - 13;

// Status bytes the controller answers with.
enum Status : std::uint8_t {
    kStatusOk = 0,
    kStatusNotOwner = 1,   // held by another identifier, or sender not logged on
    kStatusBadParam = 2,   // target outside the rotor's boundaries, rotor above 1
    kStatusMalformed = 3,  // bad checksum, unknown command, wrong length
};

struct Answer {
    std::vector<std::uint8_t> reply;  // empty when no reply is sent
    ReplyShape shape = ReplyShape::Plain;
    const char *name = "unknown";
    std::uint8_t status = kStatusOk;
    bool executed = false;  // the command was carried out (status 0)
};

// The factory defaults of one rotor: kind 0 azimuth, otherwise elevation.
azel_rotor_config default_rotor_config(std::uint8_t kind);

class Controller {
public:
    Controller(double speed, std::size_t el_map_size, Clock::time_point now);

    // Handles one request of request[0..length) as read from the link.
    // A request with a zero frame word is carried out but not answered.
    Answer handle(const std::uint8_t *request, std::size_t length, Clock::time_point now);
    // A power cycle: the logon is forgotten and the rotors stand where they
    // are; the stored blocks and the map are non-volatile and stay.
    void reset(Clock::time_point now);

    float angle(std::size_t rotor, Clock::time_point now) const;
    float target(std::size_t rotor) const { return rotors_[rotor].target; }
    bool moving(std::size_t rotor, Clock::time_point now) const;
    bool any_moving(Clock::time_point now) const;
    const std::optional<azel_app_id> &owner() const { return owner_; }
    const azel_config &config() const { return config_; }
    const azel_rotor_config &rotor_config(std::size_t rotor) const { return rotors_[rotor].config; }
    const std::vector<std::uint8_t> &el_map() const { return el_map_; }

    // key=value lines describing the whole state (see --help).
    std::string state_text(Clock::time_point now, const char *last_command, std::uint8_t last_status,
                           unsigned long requests) const;

private:
    struct Rotor {
        azel_rotor_config config;
        float from = 0;   // angle at `since`
        float target = 0;
        Clock::time_point since;
    };

    std::uint8_t run(const CommandRow &row, const std::uint8_t *req, std::uint8_t *reply, Clock::time_point now);
    bool is_owner(const std::uint8_t *id) const;
    bool free_or_owner(const std::uint8_t *id) const;
    void settle(Rotor &r, Clock::time_point now);  // makes `from` the current angle
    void stop_all(Clock::time_point now);
    float position(const Rotor &r, Clock::time_point now) const;
    static bool within(const Rotor &r, float a);
    std::uint8_t move(std::size_t rotor, float to, bool calibration, Clock::time_point now);

    double speed_;
    std::optional<azel_app_id> owner_;
    azel_config config_{};
    std::array<Rotor, kRotors> rotors_;
    std::vector<std::uint8_t> el_map_;
};

}  // namespace rotorsim

#endif
