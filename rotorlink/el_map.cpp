// Elevation map commands.
#include "internal.h"

#include <cstring>

namespace rl {
namespace {

// The map reply has no fixed length: its status is its last byte and the
// map bytes start at byte 12. Fields: code, request length, checksum offset,
// status offset (-1: last byte), shortest reply, refuses a zero frame word.
constexpr CommandRow kGetElMap{AZEL_REQ_GET_EL_MAP, 16, 15, -1, 9, true, 0, 0, 0};
constexpr std::size_t kMapStart = 12;

struct MapTarget {
    std::uint8_t *map;
    std::uint16_t first;
    std::uint16_t last;
};

std::int32_t copy_map(const std::uint8_t *reply, std::size_t reply_len, void *output) {
    const auto *a = static_cast<const MapTarget *>(output);
    if (a->last < a->first) return AZEL_OK;
    const std::size_t count = static_cast<std::size_t>(a->last - a->first) + 1;
    // Map bytes lie between byte 12 and the status byte.
    const std::size_t available = reply_len > kMapStart + 1 ? reply_len - 1 - kMapStart : 0;
    if (count > available) return AZEL_BAD_REPLY;
    std::memcpy(a->map + a->first, reply + kMapStart, count);
    return AZEL_OK;
}

}  // namespace
}  // namespace rl

using namespace rl;

extern "C" {

AZEL_API int32_t azel_get_el_map(const azel_el_map_args *args) {
    if (!args || !args->map) return AZEL_ERROR;
    MapTarget target{args->map, args->first, args->last};
    return run_command(kGetElMap, args->frame_word1, args->frame_word2, nullptr, nullptr, copy_map, &target);
}

// Writing the map is not part of the protocol: the call accepts its
// arguments and sends nothing.
AZEL_API int32_t azel_set_el_map(const void *, const void *) { return AZEL_OK; }

}  // extern "C"
