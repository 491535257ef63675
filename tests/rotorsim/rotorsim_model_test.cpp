// The controller model, the request reader and the reply faults, driven
// directly with requests and an explicit clock.
#include "controller.h"
#include "faults.h"
#include "options.h"
#include "request_reader.h"
#include "support/messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace rotorsim;
using support::Bytes;
using support::f32_at;
using support::f32_bytes;
using support::request;
using support::xor_all;

namespace {

const Bytes kIdA = {0x95, 0x00, 0x04, 0x69, 0x03, 0x69, 0x8F, 0x00};
const Bytes kIdB = {1, 2, 3, 4, 5, 6, 7, 8};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes u16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

Bytes logon(const Bytes &id) { return request(AZEL_REQ_LOGON, 20, id); }
Bytes logout(const Bytes &id) { return request(AZEL_REQ_LOGOUT, 20, id); }
Bytes set_angle(const Bytes &id, std::uint16_t rotor, float a, bool cal = false) {
    return request(AZEL_REQ_SET_ROTOR_ANGLE, 24, cat({id, f32_bytes(a), u16(rotor), {std::uint8_t(cal)}}));
}
Bytes set_all(const Bytes &id, float a0, float a1, bool cal = false) {
    return request(AZEL_REQ_SET_ALL_ROTOR_ANGLES, 28, cat({id, f32_bytes(a0), f32_bytes(a1), u16(0), {std::uint8_t(cal)}}));
}
Bytes get_angle(std::uint16_t rotor) { return request(AZEL_REQ_GET_ROTOR_ANGLE, 12, u16(rotor)); }
Bytes stop(const Bytes &id, std::uint8_t rotor) { return request(AZEL_REQ_STOP_ROTOR, 20, cat({id, {0, 0, rotor}})); }
Bytes stop_all(const Bytes &id) { return request(AZEL_REQ_STOP_ALL_ROTORS, 20, id); }
Bytes set_config(const Bytes &id, const Bytes &block) {
    // The checksum of this request stands at byte 30; byte 31 stays 0.
    Bytes r = request(AZEL_REQ_SET_CONFIG, 32, cat({id, block}));
    r[30] = r[31];
    r[31] = 0;
    return r;
}
Bytes set_rotor_config(const Bytes &id, std::uint16_t rotor, const azel_rotor_config &c) {
    Bytes block(36);
    std::memcpy(block.data(), &c, 36);
    return request(AZEL_REQ_SET_ROTOR_CONFIG, 56, cat({id, block, u16(rotor)}));
}

class Model : public ::testing::Test {
protected:
    Clock::time_point t0 = Clock::now();
    Controller c{kDefaultSpeed, kDefaultElMapSize, t0};

