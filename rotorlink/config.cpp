// Controller configuration commands.
#include "internal.h"

#include <cstring>

namespace rl {
namespace {

static_assert(sizeof(azel_config) == 13, "the block travels as 13 bytes");

// Fields: code, request length, checksum offset, status offset, shortest
// reply, refuses a zero frame word, echo (none).
constexpr CommandRow kGetConfig{AZEL_REQ_GET_CONFIG, 12, 11, 24, 25, true, 0, 0, 0};
// The one request whose checksum is not its last byte: byte 30 of 32.
constexpr CommandRow kSetConfig{AZEL_REQ_SET_CONFIG, 32, 30, 10, 11, true, 0, 0, 0};

void fill_set_config(std::uint8_t *request, const void *input) {
    const auto *in = static_cast<const WithId<azel_config_args> *>(input);
    std::memcpy(request + 8, in->id, 8);
    std::memcpy(request + 16, in->args->config, sizeof(azel_config));
}

std::int32_t copy_config(const std::uint8_t *reply, std::size_t, void *output) {
    std::memcpy(output, reply + 8, sizeof(azel_config));
    return AZEL_OK;
}

}  // namespace
}  // namespace rl

using namespace rl;

extern "C" {

AZEL_API int32_t azel_get_config(const azel_config_args *args) {
    if (!args || !args->config) return AZEL_ERROR;
    return run_command(kGetConfig, args->frame_word1, args->frame_word2, nullptr, nullptr, copy_config,
                       args->config);
}

AZEL_API int32_t azel_set_config(const azel_app_id *app_id, const azel_config_args *args) {
    if (!app_id || !args || !args->config) return AZEL_ERROR;
    const WithId<azel_config_args> in{app_id, args};
    return run_command(kSetConfig, args->frame_word1, args->frame_word2, fill_set_config, &in, nullptr,
                       nullptr);
}

}  // extern "C"
