// The library through its real shared object, against a scripted controller
// on a pseudo-terminal and on TCP: request bytes, reply checks, copy-out,
// frame-word rules, time-outs and the link's failure handling.
#include "support/fake_controller.h"
#include "support/library.h"
#include "support/ports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <arpa/inet.h>
#include <algorithm>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <memory>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace support;

namespace {

// Both transports run everywhere.
const char *transport_unavailable(Transport) { return nullptr; }

// Link names that are no serial port.
const std::vector<const char *> kNotAPort = {"/dev/rotorlink-no-such-port", "COM999", "", "/dev/null"};

}  // namespace

#include "support/link_suite.h"

namespace {

// ---- Interrupted system calls -------------------------------------------------

void on_signal(int) {}

TEST_P(LinkTest, InterruptedWaitsResumeWithinTheDeadline) {
    struct sigaction sa {};
    sa.sa_handler = on_signal;  // no SA_RESTART: every wait gets EINTR
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    ctl->script({Action::Split(angle_reply(), 400)});
    const pthread_t caller = pthread_self();
    std::atomic<bool> done{false};
    std::thread pest([&] {
        while (!done) {
            pthread_kill(caller, SIGUSR1);
            std::this_thread::sleep_for(5ms);
        }
    });
    float angle = 0;
    const auto r = get_angle(0, angle);
    done = true;
    pest.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(r, AZEL_OK);
    EXPECT_EQ(angle, 90.0f);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTest, ::testing::Values(Transport::pty, Transport::tcp),
                         transport_case_name<::testing::TestParamInfo<Transport>>);

// ---- TCP only ---------------------------------------------------------------

TEST(TcpLink, ConnectionThatNeverCompletesIsGivenUpAfterFiveSeconds) {
    // A listener whose accept queue is full drops further connection
    // requests, so the connect never completes.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(200ms);
    Library lib;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib.eth_init("127.0.0.1", ntohs(a.sin_port)), AZEL_OK);
    const auto took = elapsed_ms(start);
    EXPECT_GE(took, 4900);
    EXPECT_LT(took, 8000);
    azel_logon_args logon{1, 1, kExampleId};
    EXPECT_EQ(lib.logon(&logon), AZEL_SEND_FAILED);
    for (int fd : fillers) ::close(fd);
    ::close(listener);
}

TEST(TcpLink, SerialOpenClosesTheTcpConnection) {
    Library lib;
    FakeController tcp(Transport::tcp);
    ASSERT_EQ(lib.eth_init("127.0.0.1", tcp.tcp_port()), AZEL_OK);
    azel_logon_args a{1, 1, kExampleId};
    ASSERT_EQ(lib.logon(&a), AZEL_OK);
    FakeController pty(Transport::pty);
    ASSERT_EQ(lib.com_init(pty.port_name().c_str(), 9600), AZEL_OK);
    EXPECT_EQ(lib.logon(&a), AZEL_OK);
    EXPECT_EQ(tcp.request_count(), 1u);
    EXPECT_EQ(pty.request_count(), 1u);
    // Port 0 closes the serial link as well.
    EXPECT_EQ(lib.eth_init("127.0.0.1", 0), AZEL_BAD_PARAM);
    EXPECT_EQ(lib.logon(&a), AZEL_ERROR);
}

// ---- No link, bad input ---------------------------------------------------------

