/*
 * Converts between hex text and bytes, and reads or writes little-endian words and floats inside a
 * buffer. The accessors index with at(), so a bad offset throws std::out_of_range and the buffer
 * never grows; size a message before putting fields in it.
 */
#include "support/bytes.h"

#include <cstring>

namespace support {

// Skips non-hex characters even inside a pair: "1 2,3" yields the single byte 0x12, and the
// unpaired 3 is dropped. In "0x12" the leading 0 still counts as a digit.
Bytes hex(std::string_view text) {
    Bytes out;
    unsigned value = 0;
    int digits = 0;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        value = value * 16 + static_cast<unsigned>(v);
        if (++digits == 2) {
            out.push_back(static_cast<std::uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    return out;
}

std::string to_hex(const Bytes &bytes, std::string_view separator) {
    static const char digit[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += separator;
        s += digit[bytes[i] >> 4];
        s += digit[bytes[i] & 15];
    }
    return s;
}

std::uint8_t xor_all(const Bytes &bytes) {
    std::uint8_t x = 0;
    for (std::uint8_t b : bytes) x = static_cast<std::uint8_t>(x ^ b);
    return x;
}

std::uint16_t u16_at(const Bytes &b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// Stores 0x1234 as 34 12. When only the second offset is out of range, the first byte is already
// written as at() throws.
void put_u16(Bytes &b, std::size_t at, std::uint16_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

float f32_at(const Bytes &b, std::size_t at) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = bits << 8 | b.at(at + static_cast<std::size_t>(i));
    float v;
    // memcpy moves the bit pattern without breaking the aliasing rules a pointer cast would.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void put_f32(Bytes &b, std::size_t at, float v) {
    const Bytes le = f32_bytes(v);
    for (std::size_t i = 0; i < 4; ++i) b.at(at + i) = le[i];
}

Bytes f32_bytes(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace support
