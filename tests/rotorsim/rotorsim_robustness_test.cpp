// rotorsim against what a link or a client may do to it: a controller reset
// behind a link that stays up, a planted state-file link, clients that never
// read or never speak, and long bursts of requests.
#include "rotorlink.h"
#include "sim_process.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace simtest;

namespace {

using Clock = std::chrono::steady_clock;

const Bytes kId = {0x95, 0x00, 0x04, 0x69, 0x03, 0x69, 0x8F, 0x00};
const Bytes kOtherId = {1, 2, 3, 4, 5, 6, 7, 8};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes logon(const Bytes &id) { return request(AZEL_REQ_LOGON, 20, id); }

Bytes set_angle(const Bytes &id, std::uint8_t rotor, float to) {
    return request(AZEL_REQ_SET_ROTOR_ANGLE, 24, cat({id, f32_bytes(to), {rotor, 0}, {0}}));
}

Bytes set_config(const Bytes &id, const Bytes &block) {
    Bytes r = request(AZEL_REQ_SET_CONFIG, 32, cat({id, block}));
    r[30] = r[31];  // the block ends at 28; the checksum sits at 30
    r[31] = 0;
    return r;
}

// The status byte of a plain reply (logon, set commands).
int status_of(const Bytes &reply) { return reply.size() == 12 ? reply[10] : -1; }

// Waits until text shows in rotorsim's stderr.
bool logged(const SimProcess &sim, const std::string &text, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (sim.error_text().find(text) != std::string::npos) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// ---- reset ---------------------------------------------------------------------

// SIGUSR1 is the controller power-cycled behind a link that stays up: the
// logon is gone and the rotors stand, the stored blocks are kept, and the
// same connection goes on being served.
TEST(SimReset, ForgetsTheLogonAndStopsTheRotorsButKeepsTheLinkAndTheBlocks) {
    SimProcess sim({"--tcp", "0", "--speed", "20"});
    ASSERT_TRUE(sim.started()) << sim.error_text();
    TcpClient tcp(sim.tcp_port());
    ASSERT_TRUE(tcp.connected());
    const Bytes block = {3, 1, 7, 0, 0, 0, 0, 0, 3, 1, 0, 0, 0};
    for (const Bytes &req : {logon(kId), set_config(kId, block), set_angle(kId, 0, 300.0f)}) {
        ASSERT_TRUE(tcp.send(req));
        ASSERT_EQ(status_of(tcp.receive_reply()), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(sim.state()["rotor0_moving"], "1");

    ASSERT_EQ(kill(sim.pid(), SIGUSR1), 0);
    ASSERT_TRUE(logged(sim, "reset", 2000)) << sim.error_text();
    EXPECT_TRUE(sim.alive());

    // The old owner is refused, as anyone is until a logon.
    ASSERT_TRUE(tcp.send(set_angle(kId, 0, 10.0f)));
    EXPECT_EQ(status_of(tcp.receive_reply()), 1);
    auto st = sim.state();
    EXPECT_EQ(st["owner"], "none");
    EXPECT_EQ(st["rotor0_moving"], "0");
    EXPECT_EQ(st["rotor0_target"], st["rotor0_angle"]);
    const std::string stood_at = st["rotor0_angle"];
    EXPECT_NE(stood_at, "0.000");  // it stops where it got to, not at home
    EXPECT_EQ(st["config"], "03010700000000000301000000");

    // Anyone may log on now, over the very same connection.
    ASSERT_TRUE(tcp.send(logon(kOtherId)));
    EXPECT_EQ(status_of(tcp.receive_reply()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sim.state()["rotor0_angle"], stood_at);
    EXPECT_EQ(sim.state()["owner"], "04030201,08070605");
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(sim.error_text().find("reset", sim.error_text().find("reset") + 1), std::string::npos)
        << "one line per reset: " << sim.error_text();
}

// The pty stays the same terminal across a reset, as the adapter does.
TEST(SimReset, KeepsThePseudoTerminal) {
    SimProcess sim({"--pty"});
    ASSERT_TRUE(sim.started()) << sim.error_text();
    PtyClient pty(sim.pty_path());
    ASSERT_TRUE(pty.opened());
    ASSERT_TRUE(pty.send(logon(kId)));
    ASSERT_EQ(status_of(pty.receive_reply()), 0);
    ASSERT_EQ(kill(sim.pid(), SIGUSR1), 0);
    ASSERT_TRUE(logged(sim, "reset", 2000)) << sim.error_text();
    ASSERT_TRUE(pty.send(logon(kOtherId)));
    EXPECT_EQ(status_of(pty.receive_reply()), 0);
    EXPECT_EQ(sim.state()["owner"], "04030201,08070605");
}

}  // namespace
