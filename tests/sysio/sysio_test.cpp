// Endpoint texts in every form, listeners on IPv4 and IPv6 loopback with the
// error of the call that really failed, the signal pipe, the interrupt flag
// and broken pipes, and replacing a small file.
#include "sysio.h"
#include "support/ports.h"
#include "support/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

using namespace sysio;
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

// A hang-up or a quit asks the process to end as Ctrl-C does: each arrives
// on the pipe instead of ending the test.
TEST(SignalPipe, EveryEndingSignalArrivesAsInput) {
    SignalPipe pipe;
    std::string error;
    ASSERT_TRUE(pipe.install(ending_signals(), error)) << error;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        ASSERT_EQ(::raise(sig), 0);
        ASSERT_TRUE(readable(pipe.fd(), 1000)) << sig;
        EXPECT_EQ(pipe.drain(), sig);
    }
}

// ---- the interrupt flag and broken pipes ------------------------------------------

// Runs fn in a child process: its exit status, or 128 + the signal that
// ended it. The handlers it installs stay in the child.
int in_child(int (*fn)()) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(Interrupts, SigintAndSigtermOnlySetTheFlag) {
    for (int sig : {SIGINT, SIGTERM}) {
        static int raised;
        raised = sig;
        EXPECT_EQ(in_child([] {
                      catch_interrupts();
                      if (interrupt_seen()) return 3;  // nothing came yet
                      ::raise(raised);
                      return interrupt_seen() ? 0 : 4;
                  }),
                  0)
            << strsignal(sig);
    }
    // Without it the signal ends the program: the check above can fail.
    EXPECT_EQ(in_child([] {
                  ::raise(SIGINT);
                  return 0;
              }),
              128 + SIGINT);
}

int write_to_closed_pipe() {
    int fds[2];
    if (::pipe(fds) != 0) return 5;
    ::close(fds[0]);
    const char byte = 0;
    return ::write(fds[1], &byte, 1) < 0 && errno == EPIPE ? 0 : 6;
}

TEST(Interrupts, BrokenPipeIsAFailedWriteNotTheEnd) {
    EXPECT_EQ(in_child([] {
                  ignore_broken_pipes();
                  return write_to_closed_pipe();
              }),
              0);
    EXPECT_EQ(in_child(write_to_closed_pipe), 128 + SIGPIPE);
}

// ---- replacing a small file -------------------------------------------------------

std::string read_file(const std::string &path) {
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[256];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// The names in a folder but "." and "..".
std::vector<std::string> names_in(const std::string &folder) {
    std::vector<std::string> names;
    if (DIR *d = ::opendir(folder.c_str())) {
        while (const dirent *e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ReplaceFile : public testing::TestWithParam<bool> {};  // durable or not

TEST_P(ReplaceFile, NewFileThenReplacedPrivateAndNothingBeside) {
    support::TempDir dir;
    const std::string path = dir.path("state");
    std::string why;
    ASSERT_TRUE(replace_file(path, "first\n", GetParam(), why)) << why;
    EXPECT_EQ(read_file(path), "first\n");
    ASSERT_TRUE(replace_file(path, "second, longer\n", GetParam(), why)) << why;
    EXPECT_EQ(read_file(path), "second, longer\n");
    ASSERT_TRUE(replace_file(path, "", GetParam(), why)) << why;
    EXPECT_EQ(read_file(path), "");
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(names_in(dir.path("")), std::vector<std::string>{"state"});
}

TEST_P(ReplaceFile, FailureNamesTheCallAndLeavesNoTemporaryFile) {
    support::TempDir dir;
    std::string why;
    // No folder to put the temporary file in.
    EXPECT_FALSE(replace_file(dir.path("none/state"), "x", GetParam(), why));
    EXPECT_EQ(why, std::string("mkostemp: ") + std::strerror(ENOENT));
    // A folder where the file should be: the rename fails, the rest is undone.
    ASSERT_EQ(::mkdir(dir.path("state").c_str(), 0700), 0);
    EXPECT_FALSE(replace_file(dir.path("state"), "x", GetParam(), why));
    EXPECT_EQ(why.rfind("rename: ", 0), 0u) << why;
    EXPECT_EQ(names_in(dir.path("")), std::vector<std::string>{"state"});
}

INSTANTIATE_TEST_SUITE_P(Common, ReplaceFile, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &param) {
                             return std::string(param.param ? "Durable" : "Plain");
                         });

// A wait the environment shortens: decimal seconds above 0 and up to an
// hour; anything else, or nothing, leaves the default.
TEST(Environment, WaitFromEnvironment) {
    using std::chrono::milliseconds;
    const struct {
        const char *value;  // nullptr: unset
        long long ms;
    } rows[] = {{nullptr, 5000}, {"", 5000},    {"2", 2000},   {"2.5", 2500}, {"0.001", 1},
                {"3600", 3600000}, {"3601", 5000}, {"0", 5000}, {"-1", 5000},   {"2s", 5000},
                {"nan", 5000},   {"inf", 5000}, {" ", 5000}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.value ? r.value : "(unset)");
        if (r.value)
            setenv("ROTORLINK_TEST_WAIT", r.value, 1);
        else
            unsetenv("ROTORLINK_TEST_WAIT");
        EXPECT_EQ(wait_from_environment("ROTORLINK_TEST_WAIT", milliseconds(5000)).count(), r.ms);
    }
    unsetenv("ROTORLINK_TEST_WAIT");
}

}  // namespace
