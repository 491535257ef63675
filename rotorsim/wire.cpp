#include "wire.h"

namespace rotorsim {

namespace {

// The controller's command table, written from its side of the wire.
const CommandRow kRows[] = {
    {AZEL_REQ_LOGON, "logon", 20, ReplyShape::Plain},
    {AZEL_REQ_LOGOUT, "logout", 20, ReplyShape::Plain},
    {AZEL_REQ_GET_ROTOR_CONFIG, "get-rotor-config", 12, ReplyShape::RotorConfig},
    {AZEL_REQ_SET_ROTOR_CONFIG, "set-rotor-config", 56, ReplyShape::Plain},
    {AZEL_REQ_GET_EL_MAP, "get-el-map", 16, ReplyShape::ElMap},
    {AZEL_REQ_GET_CONFIG, "get-config", 12, ReplyShape::Config},
    {AZEL_REQ_SET_CONFIG, "set-config", 32, ReplyShape::Plain},
    {AZEL_REQ_GET_ROTOR_ANGLE, "get-rotor-angle", 12, ReplyShape::RotorAngle},
    {AZEL_REQ_SET_ROTOR_ANGLE, "set-rotor-angle", 24, ReplyShape::Plain},
    {AZEL_REQ_GET_ALL_ROTOR_ANGLES, "get-all-rotor-angles", 12, ReplyShape::AllAngles},
    {AZEL_REQ_SET_ALL_ROTOR_ANGLES, "set-all-rotor-angles", 28, ReplyShape::Plain},
    {AZEL_REQ_STOP_ROTOR, "stop-rotor", 20, ReplyShape::StopEcho},
    {AZEL_REQ_STOP_ALL_ROTORS, "stop-all-rotors", 20, ReplyShape::Plain},
};

// One row a reply layout, in the order of ReplyShape. The map reply ends
// with its status, so one of its unread bytes 8..11 carries the balance.
constexpr ReplyLayout kLayouts[] = {
    //  shape                 length  status     balance
    {ReplyShape::Plain,       12,     10,        kLastByte},
    {ReplyShape::StopEcho,    12,     10,        kLastByte},
    {ReplyShape::RotorAngle,  16,     14,        kLastByte},
    {ReplyShape::AllAngles,   20,     18,        kLastByte},
    {ReplyShape::Config,      26,     24,        kLastByte},
    {ReplyShape::RotorConfig, 48,     46,        kLastByte},
    {ReplyShape::ElMap,       13,     kLastByte, 8},
};

constexpr bool layouts_in_shape_order() {
    for (std::size_t i = 0; i < sizeof kLayouts / sizeof kLayouts[0]; ++i)
        if (static_cast<std::size_t>(kLayouts[i].shape) != i) return false;
    return true;
}
static_assert(layouts_in_shape_order(), "kLayouts is indexed by ReplyShape");

std::size_t resolve(std::size_t offset, std::size_t length) { return offset == kLastByte ? length - 1 : offset; }

}  // namespace

std::uint8_t xor_bytes(const std::uint8_t *bytes, std::size_t count) {
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < count; ++i) x = static_cast<std::uint8_t>(x ^ bytes[i]);
    return x;
}

const CommandRow *find_command(std::uint16_t code) {
    for (const CommandRow &row : kRows)
        if (row.code == code) return &row;
    return nullptr;
}

const CommandRow *command_rows(std::size_t &count) {
    count = sizeof kRows / sizeof kRows[0];
    return kRows;
}

const ReplyLayout &reply_layout(ReplyShape shape) { return kLayouts[static_cast<std::size_t>(shape)]; }

std::size_t reply_length(ReplyShape shape) { return reply_layout(shape).length; }

std::size_t status_offset(ReplyShape shape, std::size_t length) {
    return resolve(reply_layout(shape).status, length);
}

std::size_t balance_offset(ReplyShape shape, std::size_t length) {
    return resolve(reply_layout(shape).balance, length);
}

void seal_reply(std::uint8_t *reply, std::size_t length, ReplyShape shape) {
    const std::size_t at = balance_offset(shape, length);
    reply[at] = 0;
    reply[at] = xor_bytes(reply, length);
}

}  // namespace rotorsim