    Answer send(const Bytes &req, double at_s = 0) {
        return c.handle(req.data(), req.size(), at(at_s));
    }
    std::uint8_t status(const Bytes &req, double at_s = 0) {
        Answer a = send(req, at_s);
        EXPECT_FALSE(a.reply.empty());
        return a.reply.empty() ? 0xFF : a.reply[status_offset(a.shape, a.reply.size())];
    }
    Clock::time_point at(double s) const {
        return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    }
};

TEST_F(Model, RotorsTurnAtTheirSpeedAndStopWhereTheyAre) {
    ASSERT_EQ(status(logon(kIdA)), 0);
    ASSERT_EQ(status(set_angle(kIdA, 0, 90.0f)), 0);
    EXPECT_FLOAT_EQ(c.angle(0, at(1)), 6.0f);
    EXPECT_FLOAT_EQ(c.angle(0, at(5)), 30.0f);
    EXPECT_FLOAT_EQ(c.angle(0, at(20)), 90.0f);  // arrives and stays
    EXPECT_FLOAT_EQ(c.angle(1, at(20)), 0.0f);   // the other rotor never moved

    ASSERT_EQ(status(set_angle(kIdA, 1, -12.0f), 1), 0);
    ASSERT_EQ(status(stop(kIdA, 1), 2), 0);
    EXPECT_FLOAT_EQ(c.angle(1, at(10)), -6.0f);
    EXPECT_FLOAT_EQ(c.target(1), -6.0f);

    ASSERT_EQ(status(stop_all(kIdA), 3), 0);
    EXPECT_FLOAT_EQ(c.angle(0, at(30)), 18.0f);
    EXPECT_FALSE(c.any_moving(at(30)));

    // A calibration declares the angle at once.
    ASSERT_EQ(status(set_all(kIdA, 200.0f, 45.0f, true), 4), 0);
    EXPECT_FLOAT_EQ(c.angle(0, at(4)), 200.0f);
    EXPECT_FLOAT_EQ(c.angle(1, at(4)), 45.0f);
    EXPECT_FALSE(c.any_moving(at(4)));

    // Both targets at once, reported by get-all.
    ASSERT_EQ(status(set_all(kIdA, 190.0f, 50.0f), 4), 0);
    Answer all = send(request(AZEL_REQ_GET_ALL_ROTOR_ANGLES, 12), 5);
    EXPECT_FLOAT_EQ(f32_at(all.reply, 8), 194.0f);
    EXPECT_FLOAT_EQ(f32_at(all.reply, 12), 50.0f);
}

TEST_F(Model, GetAngleReportsTheMovingAngleAndEchoesTheRotor) {
    ASSERT_EQ(status(logon(kIdA)), 0);
    ASSERT_EQ(status(set_angle(kIdA, 1, 30.0f)), 0);
    Answer a = send(get_angle(1), 2.5);
    ASSERT_EQ(a.reply.size(), 16u);
    EXPECT_FLOAT_EQ(f32_at(a.reply, 8), 15.0f);
    EXPECT_EQ(support::u16_at(a.reply, 12), 1);
    EXPECT_EQ(a.reply[14], 0);
    EXPECT_EQ(xor_all(a.reply), 0);
}

TEST_F(Model, NewBoundariesPullTheRotorInside) {
    ASSERT_EQ(status(logon(kIdA)), 0);
    ASSERT_EQ(status(set_angle(kIdA, 0, 500.0f, true)), 0);
    azel_rotor_config narrow = default_rotor_config(0);
    narrow.min_angle = 0;
    narrow.max_angle = 360;
    ASSERT_EQ(status(set_rotor_config(kIdA, 0, narrow)), 0);
    EXPECT_FLOAT_EQ(c.angle(0, at(1)), 360.0f);
    EXPECT_EQ(status(set_angle(kIdA, 0, 400.0f)), 2);

    narrow.min_angle = 100;
    narrow.max_angle = 50;  // holds no angle: refused, the old block stays
    EXPECT_EQ(status(set_rotor_config(kIdA, 0, narrow)), 2);
    EXPECT_EQ(c.rotor_config(0).max_angle, 360.0f);
}

// Who may do what: one step after another on the same controller.
TEST_F(Model, OwnershipRules) {
    struct Step {
        const char *what;
        Bytes req;
        std::uint8_t status;
    };
    const Step steps[] = {
        {"set before any logon", set_angle(kIdA, 0, 10), 1},
        {"stop while free", stop(kIdB, 0), 0},
        {"logout while free", logout(kIdA), 1},
        {"A logs on", logon(kIdA), 0},
        {"A logs on again", logon(kIdA), 0},
        {"B refused", logon(kIdB), 1},
        {"B may read", get_angle(0), 0},
        {"B may read the config", request(AZEL_REQ_GET_CONFIG, 12), 0},
        {"B may not set", set_angle(kIdB, 0, 10), 1},
        {"B may not set both", set_all(kIdB, 10, 10), 1},
        {"B may not write the config", set_config(kIdB, Bytes(13, 0)), 1},
        {"B may not write a rotor", set_rotor_config(kIdB, 0, default_rotor_config(0)), 1},
        {"B may not stop", stop(kIdB, 0), 1},
        {"B may not stop all", stop_all(kIdB), 1},
        {"B may not log A out", logout(kIdB), 1},
        {"A sets", set_angle(kIdA, 0, 10), 0},
        {"A logs out", logout(kIdA), 0},
        {"A's set now refused", set_angle(kIdA, 0, 20), 1},
        {"B takes over", logon(kIdB), 0},
    };
    for (const Step &s : steps) EXPECT_EQ(status(s.req), s.status) << s.what;
    ASSERT_TRUE(c.owner().has_value());
    EXPECT_NE(c.state_text(t0, "none", 0, 0).find("\nowner=04030201,08070605\n"), std::string::npos);
}

TEST_F(Model, BadParametersAnswerStatusTwo) {
    ASSERT_EQ(status(logon(kIdA)), 0);
    struct Case {
        const char *what;
        Bytes req;
    };
    azel_rotor_config ok = default_rotor_config(1);
    const Case cases[] = {
        {"azimuth below -180", set_angle(kIdA, 0, -180.5f)},
        {"azimuth above 540", set_angle(kIdA, 0, 540.5f)},
        {"elevation below -15", set_angle(kIdA, 1, -16.0f)},
        {"elevation above 195", set_angle(kIdA, 1, 196.0f)},
        {"calibration outside too", set_angle(kIdA, 1, 200.0f, true)},
        {"not a number", set_angle(kIdA, 0, std::nanf(""))},
        {"rotor 2", set_angle(kIdA, 2, 0)},
        {"both, second outside", set_all(kIdA, 10, 300)},
        {"get angle of rotor 2", get_angle(2)},
        {"stop rotor 7", stop(kIdA, 7)},
        {"get config of rotor 2", request(AZEL_REQ_GET_ROTOR_CONFIG, 12, u16(2))},
        {"set config of rotor 2", set_rotor_config(kIdA, 2, ok)},
    };
    for (const Case &k : cases) EXPECT_EQ(status(k.req), 2) << k.what;
    // Nothing moved: the refused set-all left rotor 0 alone too.
    EXPECT_FLOAT_EQ(c.target(0), 0.0f);
    EXPECT_FLOAT_EQ(c.target(1), 0.0f);
    // The limits themselves are inside.
    EXPECT_EQ(status(set_all(kIdA, 540.0f, -15.0f)), 0);
}

TEST_F(Model, MalformedRequestsAnswerStatusThreeAndChangeNothing) {
    ASSERT_EQ(status(logon(kIdA)), 0);
    Bytes bad_sum = set_angle(kIdA, 0, 50);
    bad_sum[23] ^= 1;
    Bytes long_logon = request(AZEL_REQ_LOGON, 21, kIdB);
    Bytes unknown = request(0x0007, 12);
    Bytes set_config_sum_last = request(AZEL_REQ_SET_CONFIG, 33, cat({kIdA, Bytes(13, 9)}));
    for (const Bytes &r : {bad_sum, long_logon, unknown, set_config_sum_last}) {
        Answer a = send(r);
        ASSERT_FALSE(a.reply.empty());
        EXPECT_EQ(a.status, 3);
        EXPECT_EQ(a.reply[status_offset(a.shape, a.reply.size())], 3);
        EXPECT_EQ(support::u16_at(a.reply, 4), support::u16_at(r, 4) | 0x8000);
        EXPECT_EQ(xor_all(a.reply), 0);
    }
    EXPECT_FLOAT_EQ(c.target(0), 0.0f);
    EXPECT_NE(c.state_text(t0, "none", 0, 0).find("\nowner=69040095,008F6903\n"), std::string::npos);
    EXPECT_EQ(c.config().use_short_way, 0);
}

TEST_F(Model, ZeroFrameWordIsCarriedOutButNotAnswered) {
    Answer a = send(request(AZEL_REQ_LOGON, 20, kIdA, 0, 1));
    EXPECT_TRUE(a.reply.empty());
    EXPECT_TRUE(a.executed);
    ASSERT_TRUE(c.owner().has_value());
    a = send(request(AZEL_REQ_SET_ROTOR_ANGLE, 24, cat({kIdA, f32_bytes(42), u16(0), {1}}), 1, 0));
    EXPECT_TRUE(a.reply.empty());
    EXPECT_FLOAT_EQ(c.angle(0, at(0)), 42.0f);
}

TEST_F(Model, ConfigurationBlocksAreStoredWholeAndReturned) {
    ASSERT_EQ(status(logon(kIdA)), 0);
    Answer got = send(request(AZEL_REQ_GET_CONFIG, 12));
    ASSERT_EQ(got.reply.size(), 26u);
    EXPECT_EQ(got.reply[8], 3);  // template "1:AZ, 2:EL"

    const Bytes block = {4, 1, 1, 0, 1, 1, 0, 1, 3, 2, 1, 4, 1};
    ASSERT_EQ(status(set_config(kIdA, block)), 0);
    got = send(request(AZEL_REQ_GET_CONFIG, 12));
    EXPECT_EQ(Bytes(got.reply.begin() + 8, got.reply.begin() + 21), block);

    Answer rc = send(request(AZEL_REQ_GET_ROTOR_CONFIG, 12, u16(1)));
    ASSERT_EQ(rc.reply.size(), 48u);
    azel_rotor_config r1;
    std::memcpy(&r1, &rc.reply[8], 36);
    EXPECT_EQ(r1.kind, 1);
    EXPECT_EQ(r1.min_angle, -15.0f);
    EXPECT_EQ(r1.max_angle, 195.0f);
    EXPECT_EQ(r1.reserved[0], 0xA5);
    EXPECT_EQ(r1.reserved[1], 0x5A);
    r1.max_power = 77;
    r1.reserved[0] = 0x11;
    ASSERT_EQ(status(set_rotor_config(kIdA, 1, r1)), 0);
    EXPECT_EQ(std::memcmp(&c.rotor_config(1), &r1, 36), 0);
    EXPECT_EQ(c.rotor_config(0).max_power, 100);  // rotor 0 untouched
}

TEST(ModelDefaults, FactoryRotorBlocks) {
    for (int k : {0, 1}) {
        const std::uint8_t kind = static_cast<std::uint8_t>(k);
        const azel_rotor_config r = default_rotor_config(kind);
        EXPECT_EQ(r.min_angle, kind == 0 ? -180.0f : -15.0f);
        EXPECT_EQ(r.max_angle, kind == 0 ? 540.0f : 195.0f);
        EXPECT_EQ(r.gear, 0.09375f);
        EXPECT_EQ(r.stop_at, 5.0f);
        EXPECT_EQ(r.state, 1);
        EXPECT_EQ(r.type, 0);
        EXPECT_EQ(r.kind, kind);
        EXPECT_EQ(r.input, 1);
        EXPECT_EQ(r.max_power, 100);
        EXPECT_EQ(r.pulses_timeout, 4);
        EXPECT_EQ(r.start_time1 | r.start_time2 | r.start_time3 | r.start_power1 | r.start_power2 |
                      r.start_power3 | r.stop_time1 | r.stop_time2 | r.stop_time3 | r.stop_power1 |
                      r.stop_power2 | r.stop_power3,
                  0);
        EXPECT_NE(r.reserved[0], 0);
        EXPECT_NE(r.reserved[1], 0);
    }
}

TEST_F(Model, ElevationMapReplyEndsWithItsStatus) {
    for (std::size_t size : {std::size_t{0}, std::size_t{360}, kMaxElMapSize}) {
        Controller m(kDefaultSpeed, size, t0);
        const Bytes req = request(AZEL_REQ_GET_EL_MAP, 16);
        Answer a = m.handle(req.data(), req.size(), t0);
        ASSERT_EQ(a.reply.size(), 13 + size);
        EXPECT_LE(a.reply.size(), AZEL_MAX_MESSAGE);
        EXPECT_EQ(support::u16_at(a.reply, 6), a.reply.size());
        EXPECT_EQ(a.reply.back(), 0);
        EXPECT_EQ(xor_all(a.reply), 0);
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(a.reply[12 + i], i & 0xFF) << i;
    }
}

// Whatever arrives, a reply (when one is sent) is well formed: the frame
// words copied, the code with bit 15, its own length inside the limit and
// an XOR of 0.
TEST_F(Model, AnyInputGetsAWellFormedReplyOrNone) {
    std::uint32_t seed = 2024;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    const std::uint16_t codes[] = {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0x8001, 0xFFFF};
    for (int i = 0; i < 20000; ++i) {
        const std::size_t len = 8 + next() % (AZEL_MAX_MESSAGE - 7);
        Bytes req(len);
        for (auto &b : req) b = static_cast<std::uint8_t>(next());
        req[4] = static_cast<std::uint8_t>(codes[next() % 17]);
        req[5] = static_cast<std::uint8_t>(codes[next() % 17] >> 8);
        if (i % 2) {  // half of them with a right checksum
            req[len - 1] = 0;
            req[len - 1] = xor_all(req);
        }
        const Answer a = send(req, i * 0.01);
        if (a.reply.empty()) {
            ASSERT_TRUE(support::u16_at(req, 0) == 0 || support::u16_at(req, 2) == 0);
            continue;
        }
        ASSERT_LE(a.reply.size(), AZEL_MAX_MESSAGE);
        ASSERT_EQ(support::u16_at(a.reply, 6), a.reply.size());
        ASSERT_EQ(Bytes(a.reply.begin(), a.reply.begin() + 4), Bytes(req.begin(), req.begin() + 4));
        ASSERT_EQ(support::u16_at(a.reply, 4), support::u16_at(req, 4) | 0x8000);
        ASSERT_EQ(xor_all(a.reply), 0);
        ASSERT_LE(a.status, 3);
    }
}

// ---- the request reader ---------------------------------------------------

TEST(Reader, CutsRequestsByTheirLengthWordWhateverTheChunks) {
    const Bytes a = request(AZEL_REQ_GET_CONFIG, 12), b = logon(kIdA);
    Bytes stream = cat({a, b, a});
    const auto now = Clock::now();
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, stream.size()}) {
        RequestReader r;
        std::vector<Bytes> got;
        for (std::size_t i = 0; i < stream.size(); i += chunk) {
            r.feed(stream.data() + i, std::min(chunk, stream.size() - i), now);
            while (auto item = r.next(now)) {
                ASSERT_TRUE(item->request);
                got.push_back(item->bytes);
            }
        }
        EXPECT_EQ(got, (std::vector<Bytes>{a, b, a})) << "chunk " << chunk;
        EXPECT_FALSE(r.deadline().has_value());
    }
}

