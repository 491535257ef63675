#!/usr/bin/env python3
"""Writes the seed corpus of the command fuzzer into fuzz/corpus/.

Each file is one or more steps: an 11-byte step header (command index,
flags, p, q, reply length, bytes in time, fault kind; see
fuzz_commands.cpp) and the
reply bytes the fake link serves.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")

LOGON, LOGOUT, STOP, STOP_ALL, GET_ANGLE, SET_ANGLE, GET_ALL, SET_ALL, \
    GET_CONFIG, SET_CONFIG, GET_ROTOR_CONFIG, SET_ROTOR_CONFIG, GET_EL_MAP = range(13)
CODE = {LOGON: 0x01, LOGOUT: 0x02, STOP: 0x0F, STOP_ALL: 0x10, GET_ANGLE: 0x0B,
        SET_ANGLE: 0x0C, GET_ALL: 0x0D, SET_ALL: 0x0E, GET_CONFIG: 0x09,
        SET_CONFIG: 0x0A, GET_ROTOR_CONFIG: 0x03, SET_ROTOR_CONFIG: 0x04,
        GET_EL_MAP: 0x05}
NAME = {LOGON: "logon", LOGOUT: "logout", STOP: "stop_rotor", STOP_ALL: "stop_all",
        GET_ANGLE: "get_angle", SET_ANGLE: "set_angle", GET_ALL: "get_all",
        SET_ALL: "set_all", GET_CONFIG: "get_config", SET_CONFIG: "set_config",
        GET_ROTOR_CONFIG: "get_rotor_config", SET_ROTOR_CONFIG: "set_rotor_config",
        GET_EL_MAP: "get_el_map"}


def seal(reply, at):
    """Sets byte `at` so that the XOR over the whole reply is 0."""
    reply[at] = 0
    x = 0
    for b in reply:
        x ^= b
    reply[at] = x
    return reply


def reply(cmd, length, fill=None, status=0, status_at=None, check_at=None, code=None):
    r = bytearray(length)
    r[0:4] = b"\x01\x00\x01\x00"
    struct.pack_into("<HH", r, 4, (code if code is not None else CODE[cmd]) | 0x8000, length)
    for off, data in (fill or {}).items():
        r[off:off + len(data)] = data
    if status_at is None:
        status_at = length - 1
    r[status_at] = status
    return seal(r, check_at if check_at is not None else length - 1)


def status_reply(cmd, status=0, extra=None):
    return reply(cmd, 12, fill=extra, status=status, status_at=10)


def step(cmd, data, flags=0, p=0, q=0, in_time=None, busy=False, fault=0):
    if in_time is None:
        in_time = len(data)
    head = struct.pack("<BBHHHHB", cmd | (0x80 if busy else 0), flags, p, q, len(data), in_time, fault)
    return head + bytes(data)


ANGLE = struct.pack("<f", 90.0)
CONFIG = bytes([3, 1, 0, 1, 0, 1, 0, 0, 3, 1, 0, 0, 1])
ROTOR_CONFIG = struct.pack("<ffff", -180.0, 540.0, 0.5, 3.0) + bytes(range(1, 21))


def valid(cmd, p=0, q=0):
    if cmd == GET_ANGLE:
        return reply(cmd, 16, {8: ANGLE, 12: struct.pack("<H", p)}, status_at=14)
    if cmd == GET_ALL:
        return reply(cmd, 20, {8: struct.pack("<ff", 90.0, 45.0)}, status_at=18)
    if cmd == GET_CONFIG:
        return reply(cmd, 26, {8: CONFIG}, status_at=24)
    if cmd == GET_ROTOR_CONFIG:
        return reply(cmd, 48, {8: ROTOR_CONFIG}, status_at=46)
    if cmd == GET_EL_MAP:
        count = q - p + 1
        return reply(cmd, 12 + count + 1, {12: bytes((7 * i + 1) & 0xFF for i in range(count))},
                     check_at=8)
    if cmd == STOP:
        return status_reply(cmd, extra={9: bytes([p & 0xFF])})
    return status_reply(cmd)


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {}
    # One valid reply per command.
    for cmd in range(13):
        p, q = (1, 0) if cmd in (STOP, GET_ANGLE, GET_ROTOR_CONFIG) else (0, 0)
        if cmd == GET_EL_MAP:
            p, q = 0, 9
        seeds["valid_" + NAME[cmd]] = step(cmd, valid(cmd, p, q), p=p, q=q)
    # The get-angle example reply: rotor 0, 90 degrees.
    seeds["example_get_angle"] = step(GET_ANGLE, bytes.fromhex("01000100 0B801000 0000B442 0000006D"))
    # Status bytes 1, 2, 3, 4 and 200.
    for st in (1, 2, 3, 4, 200):
        seeds["status%d_get_config" % st] = step(
            GET_CONFIG, reply(GET_CONFIG, 26, {8: CONFIG}, status=st, status_at=24))
    seeds["status1_el_map"] = step(GET_EL_MAP, reply(GET_EL_MAP, 16, status=1, check_at=8), p=0, q=9)
    # Split: the reply's tail arrives after the wait, then the next command
    # gets its own reply.
    seeds["split_get_rotor_config"] = (
        step(GET_ROTOR_CONFIG, valid(GET_ROTOR_CONFIG), in_time=20)
        + step(GET_ANGLE, valid(GET_ANGLE)))
    seeds["split_header"] = step(GET_ALL, valid(GET_ALL), in_time=5) + step(LOGON, valid(LOGON))
    # Short: length words that do not reach the status byte or the data.
    seeds["short_get_config"] = step(GET_CONFIG, reply(GET_CONFIG, 21, {8: CONFIG}, status_at=20))
    seeds["short_get_rotor_config"] = step(GET_ROTOR_CONFIG, reply(GET_ROTOR_CONFIG, 46, status_at=45))
    seeds["short_get_angle"] = step(GET_ANGLE, reply(GET_ANGLE, 12, status_at=10))
    seeds["short_logon_header_only"] = step(LOGON, reply(LOGON, 8, check_at=4))
    seeds["short_el_map_range"] = step(GET_EL_MAP, reply(GET_EL_MAP, 20, check_at=8), p=0, q=9)
    seeds["short_length_word"] = step(GET_ANGLE, bytes.fromhex("01000100 0B800500"))
    # Oversized: length words beyond the buffer, and the largest reply.
    big = bytearray(valid(GET_CONFIG))
    struct.pack_into("<H", big, 6, 600)
    seeds["oversized_600"] = step(GET_CONFIG, bytes(big) + bytes(600 - len(big)))
    seeds["oversized_ffff"] = step(GET_ALL, bytes.fromhex("01000100 0D80FFFF") + bytes(64))
    seeds["largest_el_map"] = step(GET_EL_MAP, valid(GET_EL_MAP, 0, 514), p=0, q=514)
    seeds["el_map_wide_range"] = step(GET_EL_MAP, valid(GET_EL_MAP, 0, 9), p=0, q=0xFFFF)
    seeds["el_map_empty_range"] = step(GET_EL_MAP, valid(GET_EL_MAP, 0, 3), p=5, q=4)
    # Echo and command-word faults.
    seeds["wrong_rotor_echo"] = step(GET_ANGLE, valid(GET_ANGLE, 1), p=2)
    seeds["wrong_stop_echo"] = step(STOP, valid(STOP, 1), p=0)
    seeds["no_bit15"] = step(GET_ANGLE, reply(GET_ANGLE, 16, {8: ANGLE}, status_at=14, code=0x000B & 0x7FFF)
                             [:4] + b"\x0b\x00" + valid(GET_ANGLE)[6:])
    # Frame words, busy flag, link failures, null pointers.
    seeds["zero_frame_logon"] = step(LOGON, b"", flags=0x01) + step(LOGOUT, valid(LOGOUT))
    seeds["zero_frame_get_config"] = step(GET_CONFIG, valid(GET_CONFIG), flags=0x02)
    seeds["busy_get_angle"] = step(GET_ANGLE, valid(GET_ANGLE), busy=True) + step(GET_ANGLE, valid(GET_ANGLE))
    seeds["short_write"] = step(SET_CONFIG, valid(SET_CONFIG), flags=0x04)
    seeds["link_failures"] = (step(SET_ANGLE, valid(SET_ANGLE), flags=0x08)
                              + step(SET_ALL, valid(SET_ALL), flags=0x10)
                              + step(GET_ALL, valid(GET_ALL), flags=0x18))
    seeds["link_exceptions"] = (step(LOGON, valid(LOGON), flags=0x08, fault=1)
                                + step(GET_CONFIG, valid(GET_CONFIG), flags=0x10, fault=1)
                                + step(GET_ROTOR_CONFIG, valid(GET_ROTOR_CONFIG), flags=0x18, fault=1)
                                + step(GET_ANGLE, valid(GET_ANGLE), flags=0x18, fault=3))
    seeds["rest_read_fails"] = step(GET_ALL, valid(GET_ALL), flags=0x18, fault=2)
    seeds["no_link"] = step(STOP_ALL, valid(STOP_ALL), flags=0x20)
    seeds["null_pointers"] = (step(GET_CONFIG, valid(GET_CONFIG), flags=0x40)
                              + step(SET_ROTOR_CONFIG, valid(SET_ROTOR_CONFIG), flags=0x80)
                              + step(GET_EL_MAP, valid(GET_EL_MAP, 0, 9), flags=0x80, q=9))
    # Every command in one input.
    seeds["all_commands"] = b"".join(step(c, valid(c)) for c in range(13))
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print("wrote %d seeds to %s" % (len(seeds), OUT))


if __name__ == "__main__":
    main()
