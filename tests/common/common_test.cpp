// Endpoint texts in every form, listeners on IPv4 and IPv6 loopback with the
// error of the call that really failed, and the signal pipe.
#include "rotor_common.h"
#include "support/ports.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

using namespace rotorcommon;
using support::has_ipv6_loopback;

namespace {

// ---- endpoint forms -----------------------------------------------------------

struct EndpointCase {
    const char *text;
    bool has_default_port;     // the tool has one (4533) or requires a port
    const char *host;          // expected host, nullptr: refused
    int port;                  // expected port
    const char *error_part;    // refused: a piece of the reason
};

std::ostream &operator<<(std::ostream &os, const EndpointCase &c) { return os << "'" << c.text << "'"; }

class EndpointForms : public testing::TestWithParam<EndpointCase> {};

TEST_P(EndpointForms, ReadAsDocumented) {
    const EndpointCase &c = GetParam();
    EndpointDefaults defaults{"127.0.0.1", std::nullopt};
    if (c.has_default_port) defaults.port = 4533;
    std::string error;
    const std::optional<Endpoint> e = parse_endpoint(c.text, defaults, error);
    if (c.host) {
        ASSERT_TRUE(e) << error;
        EXPECT_EQ(e->host, c.host);
        EXPECT_EQ(e->port, c.port);
    } else {
        ASSERT_FALSE(e) << e->host << " " << e->port;
        EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndpointForms,
    testing::Values(
        // port alone, on the default host
        EndpointCase{"4601", false, "127.0.0.1", 4601, ""}, EndpointCase{"0", false, "127.0.0.1", 0, ""},
        EndpointCase{"65535", true, "127.0.0.1", 65535, ""},
        // HOST:PORT with an address or a name
        EndpointCase{"0.0.0.0:4533", false, "0.0.0.0", 4533, ""},
        EndpointCase{"localhost:80", false, "localhost", 80, ""},
        EndpointCase{"rotor-1.example.org:7", false, "rotor-1.example.org", 7, ""},
        // IPv6 in brackets, with a port or with the default one
        EndpointCase{"[::1]:4601", false, "::1", 4601, ""}, EndpointCase{"[::]:0", false, "::", 0, ""},
        EndpointCase{"[fe80::1%lo]:9", false, "fe80::1%lo", 9, ""}, EndpointCase{"[::1]", true, "::1", 4533, ""},
        // a host alone takes the default port, where the tool has one
        EndpointCase{"localhost", true, "localhost", 4533, ""},
        EndpointCase{"localhost", false, nullptr, 0, "no port"}, EndpointCase{"[::1]", false, nullptr, 0, "no port"},
        // unbracketed IPv6: refused, whatever the defaults
        EndpointCase{"::1", true, nullptr, 0, "brackets"}, EndpointCase{"::1:4600", false, nullptr, 0, "brackets"},
        EndpointCase{"fe80::1:80", true, nullptr, 0, "brackets"},
        // ports
        EndpointCase{"65536", false, nullptr, 0, "out of range"},
        EndpointCase{"host:70000", false, nullptr, 0, "out of range"},
        EndpointCase{"host:99999999999999999999", false, nullptr, 0, "out of range"},
        EndpointCase{"host:", false, nullptr, 0, "empty port"}, EndpointCase{"[::1]:", false, nullptr, 0, "empty port"},
        EndpointCase{"host:-1", false, nullptr, 0, "not a number"},
        EndpointCase{"host:45x", false, nullptr, 0, "not a number"},
        // hosts
        EndpointCase{"", true, nullptr, 0, "empty"}, EndpointCase{":4533", false, nullptr, 0, "empty host"},
        EndpointCase{"[]:4533", false, nullptr, 0, "empty host"},
        // brackets
        EndpointCase{"[::1:4533", false, nullptr, 0, "no ']'"},
        EndpointCase{"[::1]4533", false, nullptr, 0, "':PORT'"},
        EndpointCase{"[127.0.0.1]:80", false, nullptr, 0, "IPv6 address only"},
        EndpointCase{"::1]:80", false, nullptr, 0, "brackets"},
        EndpointCase{"host[1]:80", false, nullptr, 0, "brackets"}));

TEST(EndpointText, BracketsIPv6AndReadsBackTheSame) {
    for (const Endpoint &e : {Endpoint{"127.0.0.1", 4533}, Endpoint{"::1", 4601}, Endpoint{"localhost", 0}}) {
        std::string error;
        const std::optional<Endpoint> again = parse_endpoint(endpoint_text(e), {"unused", std::nullopt}, error);
        ASSERT_TRUE(again) << endpoint_text(e) << ": " << error;
        EXPECT_EQ(again->host, e.host);
        EXPECT_EQ(again->port, e.port);
    }
    EXPECT_EQ(endpoint_text({"::1", 4601}), "[::1]:4601");
    EXPECT_EQ(endpoint_text({"127.0.0.1", 4533}), "127.0.0.1:4533");
}

// ---- listeners ----------------------------------------------------------------

// Connects to the listener's own address and port, to show it really listens there.
bool accepts_a_connection(const Listener &l, int family) {
    const int c = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(l.port);
        len = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = htons(l.port);
        len = sizeof *a;
    }
    const bool ok = ::connect(c, reinterpret_cast<sockaddr *>(&ss), len) == 0;
    ::close(c);
    pollfd p{l.fd, POLLIN, 0};
    return ok && ::poll(&p, 1, 2000) == 1;
}

TEST(Listener, PortZeroOnIPv4LoopbackReportsTheBoundPort) {
    std::string error;
    const std::optional<Listener> l = open_listener({"127.0.0.1", 0}, {}, error);
    ASSERT_TRUE(l) << error;
    EXPECT_NE(l->port, 0);
    EXPECT_EQ(l->address, "127.0.0.1:" + std::to_string(l->port));
    EXPECT_TRUE(accepts_a_connection(*l, AF_INET));
    EXPECT_NE(::fcntl(l->fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(l->fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(l->fd);
}

TEST(Listener, BlockingWhenAsked) {
    std::string error;
    const std::optional<Listener> l = open_listener({"127.0.0.1", 0}, {4, false}, error);
    ASSERT_TRUE(l) << error;
    EXPECT_EQ(::fcntl(l->fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(l->fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(l->fd);
}

TEST(Listener, BracketedIPv6LoopbackWithPortZero) {
    if (!has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    std::string error;
    const std::optional<Endpoint> at = parse_endpoint("[::1]:0", {"127.0.0.1", std::nullopt}, error);
    ASSERT_TRUE(at) << error;
    const std::optional<Listener> l = open_listener(*at, {}, error);
    ASSERT_TRUE(l) << error;
    EXPECT_NE(l->port, 0);
    EXPECT_EQ(l->address, "[::1]:" + std::to_string(l->port));
    EXPECT_TRUE(accepts_a_connection(*l, AF_INET6));
    ::close(l->fd);
}

TEST(Listener, NameThatDoesNotResolveReportsTheResolversError) {
    // A label above 63 characters is refused by the resolver itself, so no
    // query leaves the machine.
    const std::string name = std::string(64, 'a') + ".invalid";
    errno = EADDRNOTAVAIL;  // what a stale errno would print
    std::string error;
    EXPECT_FALSE(open_listener({name, 4533}, {}, error));
    EXPECT_EQ(error, "cannot resolve " + name + ": " + gai_strerror(EAI_NONAME));
    EXPECT_EQ(error.find(std::strerror(EADDRNOTAVAIL)), std::string::npos);
}

TEST(Listener, PortInUseNamesBind) {
    std::string error;
    const std::optional<Listener> first = open_listener({"127.0.0.1", 0}, {}, error);
    ASSERT_TRUE(first) << error;
    EXPECT_FALSE(open_listener({"127.0.0.1", first->port}, {}, error));
    EXPECT_EQ(error, "cannot listen on " + first->address + ": bind: " + std::strerror(EADDRINUSE));
    ::close(first->fd);
}

TEST(CallError, NamesTheCallAndItsReason) {
    EXPECT_EQ(call_error("bind", EADDRINUSE), std::string("bind: ") + std::strerror(EADDRINUSE));
    errno = ENOENT;
    EXPECT_EQ(call_error("open"), std::string("open: ") + std::strerror(ENOENT));
}

// ---- signal pipe --------------------------------------------------------------

int handler_calls = 0;
void count_call(int) { ++handler_calls; }

bool readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1;
}

TEST(SignalPipe, SignalsBecomeInputAndTheOldHandlersComeBack) {
    struct sigaction counting {};
    counting.sa_handler = count_call;
    sigemptyset(&counting.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR1, &counting, &before), 0);
    handler_calls = 0;
    {
        SignalPipe pipe;
        std::string error;
        ASSERT_TRUE(pipe.install({SIGUSR1, SIGUSR2}, error)) << error;
        SignalPipe second;
        EXPECT_FALSE(second.install({SIGUSR1}, error));  // one at a time
        EXPECT_FALSE(error.empty());

        EXPECT_FALSE(readable(pipe.fd(), 0));
        EXPECT_EQ(pipe.drain(), 0);
        ASSERT_EQ(::raise(SIGUSR1), 0);
        ASSERT_EQ(::raise(SIGUSR2), 0);
        ASSERT_TRUE(readable(pipe.fd(), 1000));
        EXPECT_EQ(pipe.drain(), SIGUSR2);  // the last one that came
        EXPECT_FALSE(readable(pipe.fd(), 0));
        EXPECT_EQ(handler_calls, 0);
    }
    ASSERT_EQ(::raise(SIGUSR1), 0);
    EXPECT_EQ(handler_calls, 1);
    sigaction(SIGUSR1, &before, nullptr);
}

}  // namespace