TEST(Reader, DropsWhatCannotBeARequest) {
    const auto now = Clock::now();
    struct Case {
        const char *what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"length word 8", {1, 0, 1, 0, 1, 0, 8, 0, 0, 0}},
        {"length word 0", Bytes(8, 0)},
        {"length word 529", {1, 0, 1, 0, 1, 0, 0x11, 0x02, 5}},
        {"length word 65535", Bytes(20, 0xFF)},
    };
    for (const Case &k : cases) {
        RequestReader r;
        r.feed(k.bytes.data(), k.bytes.size(), now);
        auto item = r.next(now);
        ASSERT_TRUE(item) << k.what;
        EXPECT_FALSE(item->request) << k.what;
        EXPECT_EQ(item->bytes, k.bytes) << k.what;
        // Afterwards the next request is cut cleanly.
        const Bytes good = request(AZEL_REQ_GET_CONFIG, 12);
        r.feed(good.data(), good.size(), now);
        item = r.next(now);
        ASSERT_TRUE(item && item->request) << k.what;
        EXPECT_EQ(item->bytes, good);
    }
}

TEST(Reader, DropsAnIncompleteRequestThatWentQuiet) {
    const auto t = Clock::now();
    const Bytes whole = logon(kIdA);
    RequestReader r;
    r.feed(whole.data(), 10, t);
    EXPECT_FALSE(r.next(t + kStaleInput / 2));
    ASSERT_TRUE(r.deadline());
    EXPECT_EQ(*r.deadline(), t + kStaleInput);
    auto item = r.next(t + kStaleInput);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->request);
    EXPECT_EQ(item->bytes.size(), 10u);
    // A short header goes the same way.
    r.feed(whole.data(), 3, t);
    item = r.next(t + kStaleInput);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->bytes.size(), 3u);
}

