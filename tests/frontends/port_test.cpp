// The ports the front ends are served on: the pseudo-terminal made and
// linked at a path, an existing serial device opened for exclusive use,
// and the UDP socket on loopback.
#include "sysio.h"
#include "serial_port.h"
#include "sockets.h"
#include "support/ports.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace rotorctl;
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// A tracker's end of the port: opened raw, as a serial program opens it.
int open_raw(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fd;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// What the port delivers within a second, up to `count` bytes.
std::string read_port(SerialPort &port, std::size_t count) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + 1s;
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
        char buf[256];
        const long n = port.read(buf, sizeof buf);
        EXPECT_TRUE(n > 0 || (n < 0 && would_block())) << n;
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        else std::this_thread::sleep_for(5ms);
    }
    return got;
}

bool is_link(const std::string &path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

TEST(SerialPort, MakesAPseudoTerminalAtTheLinkAndRemovesTheLinkAtClose) {
    support::TempDir dir;
    const std::string link = dir.path("gs232");
    SerialPort port;
    std::string error;
    ASSERT_TRUE(port.open(link, 9600, error)) << error;
    EXPECT_TRUE(port.made_pty());
    ASSERT_TRUE(is_link(link));
    EXPECT_EQ(fs::read_symlink(link).string(), port.device());
    EXPECT_EQ(port.device().rfind("/dev/pts/", 0), 0u);

    // A tracker opens the link, sends, reads the answer, closes, and a
    // second one does the same: the port stays up between them.
    for (int round = 0; round < 2; ++round) {
        const int tracker = open_raw(link);
        ASSERT_GE(tracker, 0);
        ASSERT_EQ(::write(tracker, "C2\r", 3), 3);
        EXPECT_EQ(read_port(port, 3), "C2\r") << round;
        EXPECT_EQ(port.write("AZ=123  EL=045\r\n", 16), 16);
        EXPECT_EQ(support::read_some(tracker, 16, 1000), support::Bytes(reinterpret_cast<const std::uint8_t *>("AZ=123  EL=045\r\n"),
                                                                         reinterpret_cast<const std::uint8_t *>("AZ=123  EL=045\r\n") + 16));
        ::close(tracker);
        char buf[16];
        EXPECT_EQ(port.read(buf, sizeof buf), -1);
        EXPECT_TRUE(would_block()) << "no client is no failure";
    }
    port.close();
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link is removed";
}

TEST(SerialPort, TakesOverALinkToAPseudoTerminalThatIsGone) {
    support::TempDir dir;
    const std::string link = dir.path("easycomm");
    fs::create_symlink("/dev/pts/987654", link);
    SerialPort port;
    std::string error;
    ASSERT_TRUE(port.open(link, 9600, error)) << error;
    EXPECT_EQ(fs::read_symlink(link).string(), port.device());
}

TEST(SerialPort, LeavesAnythingElseAtThePathAlone) {
    support::TempDir dir;
    const std::string file = dir.path("notes.txt");
    std::ofstream(file) << "keep me";
    const std::string to_file = dir.path("to-file");
    fs::create_symlink(file, to_file);
    const struct {
        std::string name, reason;
    } cases[] = {
        {file, "cannot create link " + file + ": File exists"},
        {to_file, "cannot create link " + to_file + ": File exists"},
        {dir.path("no/such/dir/link"), "cannot create link " + dir.path("no/such/dir/link")},
        {"/dev/null", "cannot open /dev/null: not a serial port"},
        {"", "no serial port named"},
    };
    for (const auto &c : cases) {
        SerialPort port;
        std::string error;
        EXPECT_FALSE(port.open(c.name, 9600, error)) << c.name;
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
        EXPECT_FALSE(port.is_open());
    }
    std::ifstream in(file);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me");
    EXPECT_EQ(fs::read_symlink(to_file).string(), file);
}

// One end of a null-modem pair: a terminal device that exists already.
TEST(SerialPort, OpensAnExistingDeviceForExclusiveUse) {
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    support::TempDir dir;
    const std::string link = dir.path("null-modem");
    fs::create_symlink(name, link);  // socat's pty,link= makes such a link

    SerialPort port;
    std::string error;
    ASSERT_TRUE(port.open(link, 9600, error)) << error;
    EXPECT_FALSE(port.made_pty());
    EXPECT_EQ(port.device(), link);
    ASSERT_EQ(::write(master, "W045 010\r", 9), 9);
    EXPECT_EQ(read_port(port, 9), "W045 010\r");
    EXPECT_EQ(port.write("\r", 1), 1);
    EXPECT_EQ(support::read_some(master, 1, 1000).size(), 1u);

    SerialPort second;
    EXPECT_FALSE(second.open(name, 9600, error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    port.close();
    EXPECT_TRUE(is_link(link)) << "a link we did not make stays";
    EXPECT_TRUE(second.open(name, 9600, error)) << "free again after close: " << error;

    SerialPort odd;
    EXPECT_FALSE(odd.open(name, 12345, error));
    EXPECT_NE(error.find("no such line speed"), std::string::npos) << error;
    ::close(master);
}

// ---- UDP ------------------------------------------------------------------------

int client_socket(int family) {
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    timeval tv{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

sockaddr_storage loopback(int family, std::uint16_t port) {
    sockaddr_storage ss{};
    if (family == AF_INET6) {
        auto &a = reinterpret_cast<sockaddr_in6 &>(ss);
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(port);
    } else {
        auto &a = reinterpret_cast<sockaddr_in &>(ss);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
    }
    return ss;
}

long wait_datagram(sysio::Socket s, char *buf, std::size_t size, sockaddr_storage &from, bool &truncated) {
    for (int i = 0; i < 200; ++i) {
        const long n = sysio::receive_datagram(s, buf, size, from, truncated);
        if (n >= 0) return n;
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

TEST(DatagramSocket, ReceivesFromAndAnswersTheSenderOnLoopback) {
    std::vector<std::pair<const char *, int>> hosts = {{"127.0.0.1", AF_INET}};
    if (support::has_ipv6_loopback()) hosts.push_back({"::1", AF_INET6});
    for (const auto &[host, family] : hosts) {
        std::string error;
        const auto sock = sysio::open_datagram_socket({host, 0}, error);
        ASSERT_TRUE(sock) << error;
        EXPECT_NE(sock->port, 0);
        EXPECT_EQ(sock->address, sysio::endpoint_text({host, sock->port}));

        char buf[64];
        sockaddr_storage from{};
        bool truncated = true;
        EXPECT_EQ(sysio::receive_datagram(sock->fd, buf, sizeof buf, from, truncated), -1) << "none waits";

        const int client = client_socket(family);
        const sockaddr_storage to = loopback(family, sock->port);
        const socklen_t len = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        ASSERT_EQ(::sendto(client, "<PST>AZ?</PST>", 14, 0, reinterpret_cast<const sockaddr *>(&to), len), 14);
        ASSERT_EQ(wait_datagram(sock->fd, buf, sizeof buf, from, truncated), 14);
        EXPECT_FALSE(truncated);
        EXPECT_EQ(std::string(buf, 14), "<PST>AZ?</PST>");

        // The answer goes to the sender's address at a port of our choosing.
        const int answers = client_socket(family);
        sockaddr_storage bound = loopback(family, 0);
        ASSERT_EQ(::bind(answers, reinterpret_cast<const sockaddr *>(&bound), len), 0);
        socklen_t blen = sizeof bound;
        ::getsockname(answers, reinterpret_cast<sockaddr *>(&bound), &blen);
        const std::uint16_t answer_port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 &>(bound).sin6_port
                                                                   : reinterpret_cast<sockaddr_in &>(bound).sin_port);
        sysio::set_port(from, answer_port);
        EXPECT_TRUE(sysio::send_datagram(sock->fd, "AZ:123.4\r", 9, from));
        char got[16];
        EXPECT_EQ(::recv(answers, got, sizeof got, 0), 9);
        EXPECT_EQ(std::string(got, 9), "AZ:123.4\r");

        // A datagram longer than the buffer is told apart.
        const std::string big(100, 'x');
        ASSERT_EQ(::sendto(client, big.data(), big.size(), 0, reinterpret_cast<const sockaddr *>(&to), len), 100);
        EXPECT_EQ(wait_datagram(sock->fd, buf, sizeof buf, from, truncated), static_cast<long>(sizeof buf));
        EXPECT_TRUE(truncated);

        // The port is ours alone.
        const auto again = sysio::open_datagram_socket({host, sock->port}, error);
        EXPECT_FALSE(again);
        EXPECT_NE(error.find("bind"), std::string::npos) << error;
        ::close(client);
        ::close(answers);
        sysio::close_socket(sock->fd);
    }
}

}  // namespace
