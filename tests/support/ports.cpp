#include "support/ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace support {

int loopback_socket(int backlog, int *port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Port 0 in the address lets the kernel choose one, which getsockname reads back. A negative
    // backlog skips listen, so the port is held but refuses connections.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        (backlog >= 0 && ::listen(fd, backlog) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot bind a loopback port");
    }
    *port = ntohs(a.sin_port);
    return fd;
}

BoundPort::BoundPort(bool listening) { fd_ = loopback_socket(listening ? 1 : -1, &port_); }

BoundPort::~BoundPort() {
    if (fd_ >= 0) ::close(fd_);
}

bool serial_port_is_free(const std::string &path, std::string *why_not) {
    const auto fail = [&](const char *why) {
        if (why_not) *why_not = why;
        return false;
    };
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail("cannot open the port");
    int exclusive = -1;
    // flock belongs to the open file description, so a lock held through another open fails this
    // one, even within the same process.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool queried = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    ::close(fd);
    if (!locked) return fail("port still locked");
    // A failed query does not count against the port.
    if (queried && exclusive != 0) return fail("exclusive flag left set");
    return true;
}

bool has_ipv6_loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

namespace {

sockaddr_in loopback_address(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

}  // namespace

LoopbackDatagrams::LoopbackDatagrams(int to_port) : to_(to_port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback_address(0);
    ::bind(fd_, reinterpret_cast<const sockaddr *>(&a), sizeof a);
}

LoopbackDatagrams::~LoopbackDatagrams() { ::close(fd_); }

void LoopbackDatagrams::send(const std::string &datagram) {
    const sockaddr_in a = loopback_address(to_);
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr *>(&a), sizeof a);
}

std::string LoopbackDatagrams::receive(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return "<timeout>";
    char buf[256];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    return n < 0 ? "<error>" : std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace support
