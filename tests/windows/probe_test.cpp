// The Windows reachability probe: through the static core, the ICMP helper
// on loopback and the TCP-connect fallback; through rotorlink.dll, a host in
// a network namespace that answers echo requests and one that ignores them;
// and the Winsock starts that the probe and the DLL's TCP link take.
#include "internal.h"
#include "win_fake_controller.h"
#include "win_library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

using namespace std::chrono_literals;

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

// The Winsock starts this process holds, counted by giving them all back and
// taking them again: only while no socket is open (the last WSACleanup ends
// them all), so not in the wire tests with their COM bridge.
int winsock_starts() {
    int n = 0;
    while (::WSACleanup() == 0) ++n;
    WSADATA data;
    for (int i = 0; i < n; ++i) ::WSAStartup(MAKEWORD(2, 2), &data);
    return n;
}

// The probe and azel_free give back the Winsock start they took. FreeLibrary
// closes the link without WSACleanup, which must not run under the loader
// lock: that start stays with the process.
TEST(Winsock, ProbeAndAzelFreeGiveItBackAndDllMainLeavesItToTheProcess) {
    { FakeController warm(Transport::tcp); }  // its Winsock start stays for the run
    const int held = winsock_starts();
    EXPECT_TRUE(rl::probe_host("127.0.0.1", 1, 5000));
    EXPECT_EQ(winsock_starts(), held);
    azel_logon_args a{1, 1, {1, 1}};
    Library lib;
    {
        FakeController ctl(Transport::tcp);
        ASSERT_EQ(lib.eth_init("127.0.0.1", ctl.tcp_port()), AZEL_OK);
        ASSERT_EQ(lib.logon(&a), AZEL_OK);
        ASSERT_EQ(lib.free(), AZEL_OK);
    }
    EXPECT_EQ(winsock_starts(), held);
    {
        FakeController ctl(Transport::tcp);
        ASSERT_EQ(lib.eth_init("127.0.0.1", ctl.tcp_port()), AZEL_OK);
        ASSERT_EQ(lib.logon(&a), AZEL_OK);
        ASSERT_TRUE(lib.unload());  // no azel_free
        EXPECT_TRUE(ctl.wait_peer_closed(2s));
    }
    EXPECT_EQ(winsock_starts(), held + 1);
}

// The host is the far end of a veth pair into a network namespace that
// scripts/test-windows makes (Wine itself hangs when started inside one) and
// names in the variable; nothing listens there, so a connection is refused.
// The same address first answers echo requests, then ignores them: the
// answer must let azel_eth_init past the probe at once, its absence must
// cost the whole echo wait.
struct NamespaceHostCase {
    const char *name;
    const char *variable;
    std::int32_t eth_init;
    std::int64_t min_ms, max_ms;
    std::int32_t first_command;  // AZEL_SEND_FAILED: a link that never connected; AZEL_ERROR: no link
};

class NamespaceHost : public ::testing::TestWithParam<NamespaceHostCase> {};

TEST_P(NamespaceHost, ProbeDecidesTheLink) {
    const NamespaceHostCase &c = GetParam();
    const char *host = std::getenv(c.variable);
    if (!host) GTEST_SKIP() << c.variable << " names no host in a network namespace";
    Library lib;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib.eth_init(host, 4001), c.eth_init);
    const auto took = elapsed_ms(start);
    EXPECT_GE(took, c.min_ms);
    EXPECT_LT(took, c.max_ms);
    azel_logon_args a{1, 1, {1, 1}};
    EXPECT_EQ(lib.logon(&a), c.first_command);
    EXPECT_EQ(lib.free(), AZEL_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Probe, NamespaceHost,
    ::testing::Values(
        NamespaceHostCase{"Answering", "ROTORLINK_TEST_ANSWERING_HOST", AZEL_OK, 0, 4000, AZEL_SEND_FAILED},
        NamespaceHostCase{"Silent", "ROTORLINK_TEST_SILENT_HOST", AZEL_HOST_UNREACHABLE, 4900, 7000, AZEL_ERROR}),
    [](const ::testing::TestParamInfo<NamespaceHostCase> &c) { return std::string(c.param.name); });

}  // namespace
