// rotorsim as a separate process, spoken to in raw bytes over TCP and its
// pseudo-terminal: reply layouts, bad input, the transports and the
// command line.
#include "rotorlink.h"
#include "support/messages.h"
#include "support/ports.h"
#include "support/process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace support;

namespace {

const Bytes kId = {0x95, 0x00, 0x04, 0x69, 0x03, 0x69, 0x8F, 0x00};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A valid request of every command, and where its reply keeps what.
struct Row {
    const char *name;
    Bytes req;
    std::size_t reply_length;
    std::size_t status_at;
};

std::vector<Row> every_command() {
    const std::uint16_t f1 = 0x1234, f2 = 0xBEEF;  // copied into every reply
    Bytes set_config = request(AZEL_REQ_SET_CONFIG, 32, cat({kId, {3, 1, 0, 0, 0, 0, 0, 0, 3, 1, 0, 0, 0}}), f1, f2);
    set_config[30] = set_config[31];
    set_config[31] = 0;
    Bytes rotor_block(36);
    rotor_block[0x02] = 0x34, rotor_block[0x03] = 0xC3;  // -180.0
    rotor_block[0x06] = 0x07, rotor_block[0x07] = 0x44;  // 540.0
    rotor_block[16] = 1;
    return {
        {"logon", request(AZEL_REQ_LOGON, 20, kId, f1, f2), 12, 10},
        {"get-rotor-config", request(AZEL_REQ_GET_ROTOR_CONFIG, 12, {1, 0}, f1, f2), 48, 46},
        {"set-rotor-config", request(AZEL_REQ_SET_ROTOR_CONFIG, 56, cat({kId, rotor_block, {0, 0}}), f1, f2), 12, 10},
        {"get-el-map", request(AZEL_REQ_GET_EL_MAP, 16, {}, f1, f2), 373, 372},
        {"get-config", request(AZEL_REQ_GET_CONFIG, 12, {}, f1, f2), 26, 24},
        {"set-config", set_config, 12, 10},
        {"get-rotor-angle", request(AZEL_REQ_GET_ROTOR_ANGLE, 12, {1, 0}, f1, f2), 16, 14},
        {"set-rotor-angle",
         request(AZEL_REQ_SET_ROTOR_ANGLE, 24, cat({kId, f32_bytes(10.0f), {1, 0}, {0}}), f1, f2), 12, 10},
        {"set-all-rotor-angles",
         request(AZEL_REQ_SET_ALL_ROTOR_ANGLES, 28, cat({kId, f32_bytes(1.0f), f32_bytes(2.0f), {0, 0}, {1}}), f1, f2),
         12, 10},
        {"get-all-rotor-angles", request(AZEL_REQ_GET_ALL_ROTOR_ANGLES, 12, {}, f1, f2), 20, 18},
        {"stop-rotor", request(AZEL_REQ_STOP_ROTOR, 20, cat({kId, {0, 0, 1}}), f1, f2), 12, 10},
        {"stop-all-rotors", request(AZEL_REQ_STOP_ALL_ROTORS, 20, kId, f1, f2), 12, 10},
        {"logout", request(AZEL_REQ_LOGOUT, 20, kId, f1, f2), 12, 10},
    };
}

void expect_reply_layout(const Row &row, const Bytes &reply) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(reply.size(), row.reply_length);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), Bytes(row.req.begin(), row.req.begin() + 4));
    EXPECT_EQ(u16_at(reply, 4), u16_at(row.req, 4) | 0x8000);
    EXPECT_EQ(u16_at(reply, 6), row.reply_length);
    EXPECT_EQ(reply[row.status_at], 0);
    EXPECT_EQ(xor_all(reply), 0);
}

