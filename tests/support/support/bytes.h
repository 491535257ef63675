// Byte helpers for the tests: hex text, the XOR checksum and little-endian
// fields of a message.
#ifndef TESTS_SUPPORT_BYTES_H
#define TESTS_SUPPORT_BYTES_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace support {

using Bytes = std::vector<std::uint8_t>;

Bytes hex(std::string_view text);                                     // "01 00 0b" -> bytes
std::string to_hex(const Bytes &bytes, std::string_view separator = " ");  // bytes -> "01 00 0B"
std::uint8_t xor_all(const Bytes &bytes);  // 0 over a whole valid message

std::uint16_t u16_at(const Bytes &b, std::size_t at);
void put_u16(Bytes &b, std::size_t at, std::uint16_t v);
float f32_at(const Bytes &b, std::size_t at);
void put_f32(Bytes &b, std::size_t at, float v);
Bytes f32_bytes(float v);
Bytes concat(std::initializer_list<Bytes> parts);  // the parts one after another

}  // namespace support

#endif