// 4 MB taken in at once and cut into its 349,525 requests: a reader that
// moved what is left of its buffer at each request would take minutes
// (about 70,000 in the first 5 s here); one that keeps an offset, well
// under a second, sanitizers included.
TEST(Reader, ALongBurstIsCutInTimeInProportionToIt) {
    const Bytes one = request(AZEL_REQ_GET_ALL_ROTOR_ANGLES, 12);
    constexpr std::size_t kRequests = (4u << 20) / 12;
    Bytes burst;
    burst.reserve(kRequests * one.size());
    for (std::size_t i = 0; i < kRequests; ++i) burst.insert(burst.end(), one.begin(), one.end());
    const Bytes tail = logon(kIdA);

    RequestReader r;
    const auto now = Clock::now();
    r.feed(burst.data(), burst.size(), now);
    r.feed(tail.data(), 10, now);  // and half a request behind it
    const auto start = Clock::now(), give_up = start + std::chrono::seconds(5);
    std::size_t cut = 0;
    while (auto item = r.next(now)) {
        ASSERT_TRUE(item->request);
        ASSERT_EQ(item->bytes, one) << "request " << cut;
        if (++cut % 4096 == 0 && Clock::now() > give_up) break;
    }
    EXPECT_EQ(cut, kRequests) << "in " << std::chrono::duration<double>(Clock::now() - start).count() << " s";
    // What is left is the half request, whole once the rest arrives.
    r.feed(tail.data() + 10, tail.size() - 10, now);
    auto last = r.next(now);
    ASSERT_TRUE(last && last->request);
    EXPECT_EQ(last->bytes, tail);
    EXPECT_FALSE(r.deadline());
}

