// The identifier made from the clock, and the reachability probe, through
// the library's internal seams.
#include "test_doubles.h"
#include "internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A global because fixed_clock is a plain function without arguments; a test sets it before asking
// for an identifier.
rl::LocalTime g_now{};
rl::LocalTime fixed_clock() { return g_now; }

// The clock hook outlives a single test, so TearDown removes it again; the AppIdClock test below
// expects the real clock.
class AppId : public ::testing::Test {
protected:
    void SetUp() override { rl::set_clock(fixed_clock); }
    void TearDown() override { rl::set_clock(nullptr); }
};

TEST_F(AppId, WorkedExampleGivesTheDocumentedWordsAndBytes) {
    g_now = {2024, 1, 15, 12, 34, 56, 789};
    EXPECT_EQ(rl::days_since_epoch(2024, 1, 15), 45306);
    azel_app_id id{};
    ASSERT_EQ(azel_new_app_id(&id), AZEL_OK);
    EXPECT_EQ(id.word1, 0x69040095u);
    EXPECT_EQ(id.word2, 0x008F6903u);
    // The expected bytes assume a little-endian host: word1 0x69040095 is stored as 95 00 04 69,
    // and word2 0x008F6903 as 03 69 8F 00.
    std::uint8_t bytes[8];
    std::memcpy(bytes, &id, 8);
    EXPECT_EQ(to_hex(Bytes(bytes, bytes + 8)), "95 00 04 69 03 69 8F 00");
}

TEST_F(AppId, SameMillisecondSameIdentifierNextMillisecondNewFirstWord) {
    g_now = {2026, 12, 21, 9, 30, 0, 5};
    azel_app_id a{}, b{}, c{};
    azel_new_app_id(&a);
    azel_new_app_id(&b);
    g_now.millisecond = 6;
    azel_new_app_id(&c);
    EXPECT_EQ(a.word1, b.word1);
    EXPECT_EQ(a.word2, b.word2);
    EXPECT_NE(a.word1, c.word1);
    // Holds only while the low byte of a.word1 is below 0xFF, as a carry would break the sum; keep
    // that in mind when changing the date.
    EXPECT_EQ(c.word1 & 0xFF, (a.word1 & 0xFF) + 1);  // the low byte of N
}

TEST_F(AppId, HighBytesStayZeroThroughThePresentEra) {
    const rl::LocalTime dates[] = {
        {1899, 12, 30, 0, 0, 0, 0}, {1900, 3, 1, 23, 59, 59, 999}, {2000, 2, 29, 12, 0, 0, 0},
        {2024, 1, 15, 12, 34, 56, 789}, {2099, 12, 31, 23, 59, 59, 999}, {2400, 2, 29, 1, 2, 3, 4}};
    for (const auto &t : dates) {
        const azel_app_id id = rl::app_id_from(t);
        EXPECT_EQ(id.word1 & 0x0000FF00u, 0u) << t.year;
        EXPECT_EQ(id.word2 & 0xFF000000u, 0u) << t.year;
    }
    EXPECT_EQ(rl::days_since_epoch(1899, 12, 30), 0);
    // 30 and 31 December 1899 are days 0 and 1. From here to 1970 are 70 years of 365 days and 17
    // leap days, 25567 in all, which gives 25569 on the next line.
    EXPECT_EQ(rl::days_since_epoch(1900, 1, 1), 2);
    EXPECT_EQ(rl::days_since_epoch(1970, 1, 1), 25569);
}

TEST(AppIdClock, RealClockMakesANonZeroIdentifier) {
    azel_app_id id{};
    ASSERT_EQ(azel_new_app_id(&id), AZEL_OK);
    EXPECT_NE(id.word1, 0u);
    EXPECT_NE(id.word2, 0u);
}

// ---- Reachability probe ---------------------------------------------------------

