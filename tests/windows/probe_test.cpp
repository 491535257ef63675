// The Windows reachability probe through the static core: the ICMP helper
// on loopback, the TCP-connect fallback, and a host that does not answer
// (run by the test script inside a network namespace that ignores echoes).
#include "internal.h"
#include "win_fake_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace support;

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

struct ProbeModeGuard {
    explicit ProbeModeGuard(rl::ProbeMode m) { rl::set_probe_mode(m); }
    ~ProbeModeGuard() { rl::set_probe_mode(rl::ProbeMode::automatic); }
};

TEST(Probe, LoopbackHostAnswersTheEcho) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(rl::probe_host("127.0.0.1", 1, 5000));
    EXPECT_LT(elapsed_ms(start), 1000);
}

TEST(Probe, ConnectionFallbackCountsAcceptAndRefusalAsAnAnswer) {
    const ProbeModeGuard mode(rl::ProbeMode::tcp_only);
    FakeController listening(Transport::tcp);
    EXPECT_TRUE(rl::probe_host("127.0.0.1", listening.tcp_port(), 5000));
    int closed_port;
    {
        FakeController gone(Transport::tcp);
        closed_port = gone.tcp_port();
    }
    EXPECT_TRUE(rl::probe_host("127.0.0.1", closed_port, 5000));
    EXPECT_FALSE(rl::probe_host("no-such-host.invalid", closed_port, 5000));
}

TEST(Probe, SilentHostIsUnreachableWithinTheWait) {
    if (!std::getenv("ROTORLINK_TEST_ECHO_IGNORED"))
        GTEST_SKIP() << "runs only inside a network namespace that ignores echo requests";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(rl::probe_host("127.0.0.1", 1, 1500));
    const auto took = elapsed_ms(start);
    EXPECT_GE(took, 1400);
    EXPECT_LT(took, 4000);
}

}  // namespace
