#include "sysio.h"

#include "inet.h"

#include <netdb.h>
#include <unistd.h>

#include <cstring>

namespace sysio {

namespace {

socklen_t address_size(const sockaddr_storage &a) {
    return static_cast<socklen_t>(a.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
}

}  // namespace

std::optional<DatagramSocket> open_datagram_socket(const Endpoint &at, std::string &error) {
    addrinfo *found = passive_addresses(at, SOCK_DGRAM, error);
    if (!found) return std::nullopt;
    int fd = -1;
    std::string failed = "no address to listen on";
    for (const addrinfo *ai = found; ai && fd < 0; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) {
            failed = call_error("socket");
        } else if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            failed = call_error("bind");
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (fd >= 0 && getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len) != 0) {
        failed = call_error("getsockname");
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        error = "cannot listen on " + endpoint_text(at) + ": " + failed;
        return std::nullopt;
    }
    DatagramSocket d;
    d.fd = fd;
    d.address = address_text(ss);
    d.port = port_of(ss);
    return d;
}

long receive_datagram(Socket s, char *into, std::size_t size, sockaddr_storage &from, bool &truncated) {
    for (;;) {
        socklen_t len = sizeof from;
        // MSG_TRUNC: the datagram's own length, so a long one is told apart.
        const ssize_t n = recvfrom(s, into, size, MSG_TRUNC, reinterpret_cast<sockaddr *>(&from), &len);
        if (n >= 0) {
            truncated = static_cast<std::size_t>(n) > size;
            return truncated ? static_cast<long>(size) : static_cast<long>(n);
        }
        if (errno != EINTR) return -1;
    }
}

bool send_datagram(Socket s, const char *data, std::size_t size, const sockaddr_storage &to) {
    const ssize_t n = sendto(s, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to), address_size(to));
    return n == static_cast<ssize_t>(size);
}

}  // namespace sysio