bool set_loopback_up(bool up) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The flags are read first and only IFF_UP is changed, so the others keep their values. If
    // reading fails, nothing is set and the result is false.
    ifreq ifr{};
    std::strcpy(ifr.ifr_name, "lo");
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (up) ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    else ifr.ifr_flags = static_cast<short>(ifr.ifr_flags & ~IFF_UP);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    return ok;
}

// Runs body in a child process inside a network namespace of its own.
// Returns the child's exit status, or -1 when namespaces are not permitted.
template <class Body>
int in_own_network(Body body) {
    // Only the child enters the new namespace, so the test process keeps its own network. The
    // child reports through its exit status, where 200 is reserved for a refused unshare; _exit
    // skips the exit handlers inherited from the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(200);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 200) return -1;
    return WEXITSTATUS(status);
}

TEST(Probe, LoopbackHostAnswers) {
    FakeController ctl(FakeController::Transport::tcp);
    EXPECT_TRUE(rl::probe_host("127.0.0.1", ctl.tcp_port(), 2000));
    EXPECT_TRUE(rl::probe_host("localhost", ctl.tcp_port(), 2000));
    EXPECT_FALSE(rl::probe_host("", ctl.tcp_port(), 500));
    const int v6 = ::socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool has_v6 = v6 >= 0 && ::bind(v6, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (v6 >= 0) ::close(v6);
    if (has_v6) {
        EXPECT_TRUE(rl::probe_host("::1", ctl.tcp_port(), 2000));
    }
}

TEST(Probe, SilentHostIsUnreachableWithinTheWait) {
    // Return codes 1 to 4 tell which step failed. A new namespace starts with its loopback down,
    // so it is brought up first; 201 means that was not possible and leads to a skip.
    const int rc = in_own_network([] {
        if (!set_loopback_up(true)) return 201;
        // The control: in this namespace the loopback host does answer...
        rl::set_probe_timeout_ms(300);
        if (!rl::probe_host("127.0.0.1", 23, 300)) return 1;
        // ...until it ignores echo requests.
        std::ofstream("/proc/sys/net/ipv4/icmp_echo_ignore_all") << "1\n";
        const auto start = std::chrono::steady_clock::now();
        if (azel_eth_init("127.0.0.1", 23) != AZEL_HOST_UNREACHABLE) return 2;
        const auto took = std::chrono::steady_clock::now() - start;
        // The lower bound shows that the 300 ms wait really took place and was not cut short by an
        // immediate error; the upper one leaves room for a slow machine.
        if (took < std::chrono::milliseconds(250) || took > std::chrono::milliseconds(2000)) return 3;
        // No link was made.
        azel_logon_args a{1, 1, {1, 1}};
        if (azel_logon(&a) != AZEL_ERROR) return 4;
        return 0;
    });
    if (rc == -1 || rc == 201) GTEST_SKIP() << "network namespaces are not permitted here";
    EXPECT_EQ(rc, 0);
}

TEST(Probe, ConnectionFallbackCountsAcceptAndRefusalAsAnAnswer) {
    // The mode is global and is inherited by the forked child below. It is put back before
    // GTEST_SKIP, which returns from the test.
    rl::set_probe_mode(rl::ProbeMode::tcp_only);
    int closed_port;
    {
        // Borrows a port chosen by the kernel and closes it at the end of the block, so that a
        // connection there is refused.
        FakeController gone(FakeController::Transport::tcp);
        closed_port = gone.tcp_port();
    }
    FakeController ctl(FakeController::Transport::tcp);
    EXPECT_TRUE(rl::probe_host("127.0.0.1", ctl.tcp_port(), 2000));
    EXPECT_TRUE(rl::probe_host("127.0.0.1", closed_port, 2000));
    const int rc = in_own_network([] {
        // Loopback down: the network is unreachable, which is no answer.
        return rl::probe_host("127.0.0.1", 23, 300) ? 1 : 0;
    });
    rl::set_probe_mode(rl::ProbeMode::automatic);
    if (rc == -1) GTEST_SKIP() << "network namespaces are not permitted here";
    EXPECT_EQ(rc, 0);
}

}  // namespace
