// rotorlink behind one lock: every call into the library goes through the
// one LockedLink, so callers on several threads never meet the library's
// busy flag. Records are built here with the frame words 1 and 1.
#ifndef ROTORCTL_LOCKED_LINK_H
#define ROTORCTL_LOCKED_LINK_H

#include "link_calls.h"

#include <mutex>

namespace rotorctl {

class LockedLink final : public Rotorlink {
public:
    LockedLink() = default;
    LockedLink(const LockedLink &) = delete;
    LockedLink &operator=(const LockedLink &) = delete;

    std::int32_t new_app_id(azel_app_id &id) override;
    std::int32_t open(const LinkSpec &link) override;
    std::int32_t close() override;

    std::int32_t logon(const azel_app_id &id) override;
    std::int32_t logout(const azel_app_id &id) override;
    std::int32_t stop(const azel_app_id &id, std::uint8_t rotor) override;
    std::int32_t stop_all(const azel_app_id &id) override;
    std::int32_t get_angle(std::uint16_t rotor, float &angle) override;
    std::int32_t get_angles(float angles[2]) override;
    std::int32_t set_angle(const azel_app_id &id, std::uint16_t rotor, float angle,
                           bool calibration) override;
    std::int32_t set_angles(const azel_app_id &id, float angle0, float angle1,
                            bool calibration) override;
    std::int32_t get_config(azel_config &config) override;
    std::int32_t set_config(const azel_app_id &id, const azel_config &config) override;
    std::int32_t get_rotor_config(std::uint16_t rotor, azel_rotor_config &config) override;
    std::int32_t set_rotor_config(const azel_app_id &id, std::uint16_t rotor,
                                  const azel_rotor_config &config) override;
    std::int32_t get_el_map(std::uint16_t first, std::uint16_t last,
                            std::vector<std::uint8_t> &map) override;

private:
    template <typename F>
    std::int32_t locked(F call) {
        std::lock_guard<std::mutex> lock(mutex_);
        return call();
    }

    std::mutex mutex_;
};

}  // namespace rotorctl

#endif
