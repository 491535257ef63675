// The link tests both wire test programs run, the one against rotorlink.so
// and the one against rotorlink.dll under Windows: request bytes, reply
// checks, copy-out, frame-word rules, time-outs, split and stale replies,
// the busy flag and the TCP failures.
//
// Included by a test program after it has declared: Library (the loaded
// library, every export a member), FakeController (a ControllerScript with
// tcp_port() and overlaps()), Transport (with Transport::tcp),
// transport_name(Transport), transport_unavailable(Transport) (why a
// transport cannot be tested in this run, or null), open_link(controller,
// com_init, eth_init), and kNotAPort, link names that are no serial port.
// The including program instantiates LinkTest over its transports.
#ifndef TESTS_SUPPORT_LINK_SUITE_H
#define TESTS_SUPPORT_LINK_SUITE_H

#include "support/controller_script.h"
#include "support/messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace support;

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

const azel_app_id kExampleId{0x69040095u, 0x008F6903u};  // bytes 95 00 04 69 03 69 8F 00

// Runs its tests once per transport, each with a freshly loaded library and its own controller.
class LinkTest : public ::testing::TestWithParam<Transport> {
protected:
    // A skip or a failed assertion returns from here and keeps the test body from running;
    // TearDown is called all the same.
    void SetUp() override {
        if (const char *why = transport_unavailable(GetParam())) GTEST_SKIP() << why;
        ctl = std::make_unique<FakeController>(GetParam());
        ASSERT_EQ(open_link(*ctl, lib.com_init, lib.eth_init), AZEL_OK);
    }
    // Closes the link while the controller still exists, as members are destroyed only after
    // TearDown.
    void TearDown() override { lib.free(); }
    // Sends the caller's value in and copies the field back whatever the result, so a marker put
    // into angle beforehand shows whether the library wrote to it.
    std::int32_t get_angle(std::uint16_t rotor, float &angle) {
        azel_angle_args a{1, 1, rotor, angle, 0};
        const std::int32_t r = lib.get_rotor_angle(&a);
        angle = a.angle;
        return r;
    }

    // Declared before ctl, so it is destroyed after it and the library stays loaded until the
    // controller is gone.
    Library lib;
    std::unique_ptr<FakeController> ctl;
};

// ---- Request bytes ----------------------------------------------------------

struct RequestCase {
    const char *name;
    std::function<std::int32_t(Library &)> call;
    const char *expected;  // whole request, hex
};

// set_config sends this block and its expected bytes are zeros there, so no get call may use it as
// its target; g_read_config exists for that.
azel_config g_zero_config{};
azel_config g_read_config{};  // the reply fills it
azel_rotor_config g_rotor_config{};

