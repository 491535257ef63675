// Logon and motion commands.
#include "internal.h"

#include <cstring>

namespace rl {
namespace {

// Request payloads after the identifier (stop rotor, set angle, set all
// angles) and the rotor number of the reading commands.
constexpr std::size_t kStopRotorAt = 18;
// Reading commands send no identifier, so the rotor number takes the first payload bytes, 8 and 9.
constexpr std::size_t kReadRotorAt = kPayloadAt;
constexpr std::size_t kAngleAt = kAfterAppIdAt;            // 16: the angle, or the first of two
constexpr std::size_t kSecondAngleAt = kAngleAt + 4;       // 20
constexpr std::size_t kSetAngleRotorAt = kAngleAt + 4;     // 20
// The rotor number fills bytes 20 and 21, so this byte comes next and the checksum follows at 23,
// the last of 24.
constexpr std::size_t kSetAngleCalibrationAt = 22;
constexpr std::size_t kSetAllRotorAt = kSecondAngleAt + 4;  // 24
constexpr std::size_t kSetAllCalibrationAt = 26;

// With refuses_zero_frame off, a zero frame word does not stop the command: it is sent, no reply
// is read, and AZEL_OK means only that sending succeeded. The status byte at 10 sets the minimum
// reply length, 10 + 1 = 11.
constexpr CommandRow kLogon{.code = AZEL_REQ_LOGON, .request_length = 20, .checksum_at = 19,
                            .status_offset = 10, .min_reply_length = 11, .refuses_zero_frame = false};
constexpr CommandRow kLogout{.code = AZEL_REQ_LOGOUT, .request_length = 20, .checksum_at = 19,
                             .status_offset = 10, .min_reply_length = 11, .refuses_zero_frame = false};
// The reply echoes the rotor number at byte 9.
constexpr CommandRow kStopRotor{.code = AZEL_REQ_STOP_ROTOR, .request_length = 20, .checksum_at = 19,
                                .status_offset = 10, .min_reply_length = 11, .refuses_zero_frame = false,
                                .echo = {.reply_at = 9, .request_at = kStopRotorAt, .width = 1}};
// Only the identifier is filled in, at bytes 8 to 15; bytes 16 to 18 stay zero from the cleared
// buffer.
constexpr CommandRow kStopAll{.code = AZEL_REQ_STOP_ALL_ROTORS, .request_length = 20, .checksum_at = 19,
                              .status_offset = 10, .min_reply_length = 11, .refuses_zero_frame = false};
// The reply echoes the 16-bit rotor number after its angle.
constexpr CommandRow kGetAngle{.code = AZEL_REQ_GET_ROTOR_ANGLE, .request_length = 12, .checksum_at = 11,
                               .status_offset = 14, .min_reply_length = 15,
                               .echo = {.reply_at = 12, .request_at = kReadRotorAt, .width = 2}};
// refuses_zero_frame keeps its default of true here, so a zero frame word gives AZEL_BAD_PARAM and
// nothing is sent.
constexpr CommandRow kSetAngle{.code = AZEL_REQ_SET_ROTOR_ANGLE, .request_length = 24, .checksum_at = 23,
                               .status_offset = 10, .min_reply_length = 11};
// The two angles end at byte 15 and the status byte is at 18, so a minimum of 19 covers everything
// copy_angles reads.
constexpr CommandRow kGetAll{.code = AZEL_REQ_GET_ALL_ROTOR_ANGLES, .request_length = 12, .checksum_at = 11,
                             .status_offset = 18, .min_reply_length = 19};
constexpr CommandRow kSetAll{.code = AZEL_REQ_SET_ALL_ROTOR_ANGLES, .request_length = 28, .checksum_at = 27,
                             .status_offset = 10, .min_reply_length = 11};

void fill_app_id(std::uint8_t *request, const azel_logon_args &a) {
    std::memcpy(request + kAppIdAt, &a.app_id, sizeof a.app_id);
}

// The rotor byte sits at 18, right before the checksum, and is the byte the reply's echo is
// compared with.
void fill_stop(std::uint8_t *request, const azel_stop_args &a) {
    std::memcpy(request + kAppIdAt, &a.app_id, sizeof a.app_id);
    request[kStopRotorAt] = a.rotor;
}

// One template serves both reading records, but each instance takes exactly one type, as the type
// check in run_typed demands. Rotor 0x0102 goes out as 02 at byte 8 and 01 at byte 9.
template <class Args>
void fill_read_rotor(std::uint8_t *request, const Args &a) {
    put_u16(request + kReadRotorAt, a.rotor);
}

void fill_set_angle(std::uint8_t *request, const WithId<azel_angle_args> &in) {
    std::memcpy(request + kAppIdAt, in.id, sizeof *in.id);
    // The angle is copied in the machine's own byte order, while put_u16 fixes the rotor number's
    // order as low byte first.
    std::memcpy(request + kAngleAt, &in.args->angle, 4);
    put_u16(request + kSetAngleRotorAt, in.args->rotor);
    request[kSetAngleCalibrationAt] = in.args->calibration;
}

void fill_set_all(std::uint8_t *request, const WithId<azel_angles_args> &in) {
    std::memcpy(request + kAppIdAt, in.id, sizeof *in.id);
    std::memcpy(request + kAngleAt, &in.args->angles[0], 4);
    std::memcpy(request + kSecondAngleAt, &in.args->angles[1], 4);
    put_u16(request + kSetAllRotorAt, in.args->rotor);
    request[kSetAllCalibrationAt] = in.args->calibration;
}

// The length goes unchecked here because the row's minimum of 15 already covers the angle at bytes
// 8 to 11. Only the angle is written, so the caller's rotor number and frame words survive.
std::int32_t copy_angle(const std::uint8_t *reply, std::size_t, azel_angle_args &a) {
    std::memcpy(&a.angle, reply + kReplyDataAt, 4);
    return AZEL_OK;
}

std::int32_t copy_angles(const std::uint8_t *reply, std::size_t, azel_angles_args &a) {
    std::memcpy(&a.angles[0], reply + kReplyDataAt, 4);
    std::memcpy(&a.angles[1], reply + kReplyDataAt + 4, 4);
    return AZEL_OK;
}

// Logon, logout and stop-all differ only in their row. The null check has to come first, since
// run_typed reads the frame words through the reference before run_command starts.
std::int32_t logon_family(const CommandRow &row, const azel_logon_args *args) {
    if (!args) return AZEL_ERROR;
    return run_typed<fill_app_id>(row, *args);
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
    return run_typed<fill_stop>(kStopRotor, *args);
}

AZEL_API int32_t azel_get_rotor_angle(azel_angle_args *args) {
    if (!args) return AZEL_ERROR;
    // The same record is input and output. That works because fill reads the rotor number before
    // sending and copy writes the angle only after the reply has passed its checks; on failure the
    // old angle stays.
    return run_typed<fill_read_rotor<azel_angle_args>, copy_angle>(kGetAngle, *args, *args);
}

AZEL_API int32_t azel_set_rotor_angle(const azel_app_id *app_id, const azel_angle_args *args) {
    if (!app_id || !args) return AZEL_ERROR;
    // The frame words come from args through the WithId overload of record_of; app_id supplies
    // payload only. The temporary holds just the two pointers and lives until run_typed returns,
    // which is as long as fill needs it.
    return run_typed<fill_set_angle>(kSetAngle, WithId<azel_angle_args>{app_id, args});
}

AZEL_API int32_t azel_get_all_rotor_angles(azel_angles_args *args) {
    if (!args) return AZEL_ERROR;
    return run_typed<fill_read_rotor<azel_angles_args>, copy_angles>(kGetAll, *args, *args);
}

AZEL_API int32_t azel_set_all_rotor_angles(const azel_app_id *app_id, const azel_angles_args *args) {
    if (!app_id || !args) return AZEL_ERROR;
    // A null pointer gives AZEL_ERROR, whereas a zero frame word inside a valid record gives
    // AZEL_BAD_PARAM from run_command.
    return run_typed<fill_set_all>(kSetAll, WithId<azel_angles_args>{app_id, args});
}

}  // extern "C"
