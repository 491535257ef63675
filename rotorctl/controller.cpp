#include "controller.h"

namespace rotorctl {

namespace {
template <typename T>
T framed() {
    T args{};
    args.frame_word1 = 1;
    args.frame_word2 = 1;
    return args;
}
}  // namespace

std::int32_t Controller::open(const LinkSpec &link) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (link.kind == LinkSpec::Tcp) return azel_eth_init(link.target.c_str(), link.number);
    if (link.kind == LinkSpec::Serial) return azel_com_init(link.target.c_str(), link.number);
    return AZEL_ERROR;
}

std::int32_t Controller::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    return azel_free();
}

std::int32_t Controller::logon(const azel_app_id &id) {
    auto a = framed<azel_logon_args>();
    a.app_id = id;
    std::lock_guard<std::mutex> lock(mutex_);
    return azel_logon(&a);
}

std::int32_t Controller::logout(const azel_app_id &id) {
    auto a = framed<azel_logon_args>();
    a.app_id = id;
    std::lock_guard<std::mutex> lock(mutex_);
    return azel_logout(&a);
}

std::int32_t Controller::stop(const azel_app_id &id, std::uint8_t rotor) {
    auto a = framed<azel_stop_args>();
    a.app_id = id;
    a.rotor = rotor;
    std::lock_guard<std::mutex> lock(mutex_);
    return azel_stop_rotor(&a);
}

std::int32_t Controller::stop_all(const azel_app_id &id) {
    auto a = framed<azel_logon_args>();
    a.app_id = id;
    std::lock_guard<std::mutex> lock(mutex_);
    return azel_stop_all_rotors(&a);
}

std::int32_t Controller::get_angle(std::uint16_t rotor, float &angle) {
    auto a = framed<azel_angle_args>();
    a.rotor = rotor;
    std::int32_t rc;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rc = azel_get_rotor_angle(&a);
    }
    if (rc == AZEL_OK) angle = a.angle;
    return rc;
}

std::int32_t Controller::get_angles(float angles[2]) {
    auto a = framed<azel_angles_args>();
    std::int32_t rc;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rc = azel_get_all_rotor_angles(&a);
    }
    if (rc == AZEL_OK) {
        angles[0] = a.angles[0];
        angles[1] = a.angles[1];
    }
    return rc;
}

std::int32_t Controller::set_angle(const azel_app_id &id, std::uint16_t rotor, float angle,
                                   bool calibration) {
    auto a = framed<azel_angle_args>();
    a.rotor = rotor;
    a.angle = angle;
    a.calibration = calibration ? 1 : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return azel_set_rotor_angle(&id, &a);
}

std::int32_t Controller::set_angles(const azel_app_id &id, float angle0, float angle1,
                                    bool calibration) {
    auto a = framed<azel_angles_args>();
    a.angles[0] = angle0;
    a.angles[1] = angle1;
    a.calibration = calibration ? 1 : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return azel_set_all_rotor_angles(&id, &a);
}

std::int32_t Controller::get_config(azel_config &config) {
    auto a = framed<azel_config_args>();
    a.config = &config;
    std::lock_guard<std::mutex> lock(mutex_);
    return azel_get_config(&a);
}

std::int32_t Controller::set_config(const azel_app_id &id, const azel_config &config) {
    azel_config copy = config;
    auto a = framed<azel_config_args>();
    a.config = &copy;
    std::lock_guard<std::mutex> lock(mutex_);
    return azel_set_config(&id, &a);
}

std::int32_t Controller::get_rotor_config(std::uint16_t rotor, azel_rotor_config &config) {
    auto a = framed<azel_rotor_config_args>();
    a.rotor = rotor;
    a.config = &config;
    std::lock_guard<std::mutex> lock(mutex_);
    return azel_get_rotor_config(&a);
}

std::int32_t Controller::set_rotor_config(const azel_app_id &id, std::uint16_t rotor,
                                          const azel_rotor_config &config) {
    azel_rotor_config copy = config;
    auto a = framed<azel_rotor_config_args>();
    a.rotor = rotor;
    a.config = &copy;
    std::lock_guard<std::mutex> lock(mutex_);
    return azel_set_rotor_config(&id, &a);
}

std::int32_t Controller::get_el_map(std::uint16_t first, std::uint16_t last,
                                    std::vector<std::uint8_t> &map) {
    map.assign(static_cast<std::size_t>(last) + 1, 0);
    auto a = framed<azel_el_map_args>();
    a.map = map.data();
    a.first = first;
    a.last = last;
    std::lock_guard<std::mutex> lock(mutex_);
    return azel_get_el_map(&a);
}

}  // namespace rotorctl
