// The real library (rotorlink.so through dlopen) against rotorsim as a
// separate process, over TCP on 127.0.0.1 and over the pseudo-terminal.
#include "app_id.h"
#include "rotorlink.h"
#include "support/fake_controller.h"
#include "support/library.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace support;

namespace {

Library &lib() {
    static Library l;
    return l;
}

azel_logon_args logon_args(const azel_app_id &id) { return {1, 1, id}; }

float angle_of(std::uint16_t rotor) {
    azel_angle_args a{1, 1, rotor, -9999.0f, 0};
    EXPECT_EQ(lib().get_rotor_angle(&a), AZEL_OK);
    return a.angle;
}

// A controller and the library's link to it; the link is closed at the end.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(lib().new_app_id(&id_), AZEL_OK);
        other_ = id_;
        other_.word2 ^= 0x00FF0000u;  // another host's identifier
    }
    void TearDown() override {
        lib().free();
    }
    std::unique_ptr<SimProcess> start_tcp(std::vector<std::string> flags) {
        flags.insert(flags.begin(), {"--tcp", "0"});
        auto sim = std::make_unique<SimProcess>(flags);
        EXPECT_TRUE(sim->started()) << sim->error_text();
        if (sim->started()) {
            EXPECT_EQ(lib().eth_init("127.0.0.1", sim->tcp_port()), AZEL_OK);
        }
        return sim;
    }
    std::unique_ptr<SimProcess> start(Transport transport, std::vector<std::string> flags) {
        return transport == Transport::tcp ? start_tcp(std::move(flags)) : start_pty(std::move(flags));
    }
    std::unique_ptr<SimProcess> start_pty(std::vector<std::string> flags, const std::string &open_as = "") {
        flags.insert(flags.begin(), "--pty");
        auto sim = std::make_unique<SimProcess>(flags);
        EXPECT_TRUE(sim->started()) << sim->error_text();
        if (sim->started()) {
            EXPECT_EQ(lib().com_init((open_as.empty() ? sim->pty_path() : open_as).c_str(), 9600), AZEL_OK);
        }
        return sim;
    }

    azel_app_id id_{};
    azel_app_id other_{};
};

// The cases that run alike over TCP and over the pseudo-terminal.
class EndToEndOverLink : public EndToEnd, public ::testing::WithParamInterface<Transport> {};