TEST(SimProcessTcp, EveryCommandGetsItsReplyLayout) {
    SimProcess sim({"--tcp", "0"});
    ASSERT_TRUE(sim.started()) << sim.error_text();
    TcpClient tcp(sim.tcp_port());
    ASSERT_TRUE(tcp.connected());
    for (const Row &row : every_command()) {
        ASSERT_TRUE(tcp.send(row.req));
        const Bytes reply = tcp.receive_reply();
        expect_reply_layout(row, reply);
        const std::string name = row.name;
        if (name == "get-rotor-angle") {
            EXPECT_EQ(u16_at(reply, 12), 1);  // rotor echo
        } else if (name == "stop-rotor") {
            EXPECT_EQ(reply[9], 1);
        } else if (name == "get-config") {
            EXPECT_EQ(reply[8], 3);
        }
        if (row.name == std::string("get-rotor-config")) {
            EXPECT_EQ(reply[8 + 18], 1);  // kind: elevation
            EXPECT_EQ(reply[8 + 34], 0xA5);
            EXPECT_EQ(reply[8 + 35], 0x5A);
        }
        if (row.name == std::string("get-all-rotor-angles")) {
            EXPECT_FLOAT_EQ(f32_at(reply, 8), 1.0f);  // calibrated by the set-all before
            EXPECT_FLOAT_EQ(f32_at(reply, 12), 2.0f);
        }
        EXPECT_EQ(sim.state()["last_command"], row.name);
    }
    const auto st = sim.state();
    EXPECT_EQ(st.at("requests"), "13");
    EXPECT_EQ(st.at("owner"), "none");
    EXPECT_EQ(st.at("config"), "03010000000000000301000000");
    EXPECT_EQ(st.at("rotor0_config").substr(0, 16), "000034C300000744");
    EXPECT_EQ(st.at("rotor0_angle"), "1.000");
    EXPECT_EQ(st.at("rotor1_target"), "2.000");
}

// Input that is a request with a fault is answered with status 3 in the
// layout of its command (or the plain one for an unknown code).
TEST(SimProcessTcp, MalformedRequestsAreAnsweredWithStatusThree) {
    Bytes bad_sum = request(AZEL_REQ_GET_CONFIG, 12);
    bad_sum[11] ^= 0x40;
    Bytes bad_angle = request(AZEL_REQ_GET_ROTOR_ANGLE, 12, {1, 0});
    bad_angle[10] = 9;
    struct Case {
        const char *what;
        Bytes req;
        std::size_t reply_length, status_at;
    } cases[] = {
        {"bad checksum", bad_sum, 26, 24},
        {"bad checksum, rotor echo kept", bad_angle, 16, 14},
        {"unknown code 7", request(0x0007, 12), 12, 10},
        {"unknown code 0x8001", request(0x8001, 12), 12, 10},
        {"logon 4 bytes too long", request(AZEL_REQ_LOGON, 24, kId), 12, 10},
        {"get-el-map too short", request(AZEL_REQ_GET_EL_MAP, 12), 373, 372},
        {"longest length word", request(AZEL_REQ_GET_CONFIG, 528), 26, 24},
    };
    SimProcess sim({"--tcp", "0"});
    ASSERT_TRUE(sim.started()) << sim.error_text();
    TcpClient tcp(sim.tcp_port());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(tcp.send(c.req));
        const Bytes reply = tcp.receive_reply();
        ASSERT_EQ(reply.size(), c.reply_length);
        EXPECT_EQ(u16_at(reply, 4), u16_at(c.req, 4) | 0x8000);
        EXPECT_EQ(reply[c.status_at], 3);
        EXPECT_EQ(xor_all(reply), 0);
        EXPECT_EQ(sim.state()["last_status"], "3");
    }
    EXPECT_EQ(sim.state()["owner"], "none");  // the long logon was not taken
}

// Sends a valid request until it is answered: after garbage the first one
// may go down with it, but the simulator must find its footing again.
bool answers_again(TcpClient &tcp) {
    const Row probe{"get-config", request(AZEL_REQ_GET_CONFIG, 12, {}, 7, 9), 26, 24};
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (!tcp.send(probe.req)) return false;
        Bytes reply = tcp.receive_reply(1000);
        while (reply.size() >= 8 && u16_at(reply, 4) != 0x8009) reply = tcp.receive_reply(1000);
        if (reply.size() == 26 && u16_at(reply, 0) == 7 && reply[24] == 0 && xor_all(reply) == 0) return true;
    }
    return false;
}

