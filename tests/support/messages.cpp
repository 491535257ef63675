/*
 * Builds the requests and replies the tests exchange, with reply shapes and status positions
 * looked up in the rotorsim command table. A reply starts as zeroed bytes with header and status,
 * then gets its data fields, and is sealed last. frame_reply() bypasses the table and takes its
 * layout from the caller.
 */
#include "support/messages.h"

#include "wire.h"

namespace support {
namespace {

rotorsim::ReplyShape shape_of(std::uint16_t code) {
    const rotorsim::CommandRow *row = rotorsim::find_command(code);
    // An unknown code counts as Plain, so a reply can still be built for it.
    return row ? row->shape : rotorsim::ReplyShape::Plain;
}

// Header and status of a reply in the table's layout, data bytes zero.
Bytes blank_reply(std::uint16_t code, std::size_t map_bytes, std::uint8_t status) {
    const rotorsim::ReplyShape shape = shape_of(code);
    // map_bytes matters only for the ElMap shape; other shapes ignore it.
    const std::size_t length =
        rotorsim::reply_length(shape) + (shape == rotorsim::ReplyShape::ElMap ? map_bytes : 0);
    Bytes r(length, 0);
    put_u16(r, 0, 1);
    put_u16(r, 2, 1);
    put_u16(r, 4, static_cast<std::uint16_t>(code | rotorsim::kReplyBit));
    put_u16(r, 6, static_cast<std::uint16_t>(length));
    r[rotorsim::status_offset(shape, length)] = status;
    return r;
}

}  // namespace

// length is used as given, even when it differs from the table's, and must be at least 9 to keep
// the checksum out of the header.
Bytes request(std::uint16_t code, std::size_t length, const Bytes &payload, std::uint16_t fw1, std::uint16_t fw2) {
    Bytes r(length, 0);
    put_u16(r, 0, fw1);
    put_u16(r, 2, fw2);
    put_u16(r, 4, code);
    put_u16(r, 6, static_cast<std::uint16_t>(length));
    for (std::size_t i = 0; i < payload.size() && 8 + i < length - 1; ++i) r[8 + i] = payload[i];
    r[length - 1] = 0;
    r[length - 1] = xor_all(r);
    return r;
}

// 0 marks an unknown code and matches no real message size.
std::size_t request_length(std::uint16_t code) {
    const rotorsim::CommandRow *row = rotorsim::find_command(code);
    return row ? row->request_length : 0;
}

Bytes make_reply(std::uint16_t code, std::uint8_t status, std::size_t map_bytes) {
    Bytes r = blank_reply(code, map_bytes, status);
    seal(r);
    return r;
}

Bytes controller_reply(const Bytes &req, std::uint8_t status) {
    const std::uint16_t code = u16_at(req, 4);
    Bytes r = blank_reply(code, kMapBytes, status);
    // The request's own frame words replace the 1s set by blank_reply().
    for (std::size_t i = 0; i < 4; ++i) r[i] = req[i];
    switch (shape_of(code)) {
    case rotorsim::ReplyShape::Plain: break;
    // A request too short to hold byte 18 throws std::out_of_range here.
    case rotorsim::ReplyShape::StopEcho: r[9] = req.at(18); break;
    case rotorsim::ReplyShape::RotorAngle:
        put_f32(r, 8, angle_of(u16_at(req, 8)));
        r[12] = req.at(8);
        r[13] = req.at(9);
        break;
    case rotorsim::ReplyShape::AllAngles:
        put_f32(r, 8, angle_of(0));
        put_f32(r, 12, angle_of(1));
        break;
    case rotorsim::ReplyShape::Config:
        for (int i = 0; i < 13; ++i) r[8 + static_cast<std::size_t>(i)] = config_byte(i);
        break;
    case rotorsim::ReplyShape::RotorConfig:
        for (int i = 0; i < 36; ++i) r[8 + static_cast<std::size_t>(i)] = config_byte(i);
        break;
    case rotorsim::ReplyShape::ElMap:
        for (int i = 0; i < kMapBytes; ++i) r[12 + static_cast<std::size_t>(i)] = map_byte(i);
        break;
    }
    seal(r);
    return r;
}

std::size_t status_at(std::uint16_t code, std::size_t length) {
    return rotorsim::status_offset(shape_of(code), length);
}

// The mask clears bit 15 of the reply's code word, giving the plain code for the shape lookup.
void seal(Bytes &reply) { rotorsim::seal_reply(reply.data(), reply.size(), shape_of(u16_at(reply, 4) & 0x7FFF)); }

Bytes frame_reply(std::uint16_t code, std::size_t length, std::size_t status_offset, std::uint8_t status) {
    Bytes r(length, 0);
    put_u16(r, 0, 1);
    put_u16(r, 2, 1);
    put_u16(r, 4, static_cast<std::uint16_t>(code | rotorsim::kReplyBit));
    put_u16(r, 6, static_cast<std::uint16_t>(length));
    r[status_offset] = status;
    // The balancing byte must not overwrite the status: with length 25, status at 24 moves it to
    // 8, while status at 8 leaves it at 24.
    reseal(r, status_offset == length - 1 ? 8 : length - 1);
    return r;
}

// Run this after all other edits; the old byte at balance_at is lost.
void reseal(Bytes &reply, std::size_t balance_at) {
    reply[balance_at] = 0;
    reply[balance_at] = xor_all(reply);
}

}  // namespace support