// Logs on, turns both rotors and watches them move toward the target.
void logon_and_move(const azel_app_id &id, SimProcess &sim) {
    azel_logon_args who = logon_args(id);
    ASSERT_EQ(lib().logon(&who), AZEL_OK);
    EXPECT_EQ(sim.state()["owner"], app_id_text(id));

    azel_angle_args set{1, 1, 0, 90.0f, 0};
    ASSERT_EQ(lib().set_rotor_angle(&id, &set), AZEL_OK);
    float last = angle_of(0);
    EXPECT_LT(last, 90.0f);  // 3 s of travel at 30 degrees a second
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (last < 90.0f && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const float now = angle_of(0);
        EXPECT_GE(now, last);  // only ever toward the target
        EXPECT_LE(now, 90.0f);
        last = now;
    }
    EXPECT_EQ(last, 90.0f);

    // Both at once, then a stop half way: the rotor stays where it stopped.
    azel_angles_args both{1, 1, 0, {-30.0f, 150.0f}, 0};
    ASSERT_EQ(lib().set_all_rotor_angles(&id, &both), AZEL_OK);
    azel_angles_args got{1, 1, 0, {0, 0}, 0};
    const auto started = std::chrono::steady_clock::now();
    while (angle_of(1) <= 0.0f && std::chrono::steady_clock::now() - started < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    azel_stop_args stop{1, 1, id, 1};
    ASSERT_EQ(lib().stop_rotor(&stop), AZEL_OK);
    const float stopped = angle_of(1);
    EXPECT_GT(stopped, 0.0f);
    EXPECT_LT(stopped, 150.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(lib().get_all_rotor_angles(&got), AZEL_OK);
    EXPECT_EQ(got.angles[1], stopped);
    EXPECT_LT(got.angles[0], 90.0f);  // rotor 0 still on its way to -30
    azel_logon_args all = logon_args(id);
    ASSERT_EQ(lib().stop_all_rotors(&all), AZEL_OK);
    EXPECT_EQ(sim.state()["rotor1_moving"], "0");
    EXPECT_EQ(sim.state()["rotor0_moving"], "0");

    // A calibration sets the angle at once.
    azel_angle_args cal{1, 1, 1, 45.5f, 1};
    ASSERT_EQ(lib().set_rotor_angle(&id, &cal), AZEL_OK);
    EXPECT_EQ(angle_of(1), 45.5f);
}

TEST_P(EndToEndOverLink, LogonReadSetAndWatchTheRotorsMove) {
    auto sim = start(GetParam(), {"--speed", "30"});
    ASSERT_TRUE(sim->started());
    logon_and_move(id_, *sim);
}

// Read, edit and write both configuration blocks: every byte, the reserved
// ones too, comes back as written.
void config_round_trips(const azel_app_id &id, SimProcess &sim) {
    azel_logon_args who = logon_args(id);
    ASSERT_EQ(lib().logon(&who), AZEL_OK);

    azel_config cfg;
    std::memset(&cfg, 0xEE, sizeof cfg);
    azel_config_args ca{1, 1, &cfg};
    ASSERT_EQ(lib().get_config(&ca), AZEL_OK);
    EXPECT_EQ(cfg.template_, 3);
    cfg.use_short_way = 1;
    cfg.control1 = 3;
    cfg.protocol2 = 4;
    cfg.pair_rotors = 1;
    const azel_config written = cfg;
    ASSERT_EQ(lib().set_config(&id, &ca), AZEL_OK);
    std::memset(&cfg, 0xEE, sizeof cfg);
    ASSERT_EQ(lib().get_config(&ca), AZEL_OK);
    EXPECT_EQ(std::memcmp(&cfg, &written, sizeof cfg), 0);
    EXPECT_EQ(sim.state()["config"], "03010000000000000300000401");

    for (int r = 0; r < 2; ++r) {
        const std::uint16_t rotor = static_cast<std::uint16_t>(r);
        azel_rotor_config rc;
        std::memset(&rc, 0xEE, sizeof rc);
        azel_rotor_config_args ra{1, 1, rotor, &rc};
        ASSERT_EQ(lib().get_rotor_config(&ra), AZEL_OK);
        EXPECT_EQ(rc.kind, rotor);
        EXPECT_EQ(rc.min_angle, rotor == 0 ? -180.0f : -15.0f);
        EXPECT_EQ(rc.max_angle, rotor == 0 ? 540.0f : 195.0f);
        EXPECT_EQ(rc.state, 1);
        const std::uint8_t reserved[2] = {rc.reserved[0], rc.reserved[1]};
        EXPECT_TRUE(reserved[0] != 0 && reserved[1] != 0);
        rc.max_power = static_cast<std::uint8_t>(60 + rotor);
        rc.stop_at = 12.0f;
        rc.start_time2 = 7;
        rc.max_angle = 170.0f;
        const azel_rotor_config edited = rc;
        ASSERT_EQ(lib().set_rotor_config(&id, &ra), AZEL_OK);
        std::memset(&rc, 0, sizeof rc);
        ASSERT_EQ(lib().get_rotor_config(&ra), AZEL_OK);
        EXPECT_EQ(std::memcmp(&rc, &edited, sizeof rc), 0) << "rotor " << rotor;
        EXPECT_EQ(rc.reserved[0], reserved[0]);
        EXPECT_EQ(rc.reserved[1], reserved[1]);
    }
    const std::string r1 = sim.state()["rotor1_config"];
    EXPECT_EQ(r1.substr(8, 8), "00002A43");    // max_angle 170.0
    EXPECT_EQ(r1.substr(64, 8), "3D04A55A");  // max_power 61, timeout 4, reserved
    // The new boundary holds.
    azel_angle_args beyond{1, 1, 1, 180.0f, 0};
    EXPECT_EQ(lib().set_rotor_angle(&id, &beyond), AZEL_BAD_PARAM);
}

TEST_P(EndToEndOverLink, ConfigurationReadEditWrite) {
    auto sim = start(GetParam(), {});
    ASSERT_TRUE(sim->started());
    config_round_trips(id_, *sim);
}

TEST_F(EndToEnd, ElevationMapIsReadByRange) {
    auto sim = start_tcp({});
    ASSERT_TRUE(sim->started());
    std::uint8_t map[400];
    std::memset(map, 0xEE, sizeof map);
    azel_el_map_args whole{1, 1, map, 0, 359};
    ASSERT_EQ(lib().get_el_map(&whole), AZEL_OK);
    for (int i = 0; i < 360; ++i) ASSERT_EQ(map[i], i & 0xFF) << i;
    EXPECT_EQ(map[360], 0xEE);

    // The copy takes reply byte 12 as map byte `first`.
    std::memset(map, 0xEE, sizeof map);
    azel_el_map_args part{1, 1, map, 10, 19};
    ASSERT_EQ(lib().get_el_map(&part), AZEL_OK);
    EXPECT_EQ(map[10], 0);
    EXPECT_EQ(map[19], 9);
    EXPECT_EQ(map[9], 0xEE);
    EXPECT_EQ(map[20], 0xEE);

    // More than the controller holds: refused, the buffer untouched.
    std::memset(map, 0xEE, sizeof map);
    azel_el_map_args too_many{1, 1, map, 0, 360};
    EXPECT_EQ(lib().get_el_map(&too_many), AZEL_BAD_REPLY);
    EXPECT_EQ(map[0], 0xEE);
    EXPECT_EQ(sim->state()["last_command"], "get-el-map");
}

TEST_F(EndToEnd, SecondIdentifierIsRefusedUntilTheFirstLogsOut) {
    auto sim = start_tcp({});
    ASSERT_TRUE(sim->started());
    azel_logon_args a = logon_args(id_), b = logon_args(other_);
    ASSERT_EQ(lib().logon(&a), AZEL_OK);
    EXPECT_EQ(lib().logon(&b), AZEL_DEVICE_IN_USE);

    azel_angle_args set{1, 1, 0, 10.0f, 0};
    azel_angles_args both{1, 1, 0, {10.0f, 10.0f}, 0};
    azel_config cfg{};
    azel_config_args ca{1, 1, &cfg};
    ASSERT_EQ(lib().get_config(&ca), AZEL_OK);  // reading is open to all
    azel_stop_args stop{1, 1, other_, 0};
    EXPECT_EQ(lib().set_rotor_angle(&other_, &set), AZEL_DEVICE_IN_USE);
    EXPECT_EQ(lib().set_all_rotor_angles(&other_, &both), AZEL_DEVICE_IN_USE);
    EXPECT_EQ(lib().set_config(&other_, &ca), AZEL_DEVICE_IN_USE);
    EXPECT_EQ(lib().stop_rotor(&stop), AZEL_DEVICE_IN_USE);
    EXPECT_EQ(lib().logout(&b), AZEL_DEVICE_IN_USE);
    EXPECT_EQ(sim->state()["rotor0_target"], "0.000");

    // Bad parameters from the owner.
    azel_angle_args outside{1, 1, 1, 196.0f, 0}, rotor2{1, 1, 2, 0.0f, 0};
    EXPECT_EQ(lib().set_rotor_angle(&id_, &outside), AZEL_BAD_PARAM);
    EXPECT_EQ(lib().get_rotor_angle(&rotor2), AZEL_BAD_PARAM);

    ASSERT_EQ(lib().logout(&a), AZEL_OK);
    EXPECT_EQ(lib().set_rotor_angle(&id_, &set), AZEL_DEVICE_IN_USE);  // no longer logged on
    EXPECT_EQ(lib().logon(&b), AZEL_OK);
    EXPECT_EQ(lib().set_rotor_angle(&other_, &set), AZEL_OK);
}

TEST_F(EndToEnd, PtyLinkSurvivesCloseAndReopenByEitherName) {
    TempDir dir;
    const std::string link = dir.path("ttyROTOR");
    auto sim = start_pty({link}, link);
    ASSERT_TRUE(sim->started());
    azel_logon_args a = logon_args(id_);
    ASSERT_EQ(lib().logon(&a), AZEL_OK);
    for (const std::string &name : {sim->pty_path(), link, sim->pty_path()}) {
        ASSERT_EQ(lib().free(), AZEL_OK);
        ASSERT_EQ(lib().com_init(name.c_str(), 115200), AZEL_OK) << name;
        azel_angle_args set{1, 1, 0, 33.0f, 1};
        EXPECT_EQ(lib().set_rotor_angle(&id_, &set), AZEL_OK) << name;  // still the owner
        EXPECT_EQ(angle_of(0), 33.0f);
    }
}

// Each fault flag, and what the library makes of it.
struct FaultCase {
    const char *what;
    std::vector<std::string> flags;
    std::int32_t result;
};

const FaultCase kFaults[] = {
    {"silent", {"--silent"}, AZEL_RECV_FAILED},
    {"header only", {"--header-only"}, AZEL_RECV_FAILED},
    {"split 300", {"--split", "300"}, AZEL_OK},
    {"split 1200", {"--split", "1200"}, AZEL_RECV_FAILED},
    {"delay 100", {"--delay", "100"}, AZEL_OK},
    {"delay 1500", {"--delay", "1500"}, AZEL_RECV_FAILED},
    {"delay and split", {"--delay", "200", "--split", "200"}, AZEL_OK},
    {"corrupt", {"--corrupt"}, AZEL_BAD_REPLY},
    {"corrupt, split", {"--corrupt", "--split", "100"}, AZEL_BAD_REPLY},
    {"wrong echo", {"--wrong-echo"}, AZEL_BAD_REPLY},
    {"status 0", {"--status", "0"}, AZEL_OK},
    {"status 1", {"--status", "1"}, AZEL_DEVICE_IN_USE},
    {"status 2", {"--status", "2"}, AZEL_BAD_PARAM},
    {"status 3", {"--status", "3"}, AZEL_BAD_PARAM},
    {"status 4", {"--status", "4"}, AZEL_ERROR},
    {"status 200", {"--status", "200"}, AZEL_ERROR},
    {"status 1, delayed", {"--status", "1", "--delay", "50"}, AZEL_DEVICE_IN_USE},
};

// Three kinds of command: a plain status reply, one with data and a rotor
// echo, and the elevation map whose status is its last byte. Each runs on a
// fresh controller, since a late reply would spoil the next command.
std::int32_t run_command(int which) {
    azel_app_id id{1, 2};
    switch (which) {
    case 0: {
        azel_logon_args who{1, 1, id};
        return lib().logon(&who);
    }
    case 1: {
        azel_angle_args a{1, 1, 1, -1.0f, 0};
        const std::int32_t r = lib().get_rotor_angle(&a);
        if (r != AZEL_OK) {
            EXPECT_EQ(a.angle, -1.0f);  // nothing copied
        }
        return r;
    }
    default: {
        std::uint8_t map[8] = {};
        azel_el_map_args m{1, 1, map, 0, 7};
        return lib().get_el_map(&m);
    }
    }
}

// Each fault on a link of each kind, a case of its own (ctest runs them side
// by side: the ones that fail wait out the reply time).
struct FaultOnLink {
    Transport transport;
    const FaultCase *fault;
};

std::vector<FaultOnLink> faults_on_links() {
    std::vector<FaultOnLink> all;
    for (const Transport t : {Transport::tcp, Transport::pty})
        for (const FaultCase &c : kFaults) all.push_back({t, &c});
    return all;
}

// "tcp_Split300" for "split 300" over TCP.
std::string case_name(const FaultOnLink &f) {
    std::string name = std::string(transport_name(f.transport)) + "_";
    bool upper = true;
    for (const char *p = f.fault->what; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

void PrintTo(const FaultOnLink &f, std::ostream *os) { *os << case_name(f); }

class FaultFlags : public EndToEnd, public ::testing::WithParamInterface<FaultOnLink> {};

TEST_P(FaultFlags, GiveTheirResultCodes) {
    const FaultCase &c = *GetParam().fault;
    for (int which = 0; which < 3; ++which) {
        auto sim = start(GetParam().transport, c.flags);
        ASSERT_TRUE(sim->started());
        EXPECT_EQ(run_command(which), c.result) << c.what << ", command " << which;
        lib().free();
    }
}

INSTANTIATE_TEST_SUITE_P(Links, FaultFlags, ::testing::ValuesIn(faults_on_links()),
                         [](const ::testing::TestParamInfo<FaultOnLink> &p) { return case_name(p.param); });

// After the line drops, the commands that follow fail; over TCP a new
// connection is served again.
TEST_F(EndToEnd, DropAfterFailsTheCommandsThatFollow) {
    azel_config cfg{};
    azel_config_args ca{1, 1, &cfg};
    {
        auto sim = start_tcp({"--drop-after", "2"});
        ASSERT_TRUE(sim->started());
        EXPECT_EQ(lib().get_config(&ca), AZEL_OK);
        EXPECT_EQ(lib().get_config(&ca), AZEL_OK);
        // The request still goes out, the reply cannot come...
        EXPECT_EQ(lib().get_config(&ca), AZEL_RECV_FAILED);
        // ...and the connection the controller reset takes nothing more.
        EXPECT_EQ(lib().get_config(&ca), AZEL_SEND_FAILED);
        ASSERT_EQ(lib().eth_init("127.0.0.1", sim->tcp_port()), AZEL_OK);
        EXPECT_EQ(lib().get_config(&ca), AZEL_OK);
        lib().free();
    }
    {
        auto sim = start_pty({"--drop-after", "1"});
        ASSERT_TRUE(sim->started());
        EXPECT_EQ(lib().get_config(&ca), AZEL_OK);
        EXPECT_EQ(lib().get_config(&ca), AZEL_RECV_FAILED);
        EXPECT_EQ(lib().get_config(&ca), AZEL_RECV_FAILED);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, EndToEndOverLink, ::testing::Values(Transport::tcp, Transport::pty),
                         transport_case_name<::testing::TestParamInfo<Transport>>);

}  // namespace
