// The rotorlink calls rotorctl makes, as an interface: everything above them
// (commands, bridge) needs no link to build and test; LockedLink makes the
// real calls.
#ifndef ROTORCTL_LINK_CALLS_H
#define ROTORCTL_LINK_CALLS_H

#include "rotorlink.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rotorctl {

struct LinkSpec {
    enum Kind { None, Tcp, Serial } kind = None;
    std::string target;  // host, or serial port name
    int number = 0;      // TCP port, or baud rate
};

// Each call returns the library's result code.
class Rotorlink {
public:
    virtual ~Rotorlink() = default;

    virtual std::int32_t new_app_id(azel_app_id &id) = 0;
    virtual std::int32_t open(const LinkSpec &link) = 0;
    virtual std::int32_t close() = 0;

    virtual std::int32_t logon(const azel_app_id &id) = 0;
    virtual std::int32_t logout(const azel_app_id &id) = 0;
    virtual std::int32_t stop(const azel_app_id &id, std::uint8_t rotor) = 0;
    virtual std::int32_t stop_all(const azel_app_id &id) = 0;
    virtual std::int32_t get_angle(std::uint16_t rotor, float &angle) = 0;
    virtual std::int32_t get_angles(float angles[2]) = 0;
    virtual std::int32_t set_angle(const azel_app_id &id, std::uint16_t rotor, float angle,
                                   bool calibration) = 0;
    virtual std::int32_t set_angles(const azel_app_id &id, float angle0, float angle1,
                                    bool calibration) = 0;
    virtual std::int32_t get_config(azel_config &config) = 0;
    virtual std::int32_t set_config(const azel_app_id &id, const azel_config &config) = 0;
    virtual std::int32_t get_rotor_config(std::uint16_t rotor, azel_rotor_config &config) = 0;
    virtual std::int32_t set_rotor_config(const azel_app_id &id, std::uint16_t rotor,
                                          const azel_rotor_config &config) = 0;
    // Fills map[first..last]; map is resized to last + 1 bytes.
    virtual std::int32_t get_el_map(std::uint16_t first, std::uint16_t last,
                                    std::vector<std::uint8_t> &map) = 0;
};

}  // namespace rotorctl

#endif