std::vector<RequestCase> request_cases() {
    // Static so that lambdas without captures can use it, and so that it is still there when they
    // run after this function has returned.
    static const azel_app_id zero{0, 0};
    // The get_angle bytes show the layout, low byte first: frame words 1 and 1, command 0x0B,
    // total length 0x0C = 12, rotor 1, a zero byte and the checksum. 01^01^0B^0C^01 = 06, the last
    // byte, so the XOR over the whole message is 0. The final 1 in its arguments does not travel;
    // the same field does in set_angle, just before the checksum.
    return {
        {"logon", [](Library &l) { azel_logon_args a{1, 1, kExampleId}; return l.logon(&a); },
         "01 00 01 00 01 00 14 00 95 00 04 69 03 69 8F 00 00 00 00 08"},
        {"logout", [](Library &l) { azel_logon_args a{1, 1, kExampleId}; return l.logout(&a); },
         "01 00 01 00 02 00 14 00 95 00 04 69 03 69 8F 00 00 00 00 0B"},
        {"stop_all", [](Library &l) { azel_logon_args a{1, 1, kExampleId}; return l.stop_all_rotors(&a); },
         "01 00 01 00 10 00 14 00 95 00 04 69 03 69 8F 00 00 00 00 19"},
        {"stop_rotor", [](Library &l) { azel_stop_args a{1, 1, kExampleId, 1}; return l.stop_rotor(&a); },
         "01 00 01 00 0F 00 14 00 95 00 04 69 03 69 8F 00 00 00 01 07"},
        {"get_angle", [](Library &l) { azel_angle_args a{1, 1, 1, 0.0f, 1}; return l.get_rotor_angle(&a); },
         "01 00 01 00 0B 00 0C 00 01 00 00 06"},
        {"get_angles", [](Library &l) { azel_angles_args a{1, 1, 0, {0, 0}, 0}; return l.get_all_rotor_angles(&a); },
         "01 00 01 00 0D 00 0C 00 00 00 00 01"},
        {"set_angle",
         [](Library &l) { azel_angle_args a{1, 1, 1, 90.0f, 1}; return l.set_rotor_angle(&kExampleId, &a); },
         "01 00 01 00 0C 00 18 00 95 00 04 69 03 69 8F 00 00 00 B4 42 01 00 01 FF"},
        {"set_angles",
         [](Library &l) { azel_angles_args a{1, 1, 0, {10.0f, 20.0f}, 0}; return l.set_all_rotor_angles(&zero, &a); },
         "01 00 01 00 0E 00 1C 00 00 00 00 00 00 00 00 00 00 00 20 41 00 00 A0 41 00 00 00 92"},
        {"get_config", [](Library &l) { azel_config_args a{1, 1, &g_read_config}; return l.get_config(&a); },
         "01 00 01 00 09 00 0C 00 00 00 00 05"},
        {"set_config",
         [](Library &l) { azel_config_args a{1, 1, &g_zero_config}; return l.set_config(&zero, &a); },
         "01 00 01 00 0A 00 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 2A 00"},
        {"get_rotor_config",
         [](Library &l) { azel_rotor_config_args a{1, 1, 1, &g_rotor_config}; return l.get_rotor_config(&a); },
         "01 00 01 00 03 00 0C 00 01 00 00 0E"},
        {"set_rotor_config",
         [](Library &l) {
             // -180.0 travels as 00 00 34 C3 and 540.0 as 00 00 07 44. The A5 in the reserved
             // field must appear at request byte 50, which shows that reserved bytes are sent as
             // given and not cleared.
             azel_rotor_config c{};
             c.min_angle = -180.0f;
             c.max_angle = 540.0f;
             c.reserved[0] = 0xA5;
             azel_rotor_config_args a{1, 1, 1, &c};
             return l.set_rotor_config(&zero, &a);
         },
         "01 00 01 00 04 00 38 00 00 00 00 00 00 00 00 00 00 00 34 C3 00 00 07 44 00 00 00 00 00 00 00 00"
         " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 A5 00 01 00 00 2C"},
        {"get_el_map",
         [](Library &l) {
             // The range 3 to 9 is nowhere in the expected bytes: the request asks for the map as
             // a whole, and the range matters only when the reply is copied out.
             std::uint8_t map[16] = {};
             azel_el_map_args a{1, 1, map, 3, 9};
             return l.get_el_map(&a);
         },
         "01 00 01 00 05 00 10 00 00 00 00 00 00 00 00 15"},
    };
}

TEST_P(LinkTest, EveryRequestHasItsExactBytesAndAZeroXor) {
    for (const auto &c : request_cases()) {
        SCOPED_TRACE(c.name);
        // Earlier cases have left their requests in the record, so the wait counts from here.
        const std::size_t before = ctl->request_count();
        EXPECT_EQ(c.call(lib), AZEL_OK);
        ASSERT_TRUE(ctl->wait_requests(before + 1, 2s));
        // requests() returns a copy of the list, so the last message is copied out before that
        // temporary is gone.
        const Bytes sent = ctl->requests().back();
        // Passing the expected text through hex and back gives both sides the same spelling, and a
        // mismatch prints as readable bytes.
        EXPECT_EQ(to_hex(sent), to_hex(hex(c.expected)));
        EXPECT_EQ(xor_all(sent), 0);
    }
}