TEST(SimProcessTcp, SurvivesGarbageTruncationAndBadLengths) {
    Bytes random(700);
    std::uint32_t seed = 12345;
    for (auto &b : random) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    const Bytes logon = request(AZEL_REQ_LOGON, 20, kId);
    struct Case {
        const char *what;
        Bytes bytes;
    } cases[] = {
        {"random bytes", random},
        {"length word 8", {1, 0, 1, 0, 9, 0, 8, 0, 0, 0, 0, 0}},
        {"length word 0", Bytes(12, 0)},
        {"length word 600", {1, 0, 1, 0, 9, 0, 0x58, 0x02, 0, 0, 0, 0}},
        {"header cut short", {1, 0, 1, 0, 9}},
        {"request cut short", Bytes(logon.begin(), logon.begin() + 13)},
        {"one byte", {0xFF}},
    };
    SimProcess sim({"--tcp", "0"});
    ASSERT_TRUE(sim.started()) << sim.error_text();
    TcpClient tcp(sim.tcp_port());
    for (const Case &c : cases) {
        ASSERT_TRUE(tcp.send(c.bytes)) << c.what;
        EXPECT_TRUE(answers_again(tcp)) << c.what;
        ASSERT_TRUE(sim.alive()) << c.what;
    }
    EXPECT_EQ(sim.state()["owner"], "none");  // the cut-short logon was never taken
}

TEST(SimProcessTcp, ZeroFrameWordIsCarriedOutWithoutReply) {
    SimProcess sim({"--tcp", "0"});
    ASSERT_TRUE(sim.started()) << sim.error_text();
    TcpClient tcp(sim.tcp_port());
    ASSERT_TRUE(tcp.send(request(AZEL_REQ_LOGON, 20, kId, 0, 1)));
    ASSERT_TRUE(tcp.send(request(AZEL_REQ_GET_ROTOR_ANGLE, 12, {0, 0}, 5, 6)));
    // The first bytes back belong to the second request.
    const Bytes reply = tcp.receive_reply();
    ASSERT_EQ(reply.size(), 16u);
    EXPECT_EQ(u16_at(reply, 0), 5);
    EXPECT_EQ(u16_at(reply, 4), 0x800B);
    EXPECT_EQ(sim.state()["owner"], "69040095,008F6903");
}