TEST(NoLink, EveryCommandFailsWithoutSendingAndBadPointersGetResultCodes) {
    Library lib;
    azel_app_id id{1, 2};
    azel_logon_args logon{1, 1, id};
    azel_stop_args stop{1, 1, id, 0};
    azel_angle_args angle{1, 1, 0, 0, 0};
    azel_angles_args angles{1, 1, 0, {0, 0}, 0};
    azel_config cfg{};
    azel_config_args ca{1, 1, &cfg};
    azel_rotor_config rc{};
    azel_rotor_config_args ra{1, 1, 0, &rc};
    std::uint8_t map[4];
    azel_el_map_args ma{1, 1, map, 0, 1};
    const std::vector<std::pair<const char *, std::function<std::int32_t()>>> no_link = {
        {"logon", [&] { return lib.logon(&logon); }},
        {"logout", [&] { return lib.logout(&logon); }},
        {"stop_all", [&] { return lib.stop_all_rotors(&logon); }},
        {"stop", [&] { return lib.stop_rotor(&stop); }},
        {"get_angle", [&] { return lib.get_rotor_angle(&angle); }},
        {"set_angle", [&] { return lib.set_rotor_angle(&id, &angle); }},
        {"get_angles", [&] { return lib.get_all_rotor_angles(&angles); }},
        {"set_angles", [&] { return lib.set_all_rotor_angles(&id, &angles); }},
        {"get_config", [&] { return lib.get_config(&ca); }},
        {"set_config", [&] { return lib.set_config(&id, &ca); }},
        {"get_rotor_config", [&] { return lib.get_rotor_config(&ra); }},
        {"set_rotor_config", [&] { return lib.set_rotor_config(&id, &ra); }},
        {"get_el_map", [&] { return lib.get_el_map(&ma); }},
        // null records, identifiers and data pointers
        {"logon(null)", [&] { return lib.logon(nullptr); }},
        {"logout(null)", [&] { return lib.logout(nullptr); }},
        {"stop_all(null)", [&] { return lib.stop_all_rotors(nullptr); }},
        {"stop(null)", [&] { return lib.stop_rotor(nullptr); }},
        {"get_angle(null)", [&] { return lib.get_rotor_angle(nullptr); }},
        {"set_angle(null id)", [&] { return lib.set_rotor_angle(nullptr, &angle); }},
        {"set_angle(null)", [&] { return lib.set_rotor_angle(&id, nullptr); }},
        {"get_angles(null)", [&] { return lib.get_all_rotor_angles(nullptr); }},
        {"set_angles(null id)", [&] { return lib.set_all_rotor_angles(nullptr, &angles); }},
        {"get_config(null)", [&] { return lib.get_config(nullptr); }},
        {"get_config(null block)", [&] { azel_config_args a{1, 1, nullptr}; return lib.get_config(&a); }},
        {"set_config(null id)", [&] { return lib.set_config(nullptr, &ca); }},
        {"get_rotor_config(null block)", [&] { azel_rotor_config_args a{1, 1, 0, nullptr}; return lib.get_rotor_config(&a); }},
        {"set_rotor_config(null id)", [&] { return lib.set_rotor_config(nullptr, &ra); }},
        {"get_el_map(null map)", [&] { azel_el_map_args a{1, 1, nullptr, 0, 1}; return lib.get_el_map(&a); }},
        {"com_init(null)", [&] { return lib.com_init(nullptr, 9600); }},
    };
    for (const auto &[name, call] : no_link) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), AZEL_ERROR);
    }
    EXPECT_EQ(lib.new_app_id(nullptr), AZEL_BAD_PARAM);
    EXPECT_EQ(lib.set_el_map(nullptr, nullptr), AZEL_OK);
    EXPECT_EQ(lib.set_el_map(&id, &ma), AZEL_OK);
    EXPECT_EQ(lib.free(), AZEL_OK);
    EXPECT_EQ(lib.free(), AZEL_OK);
}

// ---- Serial port ----------------------------------------------------------------

TEST(SerialLink, PortHeldByAnotherProgramIsNotOpened) {
    Library lib;
    FakeController ctl(Transport::pty);
    const int other = ::open(ctl.port_name().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(lib.com_init(ctl.port_name().c_str(), 115200), AZEL_PORT_NOT_OPEN);
    ::close(other);
    EXPECT_EQ(lib.com_init(ctl.port_name().c_str(), 115200), AZEL_OK);
}

TEST(SerialLink, UnsupportedBaudRateStillOpensThePort) {
    Library lib;
    FakeController ctl(Transport::pty);
    for (int baud : {115200, 460800, 12345, 0, -1}) {
        SCOPED_TRACE(baud);
        EXPECT_EQ(lib.com_init(ctl.port_name().c_str(), baud), AZEL_OK);
    }
    azel_logon_args a{1, 1, kExampleId};
    EXPECT_EQ(lib.logon(&a), AZEL_OK);
}

TEST(SerialLink, UnloadingTheLibraryFreesThePort) {
    FakeController ctl(Transport::pty);
    {
        Library lib;
        ASSERT_EQ(lib.com_init(ctl.port_name().c_str(), 115200), AZEL_OK);
        EXPECT_FALSE(serial_port_is_free(ctl.port_name()));
    }  // dlclose without azel_free
    EXPECT_TRUE(serial_port_is_free(ctl.port_name()));
    {
        Library lib;
        ASSERT_EQ(lib.com_init(ctl.port_name().c_str(), 115200), AZEL_OK);
        EXPECT_EQ(lib.free(), AZEL_OK);
        EXPECT_TRUE(serial_port_is_free(ctl.port_name()));
    }
}

// ---- What the shared object exports ---------------------------------------------------

TEST(SharedObject, ExportsExactlyTheEighteenFunctions) {
    const std::string cmd = std::string("nm -D --defined-only ") + ROTORLINK_SO;
    FILE *p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char addr[64], type[8], name[256];
        if (std::sscanf(line, "%63s %7s %255s", addr, type, name) == 3) {
            EXPECT_STREQ(type, "T") << name;
            names.push_back(name);
        }
    }
    ASSERT_EQ(::pclose(p), 0);
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected(std::begin(kExportNames), std::end(kExportNames));
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(expected.size(), 18u);
    EXPECT_EQ(names, expected);
}

}  // namespace
