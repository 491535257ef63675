// Rotor configuration commands.
#include "internal.h"

#include <cstring>

namespace rl {
namespace {

// The set request copies this struct whole with memcpy, so a size change would move the rotor
// number behind it and break the fixed lengths below.
static_assert(sizeof(azel_rotor_config) == 36, "the block travels as 36 bytes");

constexpr std::size_t kReadRotorAt = kPayloadAt;
constexpr std::size_t kRotorConfigAt = kAfterAppIdAt;                         // 16
constexpr std::size_t kSetRotorAt = kRotorConfigAt + sizeof(azel_rotor_config);  // 52

// In both rows the checksum is the last request byte, and the minimum reply just reaches the
// status byte: 46 + 1 = 47.
constexpr CommandRow kGetRotorConfig{.code = AZEL_REQ_GET_ROTOR_CONFIG, .request_length = 12,
                                     .checksum_at = 11, .status_offset = 46, .min_reply_length = 47};
constexpr CommandRow kSetRotorConfig{.code = AZEL_REQ_SET_ROTOR_CONFIG, .request_length = 56,
                                     .checksum_at = 55, .status_offset = 10, .min_reply_length = 11};

void fill_get_rotor_config(std::uint8_t *request, const azel_rotor_config_args &a) {
    put_u16(request + kReadRotorAt, a.rotor);
}

// Dereferences id, args and config unchecked; azel_set_rotor_config rejects nulls first. The last
// write ends at byte 53, short of the checksum at 55.
void fill_set_rotor_config(std::uint8_t *request, const WithId<azel_rotor_config_args> &in) {
    std::memcpy(request + kAppIdAt, in.id, sizeof *in.id);
    std::memcpy(request + kRotorConfigAt, in.args->config, sizeof(azel_rotor_config));
    put_u16(request + kSetRotorAt, in.args->rotor);
}

}  // namespace
}  // namespace rl

using namespace rl;

extern "C" {

// args is const, but the block it points to is the output.
AZEL_API int32_t azel_get_rotor_config(const azel_rotor_config_args *args) {
    if (!args || !args->config) return AZEL_ERROR;
    return run_typed<fill_get_rotor_config, copy_block<azel_rotor_config>>(kGetRotorConfig, *args, *args->config);
}

// WithId carries both pointers because the filler takes a single input.
AZEL_API int32_t azel_set_rotor_config(const azel_app_id *app_id, const azel_rotor_config_args *args) {
    if (!app_id || !args || !args->config) return AZEL_ERROR;
    return run_typed<fill_set_rotor_config>(kSetRotorConfig, WithId<azel_rotor_config_args>{app_id, args});
}

}  // extern "C"