// ---- reply faults -----------------------------------------------------------

TEST_F(Model, FaultsChangeTheReplyAsDocumented) {
    const Bytes reqs[] = {get_angle(1), request(AZEL_REQ_GET_EL_MAP, 16), logon(kIdA)};
    for (const Bytes &req : reqs) {
        const Answer clean = send(req);
        const std::size_t st = status_offset(clean.shape, clean.reply.size());
        {
            Faults f;
            f.status = 200;
            Answer a = clean;
            apply_faults(f, a);
            EXPECT_EQ(a.reply[st], 200);
            EXPECT_EQ(xor_all(a.reply), 0);
            EXPECT_EQ(support::u16_at(a.reply, 4), clean.reply[4] | 0x8000);
        }
        {
            Faults f;
            f.wrong_echo = true;
            Answer a = clean;
            apply_faults(f, a);
            EXPECT_EQ(support::u16_at(a.reply, 4), support::u16_at(req, 4));
            EXPECT_EQ(xor_all(a.reply), 0);
        }
        {
            Faults f;
            f.corrupt = true;
            Answer a = clean;
            apply_faults(f, a);
            EXPECT_NE(xor_all(a.reply), 0);
            EXPECT_EQ(Bytes(a.reply.begin(), a.reply.begin() + 8), Bytes(clean.reply.begin(), clean.reply.begin() + 8));
        }
        {
            Faults f;
            f.header_only = true;
            Answer a = clean;
            apply_faults(f, a);
            EXPECT_EQ(a.reply, Bytes(clean.reply.begin(), clean.reply.begin() + 8));
        }
    }
}

