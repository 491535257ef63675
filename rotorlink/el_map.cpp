// Elevation map commands.
#include "internal.h"

#include <cstring>

namespace rl {
namespace {

// The map reply has no fixed length: its status is its last byte and the
// map bytes start at byte 12.
constexpr CommandRow kGetElMap{.code = AZEL_REQ_GET_EL_MAP, .request_length = 16, .checksum_at = 15,
                               .status_offset = -1, .min_reply_length = 9};
constexpr std::size_t kMapStart = 12;

struct MapTarget {
    std::uint8_t *map;
    std::uint16_t first;
    std::uint16_t last;
};

std::int32_t copy_map(const std::uint8_t *reply, std::size_t reply_len, MapTarget &target) {
    if (target.last < target.first) return AZEL_OK;
    const std::size_t count = static_cast<std::size_t>(target.last - target.first) + 1;
    // Map bytes lie between byte 12 and the status byte.
    const std::size_t available = reply_len > kMapStart + 1 ? reply_len - 1 - kMapStart : 0;
    if (count > available) return AZEL_BAD_REPLY;
    std::memcpy(target.map + target.first, reply + kMapStart, count);
    return AZEL_OK;
}

}  // namespace
}  // namespace rl

using namespace rl;

extern "C" {

AZEL_API int32_t azel_get_el_map(const azel_el_map_args *args) {
    if (!args || !args->map) return AZEL_ERROR;
    MapTarget target{args->map, args->first, args->last};
    return run_typed<nullptr, copy_map>(kGetElMap, *args, target);
}

// Writing the map is not part of the protocol: the call accepts its
// arguments and sends nothing.
AZEL_API int32_t azel_set_el_map(const void *, const void *) { return AZEL_OK; }

}  // extern "C"