TEST(SimProcessTcp, ServesOnBracketedIPv6Loopback) {
    if (!has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    SimProcess sim({"--tcp", "[::1]:0"});
    ASSERT_TRUE(sim.started()) << sim.error_text();
    const std::string line = sim.lines()[0];
    ASSERT_EQ(line.rfind("[::1]:", 0), 0u) << line;
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(static_cast<std::uint16_t>(sim.tcp_port()));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    for (const Row &row : every_command()) {
        ASSERT_EQ(send(fd, row.req.data(), row.req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(row.req.size()));
        Bytes reply = read_some(fd, 8, 2000);
        ASSERT_EQ(reply.size(), 8u) << row.name;
        const Bytes rest = read_some(fd, u16_at(reply, 6) - 8u, 2000);
        reply.insert(reply.end(), rest.begin(), rest.end());
        expect_reply_layout(row, reply);
    }
    close(fd);
}

TEST(SimProcessTcp, OneClientAtATimeAndTheNextAfterItLeaves) {
    SimProcess sim({"--tcp", "0"});
    ASSERT_TRUE(sim.started()) << sim.error_text();
    const Bytes get = request(AZEL_REQ_GET_CONFIG, 12);
    auto first = std::make_unique<TcpClient>(sim.tcp_port());
    ASSERT_TRUE(first->send(get));
    ASSERT_EQ(first->receive_reply().size(), 26u);

    TcpClient second(sim.tcp_port());  // waits in the queue
    ASSERT_TRUE(second.connected());
    ASSERT_TRUE(second.send(get));
    EXPECT_TRUE(second.receive(1, 300).empty());
    first.reset();  // leaves: the second is served, its waiting request too
    EXPECT_EQ(second.receive_reply().size(), 26u);
}

TEST(SimProcessTcp, DropAfterClosesEachConnectionAfterItsReplies) {
    SimProcess sim({"--tcp", "0", "--drop-after", "2"});
    ASSERT_TRUE(sim.started()) << sim.error_text();
    const Bytes get = request(AZEL_REQ_GET_CONFIG, 12);
    for (int client = 0; client < 2; ++client) {
        TcpClient tcp(sim.tcp_port());
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(tcp.send(get));
            EXPECT_EQ(tcp.receive_reply().size(), 26u) << client << " " << i;
        }
        EXPECT_TRUE(tcp.closed_by_peer());
    }
}

// Timing faults, checked on the bytes: they all end in the whole reply.
TEST(SimProcessTcp, SplitAndDelayStillDeliverTheWholeReply) {
    for (const char *flag : {"--split", "--delay"}) {
        SimProcess sim({"--tcp", "0", flag, "300"});
        ASSERT_TRUE(sim.started()) << sim.error_text();
        TcpClient tcp(sim.tcp_port());
        ASSERT_TRUE(tcp.send(request(AZEL_REQ_GET_CONFIG, 12)));
        if (flag == std::string("--split")) {
            // The first half comes alone.
            const Bytes head = tcp.receive(26, 200);
            EXPECT_LT(head.size(), 26u);
            const Bytes tail = tcp.receive(26 - head.size(), 2000);
            EXPECT_EQ(head.size() + tail.size(), 26u);
        } else {
            EXPECT_TRUE(tcp.receive(1, 200).empty());  // held back
            EXPECT_EQ(tcp.receive_reply().size(), 26u);
        }
    }
}

TEST(SimProcessTcp, SilentAndHeaderOnlySendWhatTheySay) {
    struct Case {
        const char *flag;
        std::size_t bytes;
    } cases[] = {{"--silent", 0}, {"--header-only", 8}};
    for (const Case &c : cases) {
        SimProcess sim({"--tcp", "0", c.flag});
        ASSERT_TRUE(sim.started()) << sim.error_text();
        TcpClient tcp(sim.tcp_port());
        ASSERT_TRUE(tcp.send(request(AZEL_REQ_LOGON, 20, kId)));
        EXPECT_EQ(tcp.receive(20, 500).size(), c.bytes) << c.flag;
        EXPECT_EQ(sim.state()["owner"], "69040095,008F6903") << c.flag;  // carried out all the same
    }
}

// ---- the pseudo-terminal ----------------------------------------------------

TEST(SimProcessPty, AnswersOnTheSlaveAndSurvivesCloseAndReopen) {
    TempDir dir;
    const std::string link = dir.path("ttyROT");
    SimProcess sim({"--pty", link, "--tcp", "0"}, 2);
    ASSERT_TRUE(sim.started()) << sim.error_text();
    ASSERT_EQ(sim.lines().size(), 2u);
    EXPECT_NE(sim.lines()[0][0], '/');  // TCP line first
    const std::string slave = sim.pty_path();
    ASSERT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), slave);

    for (int round = 0; round < 3; ++round) {
        PtyClient pty(round == 1 ? link : slave);
        ASSERT_TRUE(pty.opened());
        for (const Row &row : every_command()) {
            ASSERT_TRUE(pty.send(row.req));
            expect_reply_layout(row, pty.receive_reply());
        }
        // Garbage on the line, then a request: answered.
        ASSERT_TRUE(pty.send({0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0xFF, 0xFF, 1, 2, 3}));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const Row row = every_command()[4];
        ASSERT_TRUE(pty.send(row.req));
        expect_reply_layout(row, pty.receive_reply());
    }
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST(SimProcessPty, LinkLeftByAKilledSimulatorIsTakenOver) {
    TempDir dir;
    const std::string link = dir.path("ttyROT");
    // What a killed simulator leaves: a link to a terminal that is gone.
    std::filesystem::create_symlink("/dev/pts/999999", link);
    SimProcess sim({"--pty", link}, 1);
    ASSERT_TRUE(sim.started()) << sim.error_text();
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), sim.pty_path());
    PtyClient pty(link);
    ASSERT_TRUE(pty.opened());
    const Row row = every_command()[4];
    ASSERT_TRUE(pty.send(row.req));
    expect_reply_layout(row, pty.receive_reply());
}

TEST(SimProcessPty, DropAfterLeavesTheLineDead) {
    SimProcess sim({"--pty", "--drop-after", "1"});
    ASSERT_TRUE(sim.started()) << sim.error_text();
    PtyClient pty(sim.pty_path());
    const Bytes get = request(AZEL_REQ_GET_CONFIG, 12);
    ASSERT_TRUE(pty.send(get));
    EXPECT_EQ(pty.receive_reply().size(), 26u);
    ASSERT_TRUE(pty.send(get));
    EXPECT_TRUE(pty.receive_reply(500).empty());
    EXPECT_EQ(sim.state()["requests"], "2");
}

// ---- command line and life cycle ---------------------------------------------

