#include "locked_link.h"

namespace rotorctl {

namespace {
template <typename T>
T framed() {
    T args{};
    args.frame_word1 = 1;
    args.frame_word2 = 1;
    return args;
}

azel_logon_args identified(const azel_app_id &id) {
    auto a = framed<azel_logon_args>();
    a.app_id = id;
    return a;
}
}  // namespace

std::int32_t LockedLink::new_app_id(azel_app_id &id) {
    return locked([&] { return azel_new_app_id(&id); });
}

std::int32_t LockedLink::open(const LinkSpec &link) {
    return locked([&] {
        if (link.kind == LinkSpec::Tcp) return azel_eth_init(link.target.c_str(), link.number);
        if (link.kind == LinkSpec::Serial) return azel_com_init(link.target.c_str(), link.number);
        return static_cast<std::int32_t>(AZEL_ERROR);
    });
}

std::int32_t LockedLink::close() {
    return locked([] { return azel_free(); });
}

std::int32_t LockedLink::logon(const azel_app_id &id) {
    auto a = identified(id);
    return locked([&] { return azel_logon(&a); });
}

std::int32_t LockedLink::logout(const azel_app_id &id) {
    auto a = identified(id);
    return locked([&] { return azel_logout(&a); });
}

std::int32_t LockedLink::stop(const azel_app_id &id, std::uint8_t rotor) {
    auto a = framed<azel_stop_args>();
    a.app_id = id;
    a.rotor = rotor;
    return locked([&] { return azel_stop_rotor(&a); });
}

std::int32_t LockedLink::stop_all(const azel_app_id &id) {
    auto a = identified(id);
    return locked([&] { return azel_stop_all_rotors(&a); });
}

std::int32_t LockedLink::get_angle(std::uint16_t rotor, float &angle) {
    auto a = framed<azel_angle_args>();
    a.rotor = rotor;
    const std::int32_t rc = locked([&] { return azel_get_rotor_angle(&a); });
    if (rc == AZEL_OK) angle = a.angle;
    return rc;
}

std::int32_t LockedLink::get_angles(float angles[2]) {
    auto a = framed<azel_angles_args>();
    const std::int32_t rc = locked([&] { return azel_get_all_rotor_angles(&a); });
    if (rc == AZEL_OK) {
        angles[0] = a.angles[0];
        angles[1] = a.angles[1];
    }
    return rc;
}

std::int32_t LockedLink::set_angle(const azel_app_id &id, std::uint16_t rotor, float angle,
                                   bool calibration) {
    auto a = framed<azel_angle_args>();
    a.rotor = rotor;
    a.angle = angle;
    a.calibration = calibration ? 1 : 0;
    return locked([&] { return azel_set_rotor_angle(&id, &a); });
}

std::int32_t LockedLink::set_angles(const azel_app_id &id, float angle0, float angle1,
                                    bool calibration) {
    auto a = framed<azel_angles_args>();
    a.angles[0] = angle0;
    a.angles[1] = angle1;
    a.calibration = calibration ? 1 : 0;
    return locked([&] { return azel_set_all_rotor_angles(&id, &a); });
}

std::int32_t LockedLink::get_config(azel_config &config) {
    auto a = framed<azel_config_args>();
    a.config = &config;
    return locked([&] { return azel_get_config(&a); });
}

std::int32_t LockedLink::set_config(const azel_app_id &id, const azel_config &config) {
    azel_config copy = config;
    auto a = framed<azel_config_args>();
    a.config = &copy;
    return locked([&] { return azel_set_config(&id, &a); });
}

std::int32_t LockedLink::get_rotor_config(std::uint16_t rotor, azel_rotor_config &config) {
    auto a = framed<azel_rotor_config_args>();
    a.rotor = rotor;
    a.config = &config;
    return locked([&] { return azel_get_rotor_config(&a); });
}

std::int32_t LockedLink::set_rotor_config(const azel_app_id &id, std::uint16_t rotor,
                                          const azel_rotor_config &config) {
    azel_rotor_config copy = config;
    auto a = framed<azel_rotor_config_args>();
    a.rotor = rotor;
    a.config = &copy;
    return locked([&] { return azel_set_rotor_config(&id, &a); });
}

std::int32_t LockedLink::get_el_map(std::uint16_t first, std::uint16_t last,
                                    std::vector<std::uint8_t> &map) {
    map.assign(static_cast<std::size_t>(last) + 1, 0);
    auto a = framed<azel_el_map_args>();
    a.map = map.data();
    a.first = first;
    a.last = last;
    return locked([&] { return azel_get_el_map(&a); });
}

}  // namespace rotorctl
