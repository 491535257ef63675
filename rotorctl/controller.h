// rotorlink behind one lock: every call into the library goes through a
// Controller, so callers on several threads never meet the library's busy
// flag. Records are built here with the frame words 1 and 1.
#ifndef ROTORCTL_CONTROLLER_H
#define ROTORCTL_CONTROLLER_H

#include "cli.h"
#include "rotorlink.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace rotorctl {

class Controller {
public:
    Controller() = default;
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    std::int32_t open(const LinkSpec &link);
    std::int32_t close();

    std::int32_t logon(const azel_app_id &id);
    std::int32_t logout(const azel_app_id &id);
    std::int32_t stop(const azel_app_id &id, std::uint8_t rotor);
    std::int32_t stop_all(const azel_app_id &id);
    std::int32_t get_angle(std::uint16_t rotor, float &angle);
    std::int32_t get_angles(float angles[2]);
    std::int32_t set_angle(const azel_app_id &id, std::uint16_t rotor, float angle,
                           bool calibration);
    std::int32_t set_angles(const azel_app_id &id, float angle0, float angle1, bool calibration);
    std::int32_t get_config(azel_config &config);
    std::int32_t set_config(const azel_app_id &id, const azel_config &config);
    std::int32_t get_rotor_config(std::uint16_t rotor, azel_rotor_config &config);
    std::int32_t set_rotor_config(const azel_app_id &id, std::uint16_t rotor,
                                  const azel_rotor_config &config);
    // Fills map[first..last]; map is resized to last + 1 bytes.
    std::int32_t get_el_map(std::uint16_t first, std::uint16_t last, std::vector<std::uint8_t> &map);

private:
    std::mutex mutex_;
};

}  // namespace rotorctl

#endif
