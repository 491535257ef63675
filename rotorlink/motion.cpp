// Logon and motion commands.
#include "internal.h"

#include <cstring>

namespace rl {
namespace {

// Fields: code, request length, checksum offset, status offset, shortest
// reply, refuses a zero frame word, echo (reply offset, request offset, width).
constexpr CommandRow kLogon{AZEL_REQ_LOGON, 20, 19, 10, 11, false, 0, 0, 0};
constexpr CommandRow kLogout{AZEL_REQ_LOGOUT, 20, 19, 10, 11, false, 0, 0, 0};
constexpr CommandRow kStopRotor{AZEL_REQ_STOP_ROTOR, 20, 19, 10, 11, false, 9, 18, 1};
constexpr CommandRow kStopAll{AZEL_REQ_STOP_ALL_ROTORS, 20, 19, 10, 11, false, 0, 0, 0};
constexpr CommandRow kGetAngle{AZEL_REQ_GET_ROTOR_ANGLE, 12, 11, 14, 15, true, 12, 8, 2};
constexpr CommandRow kSetAngle{AZEL_REQ_SET_ROTOR_ANGLE, 24, 23, 10, 11, true, 0, 0, 0};
constexpr CommandRow kGetAll{AZEL_REQ_GET_ALL_ROTOR_ANGLES, 12, 11, 18, 19, true, 0, 0, 0};
constexpr CommandRow kSetAll{AZEL_REQ_SET_ALL_ROTOR_ANGLES, 28, 27, 10, 11, true, 0, 0, 0};

void fill_app_id(std::uint8_t *request, const void *input) {
    std::memcpy(request + 8, &static_cast<const azel_logon_args *>(input)->app_id, 8);
}

void fill_stop(std::uint8_t *request, const void *input) {
    const auto *a = static_cast<const azel_stop_args *>(input);
    std::memcpy(request + 8, &a->app_id, 8);
    request[18] = a->rotor;
}

void fill_rotor_u16(std::uint8_t *request, const void *input) {
    put_u16(request + 8, *static_cast<const std::uint16_t *>(input));
}

void fill_set_angle(std::uint8_t *request, const void *input) {
    const auto *in = static_cast<const WithId<azel_angle_args> *>(input);
    std::memcpy(request + 8, in->id, 8);
    std::memcpy(request + 16, &in->args->angle, 4);
    put_u16(request + 20, in->args->rotor);
    request[22] = in->args->calibration;
}

void fill_set_all(std::uint8_t *request, const void *input) {
    const auto *in = static_cast<const WithId<azel_angles_args> *>(input);
    std::memcpy(request + 8, in->id, 8);
    std::memcpy(request + 16, &in->args->angles[0], 4);
    std::memcpy(request + 20, &in->args->angles[1], 4);
    put_u16(request + 24, in->args->rotor);
    request[26] = in->args->calibration;
}

std::int32_t copy_angle(const std::uint8_t *reply, std::size_t, void *output) {
    std::memcpy(&static_cast<azel_angle_args *>(output)->angle, reply + 8, 4);
    return AZEL_OK;
}

std::int32_t copy_angles(const std::uint8_t *reply, std::size_t, void *output) {
    auto *a = static_cast<azel_angles_args *>(output);
    std::memcpy(&a->angles[0], reply + 8, 4);
    std::memcpy(&a->angles[1], reply + 12, 4);
    return AZEL_OK;
}

std::int32_t logon_family(const CommandRow &row, const azel_logon_args *args) {
    if (!args) return AZEL_ERROR;
    return run_command(row, args->frame_word1, args->frame_word2, fill_app_id, args, nullptr, nullptr);
}

}  // namespace
}  // namespace rl

using namespace rl;

extern "C" {

AZEL_API int32_t azel_logon(const azel_logon_args *args) { return logon_family(kLogon, args); }

AZEL_API int32_t azel_logout(const azel_logon_args *args) { return logon_family(kLogout, args); }

AZEL_API int32_t azel_stop_all_rotors(const azel_logon_args *args) { return logon_family(kStopAll, args); }

AZEL_API int32_t azel_stop_rotor(const azel_stop_args *args) {
    if (!args) return AZEL_ERROR;
    return run_command(kStopRotor, args->frame_word1, args->frame_word2, fill_stop, args, nullptr, nullptr);
}

AZEL_API int32_t azel_get_rotor_angle(azel_angle_args *args) {
    if (!args) return AZEL_ERROR;
    return run_command(kGetAngle, args->frame_word1, args->frame_word2, fill_rotor_u16, &args->rotor,
                       copy_angle, args);
}

AZEL_API int32_t azel_set_rotor_angle(const azel_app_id *app_id, const azel_angle_args *args) {
    if (!app_id || !args) return AZEL_ERROR;
    const WithId<azel_angle_args> in{app_id, args};
    return run_command(kSetAngle, args->frame_word1, args->frame_word2, fill_set_angle, &in, nullptr, nullptr);
}

AZEL_API int32_t azel_get_all_rotor_angles(azel_angles_args *args) {
    if (!args) return AZEL_ERROR;
    return run_command(kGetAll, args->frame_word1, args->frame_word2, fill_rotor_u16, &args->rotor,
                       copy_angles, args);
}

AZEL_API int32_t azel_set_all_rotor_angles(const azel_app_id *app_id, const azel_angles_args *args) {
    if (!app_id || !args) return AZEL_ERROR;
    const WithId<azel_angles_args> in{app_id, args};
    return run_command(kSetAll, args->frame_word1, args->frame_word2, fill_set_all, &in, nullptr, nullptr);
}

}  // extern "C"