// Angle noise moves each angle read by a fresh amount within its bound and
// leaves the rest of the reply as it was, still sealed; replies without
// angles are untouched.
TEST_F(Model, AngleNoiseJittersEachAngleReadWithinItsBound) {
    ASSERT_EQ(status(logon(kIdA)), 0);
    ASSERT_EQ(status(set_all(kIdA, 12.5f, -7.25f, true)), 0);
    Faults f;
    f.angle_noise_mdeg = 50;
    for (const Bytes &req : {get_angle(1), request(AZEL_REQ_GET_ALL_ROTOR_ANGLES, 12)}) {
        const Answer clean = send(req);
        const bool both = clean.shape == ReplyShape::AllAngles;
        std::set<float> seen;
        for (int i = 0; i < 40; ++i) {
            Answer a = clean;
            apply_faults(f, a);
            EXPECT_EQ(xor_all(a.reply), 0);
            for (std::size_t at : both ? std::vector<std::size_t>{8, 12} : std::vector<std::size_t>{8}) {
                const float want = get_f32(&clean.reply[at]), got = get_f32(&a.reply[at]);
                EXPECT_LE(std::fabs(static_cast<double>(got) - want), 0.0501) << got << " for " << want;
                seen.insert(got);
                std::copy(clean.reply.begin() + static_cast<long>(at), clean.reply.begin() + static_cast<long>(at) + 4,
                          a.reply.begin() + static_cast<long>(at));
            }
            const std::size_t balance = balance_offset(a.shape, a.reply.size());
            a.reply[balance] = clean.reply[balance];
            EXPECT_EQ(a.reply, clean.reply);  // nothing else changed
        }
        EXPECT_GT(seen.size(), 5u) << "the noise does not vary";
    }
    const Answer config = send(request(AZEL_REQ_GET_CONFIG, 12));
    Answer a = config;
    apply_faults(f, a);
    EXPECT_EQ(a.reply, config.reply);
}