TEST(SimCommandLine, HelpListsEveryFlagAndTheStateKeys) {
    const RunResult r = run_sim({"--help"});
    EXPECT_EQ(r.exit_status, 0);
    for (const char *word : {"--tcp", "--pty", "--speed", "--el-map-size", "--state-file", "--idle-timeout", "SIGUSR1", "--silent",
                             "--header-only", "--split", "--delay", "--corrupt", "--wrong-echo", "--status",
                             "--drop-after", "--verbose", "--help", "--version", "owner=", "last_command=", "rotorR_angle=",
                             "rotorR_target=", "config=", "rotorR_config="})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST(SimCommandLine, VersionIsTheProjects) {
    const RunResult r = run_sim({"--version"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "rotorsim " ROTORLINK_VERSION "\n");
}

bool one_line(const std::string &s) { return !s.empty() && s.find('\n') == s.size() - 1; }

TEST(SimCommandLine, BadUseIsOneLineAndNonZeroExit) {
    // A port that is taken.
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t len = sizeof a;
    getsockname(taken, reinterpret_cast<sockaddr *>(&a), &len);
    const std::string port = std::to_string(ntohs(a.sin_port));

    // A label above 63 characters is refused by the resolver itself, so no
    // query leaves the machine.
    const std::string unresolvable = std::string(64, 'a') + ".invalid";

    TempDir dir;
    const std::string existing = dir.path("exists");
    FILE *f = fopen(existing.c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);

    struct Case {
        const char *what;
        std::vector<std::string> args;
        const char *mentions;
    } cases[] = {
        {"unknown flag", {"--tcp", "0", "--frobnicate"}, "--frobnicate"},
        {"no transport", {"--silent"}, "--tcp"},
        {"port in use", {"--tcp", port}, port.c_str()},
        {"unbracketed IPv6 address", {"--tcp", "::1:4601"}, "brackets"},
        {"name that does not resolve", {"--tcp", unresolvable + ":0"}, "cannot resolve"},
        {"link in a missing folder", {"--pty", dir.path("no/such/dir/link")}, "no/such/dir/link"},
        {"link over an existing file", {"--pty", existing}, "exists"},
        {"bad status", {"--tcp", "0", "--status", "300"}, "--status"},
        {"state file nowhere", {"--tcp", "0", "--state-file", dir.path("no/dir/state")}, "state"},
        {"negative idle timeout", {"--tcp", "0", "--idle-timeout", "-1"}, "--idle-timeout"},
        {"idle timeout not a number", {"--tcp", "0", "--idle-timeout", "1s"}, "--idle-timeout"},
    };
    for (const Case &c : cases) {
        const RunResult r = run_sim(c.args, 3000);
        EXPECT_GT(r.exit_status, 0) << c.what;
        EXPECT_TRUE(r.out.empty()) << c.what << ": " << r.out;
        EXPECT_TRUE(one_line(r.err)) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.rfind("rotorsim: ", 0), 0u) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.what << ": " << r.err;
    }
    close(taken);
    // Nothing was left behind by the refused pty.
    EXPECT_FALSE(std::filesystem::exists(dir.path("no")));
}

TEST(SimCommandLine, VerboseLogsRequestAndReplyInHex) {
    SimProcess sim({"--tcp", "0", "--verbose"});
    ASSERT_TRUE(sim.started()) << sim.error_text();
    {
        TcpClient tcp(sim.tcp_port());
        ASSERT_TRUE(tcp.send(request(AZEL_REQ_GET_CONFIG, 12)));
        ASSERT_EQ(tcp.receive_reply().size(), 26u);
    }
    EXPECT_EQ(sim.stop(), 0);
    const std::string log = sim.error_text();
    EXPECT_NE(log.find("rx get-config [12] 01 00 01 00 09 00 0C 00 00 00 00 05"), std::string::npos) << log;
    EXPECT_NE(log.find("tx get-config [26] 01 00 01 00 09 80 1A 00 03"), std::string::npos) << log;
    // Each line starts with a time stamp.
    EXPECT_EQ(log.find(':'), 2u) << log;
}

TEST(SimCommandLine, QuietWithoutVerboseAndCleanExitOnSignals) {
    for (int sig : {SIGINT, SIGTERM}) {
        SimProcess sim({"--tcp", "0"});
        ASSERT_TRUE(sim.started()) << sim.error_text();
        {
            TcpClient tcp(sim.tcp_port());
            ASSERT_TRUE(tcp.send(request(AZEL_REQ_GET_CONFIG, 12)));
            ASSERT_EQ(tcp.receive_reply().size(), 26u);
        }
        EXPECT_EQ(sim.stop(sig), 0);
        EXPECT_EQ(sim.error_text(), "");
    }
}

}  // namespace