// ---- Reply checks -------------------------------------------------------------

struct ReplyCase {
    const char *name;
    std::function<Bytes()> reply;
    std::int32_t result;
};

// The get-angle reply for rotor 0 carrying 90.0 degrees.
Bytes angle_reply() { return hex("01 00 01 00 0B 80 10 00 00 00 B4 42 00 00 00 6D"); }

// Works on its own copy. Sealing again leaves the new value as the only thing wrong; without it
// the checksum is wrong too, as when B4 becomes B5 at byte 10 and the XOR ends at 01 instead of 0.
Bytes with(Bytes r, std::size_t at, std::uint8_t value, bool keep_xor = true) {
    r[at] = value;
    if (keep_xor) seal(r);
    return r;
}

TEST_P(LinkTest, ReplyChecksRunInOrderAndCopyOnlyOnSuccess) {
    // In the 16-byte angle reply bytes 4 and 5 hold the echoed command with bit 15 set, 6 and 7
    // the length, 8 to 11 the angle, 12 the rotor, 14 the status and 15 the checksum. Cases with
    // two faults fix the order of the checks: a bad echo or checksum must win over status 1. The
    // length bytes 11 02 make 529, one above the limit.
    const std::vector<ReplyCase> cases = {
        {"valid", angle_reply, AZEL_OK},
        {"echo lacks bit 15", [] { return with(angle_reply(), 5, 0x00); }, AZEL_BAD_REPLY},
        {"other command echoed", [] { return with(angle_reply(), 4, 0x0D); }, AZEL_BAD_REPLY},
        {"other rotor echoed", [] { return with(angle_reply(), 12, 0x01); }, AZEL_BAD_REPLY},
        {"one byte corrupted", [] { return with(angle_reply(), 10, 0xB5, false); }, AZEL_BAD_REPLY},
        {"status 1", [] { return with(angle_reply(), 14, 1); }, AZEL_DEVICE_IN_USE},
        {"status 2", [] { return with(angle_reply(), 14, 2); }, AZEL_BAD_PARAM},
        {"status 3", [] { return with(angle_reply(), 14, 3); }, AZEL_BAD_PARAM},
        {"status 4", [] { return with(angle_reply(), 14, 4); }, AZEL_ERROR},
        {"status 200", [] { return with(angle_reply(), 14, 200); }, AZEL_ERROR},
        {"bad echo outranks status", [] { return with(with(angle_reply(), 14, 1), 5, 0x00); }, AZEL_BAD_REPLY},
        {"bad checksum outranks status", [] { return with(with(angle_reply(), 14, 1), 9, 0x11, false); },
         AZEL_BAD_REPLY},
        {"length word below 8",
         [] { Bytes r = angle_reply(); r[6] = 7; reseal(r, 15); return Bytes(r.begin(), r.begin() + 8); },
         AZEL_BAD_REPLY},
        {"length word above 528", [] { return with(with(angle_reply(), 6, 0x11), 7, 0x02); }, AZEL_BAD_REPLY},
        {"too short for its status",
         [] { Bytes r = frame_reply(0x0B, 12, 10); r[8] = 0; r[9] = 0; reseal(r, 11); return r; }, AZEL_BAD_REPLY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ctl->script({Action::Reply(c.reply())});
        // A marker the reply does not carry, so a value copied out before a check failed would
        // show up.
        float angle = -1.0f;
        EXPECT_EQ(get_angle(0, angle), c.result);
        EXPECT_EQ(angle, c.result == AZEL_OK ? 90.0f : -1.0f);
    }
}

TEST_P(LinkTest, StopRotorReplyMustEchoTheRotor) {
    azel_stop_args a{1, 1, kExampleId, 1};
    Bytes good = make_reply(0x0F);
    // Byte 9 is where the stop reply names the rotor. The message is sealed again after the
    // change, so the checksum cannot be what decides.
    good[9] = 1;
    seal(good);
    // The second reply keeps byte 9 as make_reply built it and must be refused, although the
    // request is the same.
    ctl->script({Action::Reply(good), Action::Reply(make_reply(0x0F))});
    EXPECT_EQ(lib.stop_rotor(&a), AZEL_OK);
    EXPECT_EQ(lib.stop_rotor(&a), AZEL_BAD_REPLY);
}

TEST_P(LinkTest, GetAllAnglesCopiesBothAnglesOnlyOnSuccess) {
    Bytes r = make_reply(0x0D);
    // Both values are exact in binary floating point, so comparing them with == is sound.
    const float a0 = 123.5f, a1 = -7.25f;
    put_f32(r, 8, a0);
    put_f32(r, 12, a1);
    seal(r);
    // Two 4-byte angles from byte 8 end at 16, and the status sits at byte 18. The second reply
    // carries the same angles with status 2, so only the status can stop the copy.
    ctl->script({Action::Reply(r), Action::Reply(with(r, 18, 2))});
    azel_angles_args args{1, 1, 0, {1.0f, 2.0f}, 0};
    EXPECT_EQ(lib.get_all_rotor_angles(&args), AZEL_OK);
    EXPECT_EQ(args.angles[0], a0);
    EXPECT_EQ(args.angles[1], a1);
    args.angles[0] = args.angles[1] = 5.0f;
    EXPECT_EQ(lib.get_all_rotor_angles(&args), AZEL_BAD_PARAM);
    EXPECT_EQ(args.angles[0], 5.0f);
    EXPECT_EQ(args.angles[1], 5.0f);
}

TEST_P(LinkTest, ConfigBlocksTravelByteForByte) {
    Bytes cfg = make_reply(0x09);
    // Each byte differs from its neighbours (0x48 at byte 8, 0x49 at byte 9), so a block copied
    // from a shifted position cannot compare equal.
    for (std::size_t i = 8; i < 24; ++i) cfg[i] = static_cast<std::uint8_t>(0x40 + i);  // 21..23 beyond the block
    seal(cfg);
    Bytes rotor = make_reply(0x03);
    // The block covers bytes 8 to 43. Bytes 44 and 45 are filled as well, and the reply must still
    // be accepted.
    for (std::size_t i = 8; i < 46; ++i) rotor[i] = static_cast<std::uint8_t>(0x80 + i);
    seal(rotor);
    ctl->script({Action::Reply(cfg), Action::Reply(with(cfg, 24, 3)), Action::Reply(rotor),
                 Action::Reply(with(rotor, 46, 2))});

    azel_config block;
    // 0xEE occurs in neither reply's filled range (0x48 to 0x57 and 0x88 to 0xAD), so a byte that
    // still holds it was not written.
    std::memset(&block, 0xEE, sizeof block);
    azel_config_args ca{1, 1, &block};
    EXPECT_EQ(lib.get_config(&ca), AZEL_OK);
    EXPECT_EQ(to_hex(Bytes(reinterpret_cast<std::uint8_t *>(&block), reinterpret_cast<std::uint8_t *>(&block) + 13)),
              to_hex(Bytes(cfg.begin() + 8, cfg.begin() + 21)));
    std::memset(&block, 0xEE, sizeof block);
    EXPECT_EQ(lib.get_config(&ca), AZEL_BAD_PARAM);
    EXPECT_EQ(block.template_, 0xEE);
    EXPECT_EQ(block.pair_rotors, 0xEE);

    azel_rotor_config rc;
    std::memset(&rc, 0xEE, sizeof rc);
    azel_rotor_config_args ra{1, 1, 1, &rc};
    EXPECT_EQ(lib.get_rotor_config(&ra), AZEL_OK);
    EXPECT_EQ(0, std::memcmp(&rc, &rotor[8], 36));  // reserved bytes included
    std::memset(&rc, 0xEE, sizeof rc);
    EXPECT_EQ(lib.get_rotor_config(&ra), AZEL_BAD_PARAM);
    EXPECT_EQ(rc.reserved[1], 0xEE);

    // A block read and written back travels unchanged in the set request.
    ctl->script({Action::Reply(rotor)});
    ASSERT_EQ(lib.get_rotor_config(&ra), AZEL_OK);
    // The script is used up by now, so the controller answers this one with its automatic reply.
    EXPECT_EQ(lib.set_rotor_config(&kExampleId, &ra), AZEL_OK);
    const Bytes set = ctl->requests().back();
    // The set request carries 8 bytes of application id between header and block, so the block
    // starts at 16 there but at 8 in the reply; both stretches are 36 bytes long.
    EXPECT_EQ(to_hex(Bytes(set.begin() + 16, set.begin() + 52)), to_hex(Bytes(rotor.begin() + 8, rotor.begin() + 44)));
}

Bytes map_reply(std::size_t map_bytes, std::uint8_t status = 0) {
    Bytes r = make_reply(0x05, status, map_bytes);
    // The map starts at reply byte 12 and its values count up from 100, so each copied byte tells
    // which position of the reply it came from.
    for (std::size_t i = 0; i < map_bytes; ++i) r[12 + i] = static_cast<std::uint8_t>(100 + i);
    seal(r);
    return r;
}

TEST_P(LinkTest, ElevationMapFillsOnlyTheAskedRange) {
    struct Case {
        const char *name;
        Bytes reply;
        // Both ends are included: 5 to 14 means ten bytes.
        std::uint16_t first, last;
        std::int32_t result;
        int copied_from;  // first buffer index written, -1 for none
    };
    // For 5 to 14 the first map byte of the reply, 100, must land in map[5] and 109 in map[14];
    // the reply is not indexed by first. A last below first asks for nothing and succeeds with an
    // empty map. Ten bytes asked of a reply with four fail as a whole, without a partial copy.
    const std::vector<Case> cases = {
        {"0..9", map_reply(10), 0, 9, AZEL_OK, 0},
        {"5..14 from reply byte 12", map_reply(16), 5, 14, AZEL_OK, 5},
        {"last below first", map_reply(0), 5, 4, AZEL_OK, -1},
        {"range beyond the reply", map_reply(4), 0, 9, AZEL_BAD_REPLY, -1},
        {"status is the last byte", map_reply(10, 1), 0, 9, AZEL_DEVICE_IN_USE, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ctl->script({Action::Reply(c.reply)});
        std::uint8_t map[32];
        std::memset(map, 0xEE, sizeof map);
        azel_el_map_args a{1, 1, map, c.first, c.last};
        EXPECT_EQ(lib.get_el_map(&a), c.result);
        // Walks the whole buffer, not just the range, so a write before first or after last is
        // caught too.
        for (int i = 0; i < 32; ++i) {
            const bool inside = c.copied_from >= 0 && i >= c.first && i <= c.last;
            EXPECT_EQ(map[i], inside ? 100 + (i - c.first) : 0xEE) << "index " << i;
        }
    }
}

// ---- Frame words ------------------------------------------------------------------

TEST_P(LinkTest, ZeroFrameWordSendsWithoutReadingForLogonFamily) {
    // With a silent controller, a call that waited for a reply would run into its time-out and
    // fail, so AZEL_OK shows that nothing was read. The rows zero the first word, the second or
    // both, since one zero is enough.
    ctl->set_silent_by_default(true);
    const std::vector<std::pair<const char *, std::function<std::int32_t()>>> calls = {
        {"logon", [&] { azel_logon_args a{0, 1, kExampleId}; return lib.logon(&a); }},
        {"logout", [&] { azel_logon_args a{1, 0, kExampleId}; return lib.logout(&a); }},
        {"stop_all", [&] { azel_logon_args a{0, 0, kExampleId}; return lib.stop_all_rotors(&a); }},
        {"stop_rotor", [&] { azel_stop_args a{0, 1, kExampleId, 1}; return lib.stop_rotor(&a); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        const std::size_t before = ctl->request_count();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(call(), AZEL_OK);
        EXPECT_LT(elapsed_ms(start), 500) << "no reply may be awaited";
        // The call returns without an answer, so the request may still be on its way and has to be
        // waited for.
        ASSERT_TRUE(ctl->wait_requests(before + 1, 2s));
        EXPECT_EQ(ctl->requests().back().size(), 20u);
    }
}

TEST_P(LinkTest, ZeroFrameWordIsRefusedBeforeSendingByCommandsThatNeedTheReply) {
    azel_config cfg{};
    azel_rotor_config rc{};
    std::uint8_t map[4] = {};
    // The rows vary which frame word is zero; either one must lead to the refusal. The first row
    // also checks that the caller's angle is left alone.
    const std::vector<std::pair<const char *, std::function<std::int32_t()>>> calls = {
        {"get_angle", [&] { azel_angle_args a{0, 1, 0, 7.0f, 0}; auto r = lib.get_rotor_angle(&a); EXPECT_EQ(a.angle, 7.0f); return r; }},
        {"get_angles", [&] { azel_angles_args a{1, 0, 0, {0, 0}, 0}; return lib.get_all_rotor_angles(&a); }},
        {"set_angle", [&] { azel_angle_args a{0, 1, 0, 0, 0}; return lib.set_rotor_angle(&kExampleId, &a); }},
        {"set_angles", [&] { azel_angles_args a{1, 0, 0, {0, 0}, 0}; return lib.set_all_rotor_angles(&kExampleId, &a); }},
        {"get_config", [&] { azel_config_args a{0, 1, &cfg}; return lib.get_config(&a); }},
        {"set_config", [&] { azel_config_args a{1, 0, &cfg}; return lib.set_config(&kExampleId, &a); }},
        {"get_rotor_config", [&] { azel_rotor_config_args a{0, 0, 0, &rc}; return lib.get_rotor_config(&a); }},
        {"set_rotor_config", [&] { azel_rotor_config_args a{1, 0, 0, &rc}; return lib.set_rotor_config(&kExampleId, &a); }},
        {"get_el_map", [&] { azel_el_map_args a{1, 0, map, 0, 1}; return lib.get_el_map(&a); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), AZEL_BAD_PARAM);
    }
    // Something that is sent afterwards is the first request the controller sees.
    float angle = 0;
    ctl->script({Action::Reply(angle_reply())});
    EXPECT_EQ(get_angle(0, angle), AZEL_OK);
    ASSERT_TRUE(ctl->wait_requests(1, 2s));
    // Bytes arrive in the order they were sent, so a request leaked by one of the refused calls
    // would have been recorded before this one and the count would exceed 1.
    EXPECT_EQ(ctl->request_count(), 1u);
}

// ---- Time-outs and split replies ------------------------------------------------

TEST_P(LinkTest, SilentOrHeaderOnlyControllerCostsAboutOneSecond) {
    // A header without its remainder must cost the same as no answer at all: one time-out, the
    // same result and an untouched angle.
    for (auto action : {Action::Silent(), Action::HeaderOnly(angle_reply())}) {
        ctl->script({action});
        float angle = -1.0f;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(get_angle(0, angle), AZEL_RECV_FAILED);
        const auto took = elapsed_ms(start);
        std::printf("silent controller (%s): %lld ms\n", transport_name(GetParam()), static_cast<long long>(took));
        // The lower bound shows that the library really waited; the upper one would catch a wait
        // that is started afresh several times.
        EXPECT_GE(took, 950);
        EXPECT_LT(took, 2500);
        EXPECT_EQ(angle, -1.0f);
    }
}

TEST_P(LinkTest, ReadingCommandsAlsoTimeOutOnASilentController) {
    ctl->set_silent_by_default(true);
    azel_config cfg{};
    azel_config_args a{1, 1, &cfg};
    EXPECT_EQ(lib.get_config(&a), AZEL_RECV_FAILED);
}

TEST_P(LinkTest, ReplyInSeveralPiecesIsGathered) {
    // The 16 bytes are halved, so the first piece is exactly the 8-byte header and the rest
    // follows 150 ms later.
    ctl->script({Action::Split(angle_reply(), 150)});
    float angle = 0;
    EXPECT_EQ(get_angle(0, angle), AZEL_OK);
    EXPECT_EQ(angle, 90.0f);
}

TEST_P(LinkTest, LateTailOfAnEarlierReplyIsDiscarded) {
    Bytes late = angle_reply();
    const float eleven = 11.0f;
    put_f32(late, 8, eleven);
    seal(late);
    // 1200 ms is longer than the library's wait of about a second, so the first call gives up
    // before its reply is sent. That reply is valid and names the same command and rotor, so the
    // reply checks cannot tell it from the right one; only its 11.0 gives it away.
    ctl->script({Action::Delay(late, 1200), Action::Reply(angle_reply())});
    float angle = 0;
    EXPECT_EQ(get_angle(0, angle), AZEL_RECV_FAILED);
    // About 1000 ms of waiting plus these 500 pass the 1200 ms mark, so the old reply lies unread
    // when the next request goes out.
    std::this_thread::sleep_for(500ms);  // the late reply is now waiting on the link
    EXPECT_EQ(get_angle(0, angle), AZEL_OK);
    EXPECT_EQ(angle, 90.0f);
}

TEST_P(LinkTest, BytesPastTheLengthWordAreNotTakenForTheNextReply) {
    Bytes stale = angle_reply();
    put_f32(stale, 8, 11.0f);
    seal(stale);
    Bytes more = angle_reply();
    // Two whole replies of 16 bytes each. Halving the 32 bytes cuts exactly between them, so in
    // the split case the extra one comes 100 ms after a complete answer.
    more.insert(more.end(), stale.begin(), stale.end());
    // In one piece with the reply, and arriving after it (Split halves it).
    for (auto action : {Action::Reply(more), Action::Split(more, 100)}) {
        // The real second answer is held back 200 ms, so a leftover 11.0 still in the input would
        // be read first and fail the check.
        ctl->script({action, Action::Delay(angle_reply(), 200)});
        float angle = 0;
        EXPECT_EQ(get_angle(0, angle), AZEL_OK);
        EXPECT_EQ(angle, 90.0f);
        std::this_thread::sleep_for(150ms);  // the extra reply has arrived
        // Reset so that the 90.0 expected below can only come from the second call.
        angle = 0;
        EXPECT_EQ(get_angle(0, angle), AZEL_OK);
        EXPECT_EQ(angle, 90.0f);
    }
}

// ---- Busy flag ------------------------------------------------------------------

TEST_P(LinkTest, SecondCallerIsBusyWhileAnExchangeRuns) {
    // 600 ms keeps the exchange open long enough for the calls below, yet stays under the
    // time-out, so the first call can still succeed.
    ctl->script({Action::Delay(angle_reply(), 600)});
    std::int32_t first = -100;
    float first_angle = 0;
    std::thread t([&] { first = get_angle(0, first_angle); });
    // The recorded request shows that the other thread is inside its exchange; without this wait
    // the calls below might come first.
    ASSERT_TRUE(ctl->wait_requests(1, 2s));

    azel_angle_args zero_frame{0, 0, 0, 0, 0};
    float angle = 0;
    azel_app_id id{};
    EXPECT_EQ(get_angle(0, angle), AZEL_BUSY);
    EXPECT_EQ(lib.get_rotor_angle(&zero_frame), AZEL_BUSY);  // busy wins over the refusal
    // Closing or replacing the link must be refused as well, since the running exchange is still
    // using it.
    EXPECT_EQ(lib.free(), AZEL_BUSY);
    EXPECT_EQ(lib.com_init("/dev/null", 9600), AZEL_BUSY);
    EXPECT_EQ(lib.eth_init("127.0.0.1", 1), AZEL_BUSY);
    EXPECT_EQ(lib.new_app_id(&id), AZEL_OK);  // touches no shared state
    EXPECT_EQ(lib.set_el_map(nullptr, nullptr), AZEL_OK);
    // first and first_angle are written by the thread and may be read only after the join.
    t.join();
    EXPECT_EQ(first, AZEL_OK);
    EXPECT_EQ(first_angle, 90.0f);
    // None of the refused calls may have put a request on the link.
    EXPECT_EQ(ctl->request_count(), 1u);
    EXPECT_EQ(ctl->overlaps(), 0);
    // The link survived every refused call.
    ctl->script({Action::Reply(angle_reply())});
    EXPECT_EQ(get_angle(0, angle), AZEL_OK);
}

// ---- TCP ----------------------------------------------------------------------

TEST(TcpLink, DroppedConnectionIsASendFailureNotASignal) {
    Library lib;
    FakeController ctl(Transport::tcp);
    ASSERT_EQ(lib.eth_init("127.0.0.1", ctl.tcp_port()), AZEL_OK);
    ctl.script({Action::Close()});
    azel_logon_args a{1, 1, kExampleId};
    EXPECT_EQ(lib.logon(&a), AZEL_RECV_FAILED);  // the request went out, then the peer left
    std::this_thread::sleep_for(100ms);
    std::int32_t r = AZEL_OK;
    // After the peer has closed, TCP may still accept a first send, and the error shows only once
    // the peer's reset has come back. A logon may therefore fail at receiving before one fails at
    // sending, hence up to three tries.
    for (int i = 0; i < 3 && r != AZEL_SEND_FAILED; ++i) r = lib.logon(&a);
    EXPECT_EQ(r, AZEL_SEND_FAILED);  // and the process is still here: no SIGPIPE
}

TEST(TcpLink, RefusedConnectionStillOpensAndFailsAtTheFirstCommand) {
    Library lib;
    int port;
    {
        // Lends only its port number: this controller is destroyed at the end of the block, before
        // the link is opened.
        FakeController gone(Transport::tcp);
        port = gone.tcp_port();
    }
    // Opening reports success although nothing answers on the port; the failure has to surface at
    // the first command, as a failed send.
    ASSERT_EQ(lib.eth_init("127.0.0.1", port), AZEL_OK);
    azel_logon_args a{1, 1, kExampleId};
    EXPECT_EQ(lib.logon(&a), AZEL_SEND_FAILED);
}

TEST(TcpLink, PortNumberIsCheckedBeforeAnyTraffic) {
    Library lib;
    for (int port : {0, -5}) EXPECT_EQ(lib.eth_init("127.0.0.1", port), AZEL_BAD_PARAM);
    EXPECT_EQ(lib.eth_init("", 23), AZEL_HOST_UNREACHABLE);
    // The .invalid domain is reserved and never resolves, so the result does not depend on the
    // network the test runs in.
    EXPECT_EQ(lib.eth_init("no-such-host.invalid", 23), AZEL_HOST_UNREACHABLE);
    EXPECT_EQ(lib.eth_init(nullptr, 23), AZEL_ERROR);
}

// ---- Serial port ----------------------------------------------------------------

TEST(SerialLink, MissingPortLeavesAnUnopenedLinkThatSendsNothing) {
    Library lib;
    for (const char *name : kNotAPort) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lib.com_init(name, 115200), AZEL_PORT_NOT_OPEN);
        azel_logon_args a{1, 1, kExampleId};
        // AZEL_SEND_FAILED rather than AZEL_ERROR: the failed open leaves a link in place that is
        // merely not open.
        EXPECT_EQ(lib.logon(&a), AZEL_SEND_FAILED);
        float angle = 3.0f;
        azel_angle_args g{1, 1, 0, angle, 0};
        EXPECT_EQ(lib.get_rotor_angle(&g), AZEL_SEND_FAILED);
        EXPECT_EQ(g.angle, 3.0f);
    }
    EXPECT_EQ(lib.free(), AZEL_OK);
    azel_logon_args a{1, 1, kExampleId};
    // After free there is no link at all, and the same call now gives AZEL_ERROR.
    EXPECT_EQ(lib.logon(&a), AZEL_ERROR);
}

}  // namespace

#endif
