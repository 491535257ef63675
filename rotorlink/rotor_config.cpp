// Rotor configuration commands.
#include "internal.h"

#include <cstring>

namespace rl {
namespace {

static_assert(sizeof(azel_rotor_config) == 36, "the block travels as 36 bytes");

// Fields: code, request length, checksum offset, status offset, shortest
// reply, refuses a zero frame word, echo (none).
constexpr CommandRow kGetRotorConfig{AZEL_REQ_GET_ROTOR_CONFIG, 12, 11, 46, 47, true, 0, 0, 0};
constexpr CommandRow kSetRotorConfig{AZEL_REQ_SET_ROTOR_CONFIG, 56, 55, 10, 11, true, 0, 0, 0};

void fill_get_rotor_config(std::uint8_t *request, const void *input) {
    put_u16(request + 8, static_cast<const azel_rotor_config_args *>(input)->rotor);
}

void fill_set_rotor_config(std::uint8_t *request, const void *input) {
    const auto *in = static_cast<const WithId<azel_rotor_config_args> *>(input);
    std::memcpy(request + 8, in->id, 8);
    std::memcpy(request + 16, in->args->config, sizeof(azel_rotor_config));
    put_u16(request + 52, in->args->rotor);
}

std::int32_t copy_rotor_config(const std::uint8_t *reply, std::size_t, void *output) {
    std::memcpy(output, reply + 8, sizeof(azel_rotor_config));
    return AZEL_OK;
}

}  // namespace
}  // namespace rl

using namespace rl;

extern "C" {

AZEL_API int32_t azel_get_rotor_config(const azel_rotor_config_args *args) {
    if (!args || !args->config) return AZEL_ERROR;
    return run_command(kGetRotorConfig, args->frame_word1, args->frame_word2, fill_get_rotor_config, args,
                       copy_rotor_config, args->config);
}

AZEL_API int32_t azel_set_rotor_config(const azel_app_id *app_id, const azel_rotor_config_args *args) {
    if (!app_id || !args || !args->config) return AZEL_ERROR;
    const WithId<azel_rotor_config_args> in{app_id, args};
    return run_command(kSetRotorConfig, args->frame_word1, args->frame_word2, fill_set_rotor_config, &in,
                       nullptr, nullptr);
}

}  // extern "C"
