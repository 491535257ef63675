// The controller's side of the wire: byte helpers, the checksum and the
// table of commands the controller answers, with the request length it
// expects and the layout of the reply it sends back.
#ifndef ROTORSIM_WIRE_H
#define ROTORSIM_WIRE_H

#include "rotorlink.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rotorsim {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kMaxMessage = AZEL_MAX_MESSAGE;
constexpr std::size_t kMinRequest = 9;  // header and checksum
constexpr std::uint16_t kReplyBit = 0x8000;

inline std::uint16_t get_u16(const std::uint8_t *at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline void put_u16(std::uint8_t *at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}
inline float get_f32(const std::uint8_t *at) {
    std::uint32_t bits = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
inline void put_f32(std::uint8_t *at, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// XOR of count bytes; a valid message XORs to 0 over its whole length.
std::uint8_t xor_bytes(const std::uint8_t *bytes, std::size_t count);

// The layouts of the replies; each command's row names one.
enum class ReplyShape {
    Plain,        // status at 10, length 12
    StopEcho,     // as Plain, byte 9 echoes the rotor of request byte 18
    RotorAngle,   // 8..11 angle, 12..13 rotor echo, status 14, length 16
    AllAngles,    // 8..11 and 12..15 angles, status 18, length 20
    Config,       // 8..20 block, status 24, length 26
    RotorConfig,  // 8..43 block, status 46, length 48
    ElMap,        // 8..11 unread, map from 12, status last, variable length
};

// Stands for the last byte of a reply, wherever its length puts it.
constexpr std::size_t kLastByte = static_cast<std::size_t>(-1);

// Where a reply of one shape keeps what.
struct ReplyLayout {
    ReplyShape shape;
    std::size_t length;   // fixed length (ElMap: without any map bytes)
    std::size_t status;   // offset of the status byte, or kLastByte
    std::size_t balance;  // offset of the byte that makes the XOR 0, or kLastByte
};

const ReplyLayout &reply_layout(ReplyShape shape);

struct CommandRow {
    std::uint16_t code;
    const char *name;
    std::uint16_t request_length;
    ReplyShape shape;
};

// The row of a known command code, or nullptr.
const CommandRow *find_command(std::uint16_t code);

// Every row, for tests and the help text.
const CommandRow *command_rows(std::size_t &count);

// Fixed reply length of a shape (ElMap: the length without any map bytes).
std::size_t reply_length(ReplyShape shape);
// Offset of the status byte in a reply of that shape and total length.
std::size_t status_offset(ReplyShape shape, std::size_t length);
// Offset of the byte set last so that the whole reply XORs to 0.
std::size_t balance_offset(ReplyShape shape, std::size_t length);

// Sets the balance byte so that the XOR over the whole reply is 0.
void seal_reply(std::uint8_t *reply, std::size_t length, ReplyShape shape);

}  // namespace rotorsim

#endif
