// Request framing, the exchange over the link and the reply checks.
#include "internal.h"

namespace rl {

std::uint8_t xor_checksum(const std::uint8_t *bytes, long count) {
    std::uint8_t sum = 0;
    for (long i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum ^ bytes[i]);
    return sum;
}

std::int32_t map_status(std::uint8_t status) {
    switch (status) {
    case 0: return AZEL_OK;
    case 1: return AZEL_DEVICE_IN_USE;
    case 2:
    case 3: return AZEL_BAD_PARAM;
    default: return AZEL_ERROR;
    }
}

std::int32_t exchange(Link *link, const std::uint8_t *request, std::size_t request_len,
                      std::uint8_t *reply, std::size_t &reply_len) {
    reply_len = 0;
    if (!link) return AZEL_ERROR;
    if (!link->purge()) return AZEL_ERROR;

    std::size_t moved = 0;
    if (!link->write(request, request_len, moved)) return AZEL_ERROR;
    if (moved != request_len) return AZEL_SEND_FAILED;
    if (!reply) return AZEL_OK;

    // One read usually brings the whole reply. Bytes that came past its
    // length word are ignored, and what is still on the link is the next
    // purge's: neither is taken for the next reply.
    std::size_t got = 0;
    if (!link->read_at_least(reply, kHeaderSize, kMessageSize, got)) return AZEL_ERROR;
    if (got < kHeaderSize) return AZEL_RECV_FAILED;

    // A length the buffer cannot hold is refused before anything more is read.
    const std::size_t length = get_u16(reply + 6);
    if (length < kHeaderSize || length > kMessageSize) return AZEL_BAD_REPLY;

    if (got < length) {
        const std::size_t rest = length - got;
        if (!link->read(reply + got, rest, moved)) return AZEL_ERROR;
        if (moved != rest) return AZEL_RECV_FAILED;
    }
    reply_len = length;
    return AZEL_OK;
}

std::int32_t check_reply(const CommandRow &row, const std::uint8_t *request,
                         const std::uint8_t *reply, std::size_t reply_len) {
    if (get_u16(reply + 4) != (row.code | 0x8000u)) return AZEL_BAD_REPLY;

    // Zeros that never arrived must not pass for a status or for data, and
    // no check may look past the bytes received (the echo lies inside the
    // minimum length), so the length is checked before the echo.
    if (reply_len < row.min_reply_length) return AZEL_BAD_REPLY;

    for (std::size_t i = 0; i < row.echo.width; ++i)
        if (reply[row.echo.reply_at + i] != request[row.echo.request_at + i]) return AZEL_BAD_REPLY;

    if (xor_checksum(reply, static_cast<long>(reply_len)) != 0) return AZEL_BAD_REPLY;

    const std::size_t status_at =
        row.status_offset < 0 ? reply_len - 1 : static_cast<std::size_t>(row.status_offset);
    return map_status(reply[status_at]);
}

}  // namespace rl
