// Controller configuration commands.
#include "internal.h"

#include <cstring>

namespace rl {
namespace {

static_assert(sizeof(azel_config) == 13, "the block travels as 13 bytes");

constexpr std::size_t kConfigAt = kAfterAppIdAt;  // 16

constexpr CommandRow kGetConfig{.code = AZEL_REQ_GET_CONFIG, .request_length = 12, .checksum_at = 11,
                                .status_offset = 24, .min_reply_length = 25};
// The one request whose checksum is not its last byte: byte 30 of 32.
constexpr CommandRow kSetConfig{.code = AZEL_REQ_SET_CONFIG, .request_length = 32, .checksum_at = 30,
                                .status_offset = 10, .min_reply_length = 11};

void fill_set_config(std::uint8_t *request, const WithId<azel_config_args> &in) {
    std::memcpy(request + kAppIdAt, in.id, sizeof *in.id);
    std::memcpy(request + kConfigAt, in.args->config, sizeof(azel_config));
}

}  // namespace
}  // namespace rl

using namespace rl;

extern "C" {

AZEL_API int32_t azel_get_config(const azel_config_args *args) {
    if (!args || !args->config) return AZEL_ERROR;
    return run_typed<nullptr, copy_block<azel_config>>(kGetConfig, *args, *args->config);
}

AZEL_API int32_t azel_set_config(const azel_app_id *app_id, const azel_config_args *args) {
    if (!app_id || !args || !args->config) return AZEL_ERROR;
    return run_typed<fill_set_config>(kSetConfig, WithId<azel_config_args>{app_id, args});
}

}  // extern "C"
