// rotorsim against what a link or a client may do to it: a controller reset
// behind a link that stays up, a planted state-file link, clients that never
// read or never speak, and long bursts of requests.
#include "rotorlink.h"
#include "support/messages.h"
#include "support/process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace support;

namespace {

using Clock = std::chrono::steady_clock;

const Bytes kId = {0x95, 0x00, 0x04, 0x69, 0x03, 0x69, 0x8F, 0x00};
const Bytes kOtherId = {1, 2, 3, 4, 5, 6, 7, 8};

Bytes logon(const Bytes &id) { return request(AZEL_REQ_LOGON, 20, id); }

Bytes set_angle(const Bytes &id, std::uint8_t rotor, float to) {
    return request(AZEL_REQ_SET_ROTOR_ANGLE, 24, concat({id, f32_bytes(to), {rotor, 0}, {0}}));
}

Bytes set_config(const Bytes &id, const Bytes &block) {
    Bytes r = request(AZEL_REQ_SET_CONFIG, 32, concat({id, block}));
    r[30] = r[31];  // the block ends at 28; the checksum sits at 30
    r[31] = 0;
    return r;
}

// The status byte of a plain reply (logon, set commands).
int status_of(const Bytes &reply) { return reply.size() == 12 ? reply[10] : -1; }

// Waits until text shows in rotorsim's stderr.
bool logged(SimProcess &sim, const std::string &text, int timeout_ms) {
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

    ASSERT_EQ(kill(sim.process().pid(), SIGUSR1), 0);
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
    ASSERT_EQ(kill(sim.process().pid(), SIGUSR1), 0);
    ASSERT_TRUE(logged(sim, "reset", 2000)) << sim.error_text();
    ASSERT_TRUE(pty.send(logon(kOtherId)));
    EXPECT_EQ(status_of(pty.receive_reply()), 0);
    EXPECT_EQ(sim.state()["owner"], "04030201,08070605");
}

// ---- state file ----------------------------------------------------------------

std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Someone who may write where the state file lives plants PATH.tmp as a
// link to a file of the user's: the rewrite must not go through it.
TEST(SimStateFile, APlantedTemporaryLinkIsNotFollowed) {
    SimProcess sim({"--tcp", "0"});
    ASSERT_TRUE(sim.started()) << sim.error_text();
    const std::string victim = sim.state_path() + "-victim";
    { std::ofstream(victim) << "precious\n"; }
    ASSERT_EQ(symlink(victim.c_str(), (sim.state_path() + ".tmp").c_str()), 0);

    TcpClient tcp(sim.tcp_port());
    ASSERT_TRUE(tcp.send(request(AZEL_REQ_GET_CONFIG, 12)));
    ASSERT_EQ(tcp.receive_reply().size(), 26u);
    EXPECT_EQ(file_text(victim), "precious\n");
    EXPECT_EQ(sim.state()["requests"], "1");
    EXPECT_EQ(sim.state()["last_command"], "get-config");
    struct stat st {};
    ASSERT_EQ(lstat(sim.state_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left beside it.
    const std::filesystem::path dir = std::filesystem::path(sim.state_path()).parent_path();
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "state" || name == "state.tmp" || name == "state-victim" || name == "stderr") << name;
    }
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(file_text(victim), "precious\n");
}

// ---- clients that misbehave ----------------------------------------------------

// Resident memory of a process in kB, from /proc/PID/status; -1 if unknown.
long rss_kb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A TCP connection to 127.0.0.1:port with a small receive buffer, so a
// client that does not read backs replies up in the simulator quickly.
int connect_small(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct FloodCase {
    const char *name;
    bool pty;
    const char *logs;  // the line the simulator gives
};

void PrintTo(const FloodCase &c, std::ostream *os) { *os << c.name; }

class SimFlood : public ::testing::TestWithParam<FloodCase> {};

// A client that sends requests as fast as it can and never reads: the
// replies it leaves unread must not pile up in the simulator.
// Under AddressSanitizer freed memory waits in a quarantine before it is
// reused, so the simulator's resident size would count every reply ever
// freed; without the quarantine it measures what the program keeps.
// Its shadow memory and allocator pages still grow the resident size a
// little, so the allowance is wider there; an unbounded queue grows by
// more than 100 MB in this test either way.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kGrowthAllowanceKb = 32 * 1024;
#else
constexpr long kGrowthAllowanceKb = 8 * 1024;
#endif

void without_freed_memory_quarantine() {
#if defined(__SANITIZE_ADDRESS__)
    const char *was = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(was ? was : "") + ":quarantine_size_mb=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
#endif
}

TEST_P(SimFlood, AClientThatNeverReadsDoesNotGrowTheSimulator) {
    const FloodCase &c = GetParam();
    without_freed_memory_quarantine();
    SimProcess sim(c.pty ? std::vector<std::string>{"--pty", "--el-map-size", "515"}
                         : std::vector<std::string>{"--tcp", "0", "--el-map-size", "515"});
    ASSERT_TRUE(sim.started()) << sim.error_text();
    const int fd = c.pty ? open(sim.pty_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)
                         : connect_small(sim.tcp_port());
    ASSERT_GE(fd, 0);
    if (!c.pty) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const long rss_at_start = rss_kb(sim.process().pid());

    // 16-byte requests for 528-byte replies, up to 4 MB of them.
    Bytes burst;
    for (int i = 0; i < 1024; ++i) {
        const Bytes r = request(AZEL_REQ_GET_EL_MAP, 16);
        burst.insert(burst.end(), r.begin(), r.end());
    }
    std::size_t sent = 0;
    long rss_peak = rss_at_start;
    bool refused = false;
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (sent < (4u << 20) && Clock::now() < deadline && !refused) {
        const ssize_t n = c.pty ? write(fd, burst.data(), burst.size())
                                : send(fd, burst.data(), burst.size(), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 20);
        } else {
            refused = true;  // the simulator dropped us
        }
        rss_peak = std::max(rss_peak, rss_kb(sim.process().pid()));
        if (!c.pty && sim.error_text().find(c.logs) != std::string::npos) break;
    }
    // What it took in is still being worked through: keep watching.
    bool said = false;
    for (const auto until = Clock::now() + std::chrono::seconds(5); !said && Clock::now() < until;) {
        said = sim.error_text().find(c.logs) != std::string::npos;
        rss_peak = std::max(rss_peak, rss_kb(sim.process().pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(said) << "sent " << sent << " bytes; " << sim.error_text();
    EXPECT_LT(rss_peak - rss_at_start, kGrowthAllowanceKb) << "kB grown, " << sent << " bytes sent";

    // It goes on serving: on the pty once what was under way has gone by.
    if (c.pty) {
        bool quiet = false;
        for (const auto until = Clock::now() + std::chrono::seconds(10); !quiet && Clock::now() < until;)
            quiet = read_some(fd, 1 << 20, 500).empty();
        EXPECT_TRUE(quiet);
    }
    close(fd);
    if (c.pty) {
        PtyClient pty(sim.pty_path());
        ASSERT_TRUE(pty.send(request(AZEL_REQ_GET_CONFIG, 12)));
        EXPECT_EQ(pty.receive_reply(3000).size(), 26u);
    } else {
        TcpClient next(sim.tcp_port());
        ASSERT_TRUE(next.send(request(AZEL_REQ_GET_CONFIG, 12)));
        EXPECT_EQ(next.receive_reply(3000).size(), 26u);
    }
    EXPECT_TRUE(sim.alive());
}

INSTANTIATE_TEST_SUITE_P(Transports, SimFlood,
                         ::testing::Values(FloodCase{"tcp", false, "unread"}, FloodCase{"pty", true, "unread"}),
                         [](const ::testing::TestParamInfo<FloodCase> &p) { return std::string(p.param.name); });

// Split replies go out one after another, each its split apart. The replies
// a pty overflow throws away must not keep their turns: the next request is
// answered after the delay, not after every reply thrown away (16,000 at
// 4 ms, over a minute). Large replies keep the queue that is left short.
TEST(SimPtyOverflow, TheNextReplyDoesNotWaitForTheQueueThrownAway) {
    SimProcess sim({"--pty", "--el-map-size", "515", "--delay", "500", "--split", "4"});
    ASSERT_TRUE(sim.started()) << sim.error_text();
    const int fd = open(sim.pty_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // 16-byte requests for 528-byte replies, 256 kB of them.
    Bytes burst;
    for (int i = 0; i < 1024; ++i) {
        const Bytes r = request(AZEL_REQ_GET_EL_MAP, 16);
        burst.insert(burst.end(), r.begin(), r.end());
    }
    std::size_t sent = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (sent < (256u << 10) && Clock::now() < deadline) {
        const ssize_t n = write(fd, burst.data(), burst.size());
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 20);
        }
    }
    ASSERT_TRUE(logged(sim, "unread", 2000)) << "sent " << sent << "; " << sim.error_text();
    // What was under way, and the requests still in the line, are answered
    // within a second or two; then the line is quiet.
    bool quiet = false;
    for (const auto until = Clock::now() + std::chrono::seconds(5); !quiet && Clock::now() < until;)
        quiet = read_some(fd, 1 << 20, 700).empty();
    ASSERT_TRUE(quiet);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const Bytes ask = request(AZEL_REQ_GET_CONFIG, 12);
    ASSERT_EQ(write(fd, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
    const auto asked = Clock::now();
    const Bytes reply = read_some(fd, 26, 3000);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    EXPECT_EQ(reply.size(), 26u);
    EXPECT_GE(waited.count(), 450);
    EXPECT_LT(waited.count(), 1500);
    close(fd);
}

// A client that half-closes after its request still gets the reply held
// back by --delay (or split by --split); then the connection is closed.
TEST(SimHalfClose, TheHeldBackReplyStillGoesOutThenTheConnectionCloses) {
    for (const std::vector<std::string> &faults :
         {std::vector<std::string>{"--delay", "200"}, std::vector<std::string>{"--split", "200"}}) {
        std::vector<std::string> args = {"--tcp", "0"};
        args.insert(args.end(), faults.begin(), faults.end());
        SimProcess sim(args);
        ASSERT_TRUE(sim.started()) << sim.error_text();
        TcpClient tcp(sim.tcp_port());
        ASSERT_TRUE(tcp.connected());
        ASSERT_TRUE(tcp.send(request(AZEL_REQ_GET_CONFIG, 12)));
        ASSERT_EQ(shutdown(tcp.fd(), SHUT_WR), 0);
        EXPECT_EQ(tcp.receive_reply(2000).size(), 26u) << faults[0];
        EXPECT_TRUE(tcp.closed_by_peer(2000)) << faults[0];
        EXPECT_TRUE(sim.alive());
    }
}

// A client that connects and says nothing is dropped after --idle-timeout,
// and the one waiting behind it is served.
TEST(SimIdleClient, ASilentClientIsDroppedAndTheNextServed) {
    SimProcess sim({"--tcp", "0", "--idle-timeout", "1"});
    ASSERT_TRUE(sim.started()) << sim.error_text();
    TcpClient silent(sim.tcp_port());
    ASSERT_TRUE(silent.connected());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TcpClient next(sim.tcp_port());  // waits in the backlog
    ASSERT_TRUE(next.connected());
    ASSERT_TRUE(next.send(request(AZEL_REQ_GET_CONFIG, 12)));
    const auto asked = Clock::now();
    EXPECT_TRUE(silent.closed_by_peer(4000));
    EXPECT_EQ(next.receive_reply(4000).size(), 26u);
    const auto waited = Clock::now() - asked;
    EXPECT_GE(waited, std::chrono::milliseconds(800));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    EXPECT_TRUE(logged(sim, "--idle-timeout", 1000)) << sim.error_text();
}

// Idle means sending nothing: a client that speaks now and then stays,
// however long it holds on; and 0 means never.
TEST(SimIdleClient, AClientThatSpeaksStays) {
    for (const char *timeout : {"1", "0"}) {
        SimProcess sim({"--tcp", "0", "--idle-timeout", timeout});
        ASSERT_TRUE(sim.started()) << sim.error_text();
        TcpClient tcp(sim.tcp_port());
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(tcp.send(request(AZEL_REQ_GET_CONFIG, 12)));
            ASSERT_EQ(tcp.receive_reply().size(), 26u) << timeout << " round " << i;
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout[0] == '0' ? 400 : 600));
        }
        EXPECT_EQ(sim.error_text(), "") << timeout;
    }
}

// Only whole requests count as speaking: a client that trickles junk (one
// byte every 200 ms, never a request) is dropped after --idle-timeout like
// a silent one, and the client waiting behind it is served.
TEST(SimIdleClient, ATrickleOfJunkDoesNotHoldTheLine) {
    SimProcess sim({"--tcp", "0", "--idle-timeout", "1"});
    ASSERT_TRUE(sim.started()) << sim.error_text();
    TcpClient junk(sim.tcp_port());
    ASSERT_TRUE(junk.connected());
    TcpClient next(sim.tcp_port());  // waits in the backlog
    ASSERT_TRUE(next.connected());
    ASSERT_TRUE(next.send(request(AZEL_REQ_GET_CONFIG, 12)));
    const auto start = Clock::now();
    bool dropped = false;
    while (!dropped && Clock::now() - start < std::chrono::seconds(4)) {
        if (!junk.send({0xFF})) break;  // the peer is gone
        dropped = junk.closed_by_peer(200);
    }
    const auto held = Clock::now() - start;
    EXPECT_TRUE(dropped || junk.closed_by_peer(200)) << "still held after 4 s of junk";
    EXPECT_LT(held, std::chrono::milliseconds(2500));
    EXPECT_EQ(next.receive_reply(2000).size(), 26u);
    EXPECT_TRUE(logged(sim, "--idle-timeout", 1000)) << sim.error_text();
}

// ---- long bursts ---------------------------------------------------------------

// A client that writes a long burst of requests while it reads the replies
// gets every one, in a time that grows with the burst, not its square:
// about 2 s here; a simulator that cut each request off the front of its
// whole input had answered 43,000 of them after 30 s.
TEST(SimBurst, FourMegabytesOfRequestsAreAnsweredInFull) {
    SimProcess sim({"--tcp", "0"});
    ASSERT_TRUE(sim.started()) << sim.error_text();
    TcpClient tcp(sim.tcp_port());
    ASSERT_TRUE(tcp.connected());
    fcntl(tcp.fd(), F_SETFL, fcntl(tcp.fd(), F_GETFL) | O_NONBLOCK);

    const Bytes one = request(AZEL_REQ_GET_ALL_ROTOR_ANGLES, 12);
    constexpr std::size_t kRequests = (4u << 20) / 12;  // 349,525
    const std::size_t reply_size = 20;
    Bytes burst;
    burst.reserve(kRequests * one.size());
    for (std::size_t i = 0; i < kRequests; ++i) burst.insert(burst.end(), one.begin(), one.end());

    std::size_t sent = 0, received = 0;
    std::uint8_t sink[65536];
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(15);
    while (received < kRequests * reply_size && Clock::now() < deadline) {
        pollfd p{tcp.fd(), static_cast<short>(POLLIN | (sent < burst.size() ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 100) < 0) break;
        if (p.revents & POLLOUT) {
            const ssize_t n = send(tcp.fd(), burst.data() + sent, burst.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = read(tcp.fd(), sink, sizeof sink);
            if (n <= 0) break;
            received += static_cast<std::size_t>(n);
        }
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_EQ(sent, burst.size());
    EXPECT_EQ(received, kRequests * reply_size) << "after " << took.count() << " ms";
    EXPECT_EQ(sim.state()["requests"], std::to_string(kRequests));
}

}  // namespace
