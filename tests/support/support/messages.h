// Requests and replies for the test doubles, laid out by the controller's
// command table (rotorsim's wire table), so every double answers alike.
#ifndef TESTS_SUPPORT_MESSAGES_H
#define TESTS_SUPPORT_MESSAGES_H

#include "support/bytes.h"

namespace support {

// What the fake controller reports: the angle of a rotor, configuration
// byte i (both blocks) and map byte i, kMapBytes of them from reply byte 12.
inline float angle_of(std::uint16_t rotor) { return static_cast<float>(rotor) * 10.0f + 0.5f; }
inline std::uint8_t config_byte(int i) { return static_cast<std::uint8_t>(0x30 + i); }
inline std::uint8_t map_byte(int i) { return static_cast<std::uint8_t>(0xC0 ^ i); }
constexpr int kMapBytes = 32;

// Header with the frame words, code and length, the payload at byte 8, the
// checksum in the last byte.
Bytes request(std::uint16_t code, std::size_t length, const Bytes &payload = {}, std::uint16_t fw1 = 1,
              std::uint16_t fw2 = 1);
// The request length the table gives a code, 0 for an unknown code.
std::size_t request_length(std::uint16_t code);

// A sealed reply to `code` in the table's layout: frame words 1 and 1, the
// data bytes zero, `status` at its offset; a map reply carries map_bytes.
// Unknown codes get the plain 12-byte layout.
Bytes make_reply(std::uint16_t code, std::uint8_t status = 0, std::size_t map_bytes = 0);
// The valid reply the fake controller gives: frame words and echoes taken
// from the request, data as angle_of, config_byte and map_byte say.
Bytes controller_reply(const Bytes &request, std::uint8_t status = 0);
// Where the status of a reply to `code` of that length sits.
std::size_t status_at(std::uint16_t code, std::size_t length);
// Sets the balance byte the table gives the reply's code: XOR 0 again.
void seal(Bytes &reply);

// Layouts outside the table, for broken replies: `length` bytes, the status
// at status_offset, balanced in the last byte (byte 8 when the status is
// the last byte).
Bytes frame_reply(std::uint16_t code, std::size_t length, std::size_t status_offset, std::uint8_t status = 0);
void reseal(Bytes &reply, std::size_t balance_at);

}  // namespace support

#endif