// ---- command line -----------------------------------------------------------

TEST(CommandLine, AcceptsEveryFlag) {
    std::vector<std::string> args = {"rotorsim",      "--tcp",    "0.0.0.0:4533", "--pty",   "/tmp/x",
                                     "--speed=2.5",   "--silent", "--header-only", "--split", "20",
                                     "--delay",       "30",       "--corrupt",     "--wrong-echo",
                                     "--status",      "4",        "--drop-after",  "3",       "--verbose",
                                     "--el-map-size", "100",      "--state-file",  "/tmp/s",
                                     "--angle-noise", "250"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    Options o;
    std::string err;
    ASSERT_TRUE(parse_options(static_cast<int>(argv.size()), argv.data(), o, err)) << err;
    ASSERT_TRUE(o.tcp);
    EXPECT_EQ(o.tcp->host, "0.0.0.0");
    EXPECT_EQ(o.tcp->port, 4533);
    EXPECT_EQ(o.pty_link, "/tmp/x");
    EXPECT_EQ(o.speed, 2.5);
    EXPECT_TRUE(o.faults.silent && o.faults.header_only && o.faults.corrupt && o.faults.wrong_echo && o.verbose);
    EXPECT_EQ(o.faults.split_ms, 20);
    EXPECT_EQ(o.faults.delay_ms, 30);
    EXPECT_EQ(o.faults.status, 4);
    EXPECT_EQ(o.faults.drop_after, 3ul);
    EXPECT_EQ(o.faults.angle_noise_mdeg, 250);
    EXPECT_EQ(o.el_map_size, 100u);
    EXPECT_EQ(o.state_file, "/tmp/s");
}

TEST(CommandLine, RefusesBadUseWithOneLine) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--tcp"},
        {"--tcp", "70000"},
        {"--tcp", "host:"},
        {"--tcp", "1", "--tcp", "2"},
        {"--pty", "--bogus"},
        {"--tcp", "0", "--speed", "0"},
        {"--tcp", "0", "--speed", "fast"},
        {"--tcp", "0", "--status", "256"},
        {"--tcp", "0", "--split", "-1"},
        {"--tcp", "0", "--delay", "1x"},
        {"--tcp", "0", "--drop-after", "-2"},
        {"--tcp", "0", "--el-map-size", "516"},
        {"--tcp", "0", "--angle-noise", "100001"},
        {"--tcp", "0", "--silent=yes"},
        {"--tcp", "0", "stray"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"rotorsim"};
        args.insert(args.end(), c.begin(), c.end());
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        Options o;
        std::string err;
        EXPECT_FALSE(parse_options(static_cast<int>(argv.size()), argv.data(), o, err)) << args.size();
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(err.find('\n'), std::string::npos);
    }
}

}  // namespace
