// Writes the seed corpus of the command fuzzer into the folder given
// (fuzz/corpus). Each file is one or more steps: an 11-byte step header
// (command index, flags, p, q, reply length, bytes in time, fault kind; see
// fuzz_commands.cpp) and the reply bytes the fake link serves. Valid
// replies are laid out by rotorsim's command table; the broken ones by
// hand, since breaking the layout is their point.
#include "wire.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

enum Cmd {
    LOGON, LOGOUT, STOP, STOP_ALL, GET_ANGLE, SET_ANGLE, GET_ALL, SET_ALL,
    GET_CONFIG, SET_CONFIG, GET_ROTOR_CONFIG, SET_ROTOR_CONFIG, GET_EL_MAP, kCommands
};
const std::uint16_t kCode[kCommands] = {0x01, 0x02, 0x0F, 0x10, 0x0B, 0x0C, 0x0D, 0x0E, 0x09, 0x0A, 0x03, 0x04, 0x05};
const char *const kName[kCommands] = {"logon", "logout", "stop_rotor", "stop_all", "get_angle", "set_angle",
                                      "get_all", "set_all", "get_config", "set_config", "get_rotor_config",
                                      "set_rotor_config", "get_el_map"};

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes le16(unsigned v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
Bytes le32f(std::initializer_list<float> vs) {
    Bytes b;
    for (float v : vs) {
        std::uint8_t at[4];
        rotorsim::put_f32(at, v);
        b.insert(b.end(), at, at + 4);
    }
    return b;
}
Bytes from_hex(const char *hex) {
    Bytes b;
    for (const char *p = hex; p[0] && p[1];) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        b.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return b;
}

using Fill = std::map<std::size_t, Bytes>;

// A reply in a layout of its own: `length` bytes, the status at status_at,
// balanced at check_at.
Bytes frame(std::uint16_t code, std::size_t length, const Fill &fill, std::uint8_t status, std::size_t status_at,
            std::size_t check_at) {
    Bytes r(length, 0);
    r[0] = 1;
    r[2] = 1;
    rotorsim::put_u16(&r[4], static_cast<std::uint16_t>(code | rotorsim::kReplyBit));
    rotorsim::put_u16(&r[6], static_cast<std::uint16_t>(length));
    for (const auto &[at, data] : fill)
        for (std::size_t i = 0; i < data.size(); ++i) r[at + i] = data[i];
    r[status_at] = status;
    r[check_at] = 0;
    r[check_at] = rotorsim::xor_bytes(r.data(), r.size());
    return r;
}

// A reply to cmd in the table's layout (map_bytes after the map reply's
// unread bytes 8..11).
Bytes table_reply(Cmd cmd, const Fill &fill = {}, std::uint8_t status = 0, std::size_t map_bytes = 0) {
    const rotorsim::ReplyShape shape = rotorsim::find_command(kCode[cmd])->shape;
    const std::size_t length =
        rotorsim::reply_length(shape) + (shape == rotorsim::ReplyShape::ElMap ? map_bytes : 0);
    return frame(kCode[cmd], length, fill, status, rotorsim::status_offset(shape, length),
                 rotorsim::balance_offset(shape, length));
}

Bytes step(Cmd cmd, const Bytes &data, unsigned flags = 0, unsigned p = 0, unsigned q = 0, int in_time = -1,
           bool busy = false, unsigned fault = 0) {
    const unsigned n = static_cast<unsigned>(data.size());
    Bytes head{static_cast<std::uint8_t>(cmd | (busy ? 0x80 : 0)), static_cast<std::uint8_t>(flags)};
    head = head + le16(p) + le16(q) + le16(n) + le16(in_time < 0 ? n : static_cast<unsigned>(in_time));
    head.push_back(static_cast<std::uint8_t>(fault));
    return head + data;
}

const Bytes kAngle = le32f({90.0f});
const Bytes kConfig = {3, 1, 0, 1, 0, 1, 0, 0, 3, 1, 0, 0, 1};
Bytes rotor_config() {
    Bytes b = le32f({-180.0f, 540.0f, 0.5f, 3.0f});
    for (std::uint8_t i = 1; i <= 20; ++i) b.push_back(i);
    return b;
}

Bytes valid(Cmd cmd, unsigned p = 0, unsigned q = 0) {
    switch (cmd) {
    case GET_ANGLE: return table_reply(cmd, {{8, kAngle}, {12, le16(p)}});
    case GET_ALL: return table_reply(cmd, {{8, le32f({90.0f, 45.0f})}});
    case GET_CONFIG: return table_reply(cmd, {{8, kConfig}});
    case GET_ROTOR_CONFIG: return table_reply(cmd, {{8, rotor_config()}});
    case GET_EL_MAP: {
        const std::size_t count = q - p + 1;
        Bytes map;
        for (std::size_t i = 0; i < count; ++i) map.push_back(static_cast<std::uint8_t>((7 * i + 1) & 0xFF));
        return table_reply(cmd, {{12, map}}, 0, count);
    }
    case STOP: return table_reply(cmd, {{9, {static_cast<std::uint8_t>(p & 0xFF)}}});
    default: return table_reply(cmd);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    std::map<std::string, Bytes> seeds;
    // One valid reply per command.
    for (int c = 0; c < kCommands; ++c) {
        const Cmd cmd = static_cast<Cmd>(c);
        unsigned p = (cmd == STOP || cmd == GET_ANGLE || cmd == GET_ROTOR_CONFIG) ? 1 : 0, q = 0;
        if (cmd == GET_EL_MAP) p = 0, q = 9;
        seeds[std::string("valid_") + kName[c]] = step(cmd, valid(cmd, p, q), 0, p, q);
    }
    // The get-angle example reply: rotor 0, 90 degrees.
    seeds["example_get_angle"] = step(GET_ANGLE, from_hex("01000100 0B801000 0000B442 0000006D"));
    // Status bytes 1, 2, 3, 4 and 200.
    for (int st : {1, 2, 3, 4, 200})
        seeds["status" + std::to_string(st) + "_get_config"] =
            step(GET_CONFIG, table_reply(GET_CONFIG, {{8, kConfig}}, static_cast<std::uint8_t>(st)));
    seeds["status1_el_map"] = step(GET_EL_MAP, table_reply(GET_EL_MAP, {}, 1, 3), 0, 0, 9);
    // Split: the reply's tail arrives after the wait, then the next command
    // gets its own reply.
    seeds["split_get_rotor_config"] =
        step(GET_ROTOR_CONFIG, valid(GET_ROTOR_CONFIG), 0, 0, 0, 20) + step(GET_ANGLE, valid(GET_ANGLE));
    seeds["split_header"] = step(GET_ALL, valid(GET_ALL), 0, 0, 0, 5) + step(LOGON, valid(LOGON));
    // Short: length words that do not reach the status byte or the data.
    seeds["short_get_config"] = step(GET_CONFIG, frame(0x09, 21, {{8, kConfig}}, 0, 20, 20));
    seeds["short_get_rotor_config"] = step(GET_ROTOR_CONFIG, frame(0x03, 46, {}, 0, 45, 45));
    seeds["short_get_angle"] = step(GET_ANGLE, frame(0x0B, 12, {}, 0, 10, 11));
    seeds["short_logon_header_only"] = step(LOGON, frame(0x01, 8, {}, 0, 7, 4));
    seeds["short_el_map_range"] = step(GET_EL_MAP, frame(0x05, 20, {}, 0, 19, 8), 0, 0, 9);
    seeds["short_length_word"] = step(GET_ANGLE, from_hex("01000100 0B800500"));
    // Oversized: length words beyond the buffer, and the largest reply.
    Bytes big = valid(GET_CONFIG);
    rotorsim::put_u16(&big[6], 600);
    seeds["oversized_600"] = step(GET_CONFIG, big + Bytes(600 - big.size(), 0));
    seeds["oversized_ffff"] = step(GET_ALL, from_hex("01000100 0D80FFFF") + Bytes(64, 0));
    seeds["largest_el_map"] = step(GET_EL_MAP, valid(GET_EL_MAP, 0, 514), 0, 0, 514);
    seeds["el_map_wide_range"] = step(GET_EL_MAP, valid(GET_EL_MAP, 0, 9), 0, 0, 0xFFFF);
    seeds["el_map_empty_range"] = step(GET_EL_MAP, valid(GET_EL_MAP, 0, 3), 0, 5, 4);
    // Echo and command-word faults.
    seeds["wrong_rotor_echo"] = step(GET_ANGLE, valid(GET_ANGLE, 1), 0, 2);
    seeds["wrong_stop_echo"] = step(STOP, valid(STOP, 1), 0, 0);
    const Bytes angle = valid(GET_ANGLE);
    seeds["no_bit15"] = step(GET_ANGLE, Bytes(angle.begin(), angle.begin() + 4) + Bytes{0x0B, 0x00} +
                                            Bytes(angle.begin() + 6, angle.end()));
    // Frame words, busy flag, link failures, null pointers.
    seeds["zero_frame_logon"] = step(LOGON, {}, 0x01) + step(LOGOUT, valid(LOGOUT));
    seeds["zero_frame_get_config"] = step(GET_CONFIG, valid(GET_CONFIG), 0x02);
    seeds["busy_get_angle"] = step(GET_ANGLE, valid(GET_ANGLE), 0, 0, 0, -1, true) + step(GET_ANGLE, valid(GET_ANGLE));
    seeds["short_write"] = step(SET_CONFIG, valid(SET_CONFIG), 0x04);
    seeds["link_failures"] = step(SET_ANGLE, valid(SET_ANGLE), 0x08) + step(SET_ALL, valid(SET_ALL), 0x10) +
                             step(GET_ALL, valid(GET_ALL), 0x18);
    seeds["link_exceptions"] = step(LOGON, valid(LOGON), 0x08, 0, 0, -1, false, 1) +
                               step(GET_CONFIG, valid(GET_CONFIG), 0x10, 0, 0, -1, false, 1) +
                               step(GET_ROTOR_CONFIG, valid(GET_ROTOR_CONFIG), 0x18, 0, 0, -1, false, 1) +
                               step(GET_ANGLE, valid(GET_ANGLE), 0x18, 0, 0, -1, false, 3);
    seeds["rest_read_fails"] = step(GET_ALL, valid(GET_ALL), 0x18, 0, 0, -1, false, 2);
    seeds["no_link"] = step(STOP_ALL, valid(STOP_ALL), 0x20);
    seeds["null_pointers"] = step(GET_CONFIG, valid(GET_CONFIG), 0x40) +
                             step(SET_ROTOR_CONFIG, valid(SET_ROTOR_CONFIG), 0x80) +
                             step(GET_EL_MAP, valid(GET_EL_MAP, 0, 9), 0x80, 0, 9);
    // Every command in one input.
    Bytes all;
    for (int c = 0; c < kCommands; ++c) all = all + step(static_cast<Cmd>(c), valid(static_cast<Cmd>(c)));
    seeds["all_commands"] = all;

    for (const auto &[name, data] : seeds) {
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            return 1;
        }
    }
    std::printf("wrote %zu seeds to %s\n", seeds.size(), argv[1]);
    return 0;
}
