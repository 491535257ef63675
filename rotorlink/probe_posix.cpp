// Reachability probe over POSIX sockets: one ICMP echo request, or a TCP
// connection where no echo socket may be opened.
#include "socket_posix.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <string>

namespace rl {
namespace {

std::uint16_t inet_checksum(const std::uint8_t *data, std::size_t len) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < len; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (len & 1) sum += static_cast<std::uint32_t>(data[len - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::atomic<std::uint16_t> g_sequence{0};

struct EchoSocket {
    Fd fd;
    bool raw = false;  // raw IPv4 sockets deliver the IP header too
};

EchoSocket open_echo_socket(int family) {
    const int proto = family == AF_INET6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
    EchoSocket s;
    // Unprivileged echo sockets first, raw sockets where we are allowed them.
    s.fd = Fd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, proto));
    if (s.fd) return s;
    s.fd = Fd(::socket(family, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, proto));
    s.raw = static_cast<bool>(s.fd);
    return s;
}

bool same_host(const sockaddr_storage &from, const addrinfo *ai) {
    if (from.ss_family != ai->ai_family) return false;
    if (ai->ai_family == AF_INET)
        return reinterpret_cast<const sockaddr_in &>(from).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr.s_addr;
    return std::memcmp(&reinterpret_cast<const sockaddr_in6 &>(from).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6 *>(ai->ai_addr)->sin6_addr, sizeof(in6_addr)) == 0;
}

// One echo request to the address; true when the matching echo reply came.
bool echo(const EchoSocket &s, const addrinfo *ai, Clock::time_point deadline) {
    const bool v6 = ai->ai_family == AF_INET6;
    std::uint8_t packet[24] = {};
    std::uint16_t id = static_cast<std::uint16_t>(::getpid());
    const std::uint16_t seq = static_cast<std::uint16_t>(g_sequence.fetch_add(1) + 1);
    packet[0] = v6 ? std::uint8_t{ICMP6_ECHO_REQUEST} : std::uint8_t{ICMP_ECHO};
    packet[4] = static_cast<std::uint8_t>(id >> 8);
    packet[5] = static_cast<std::uint8_t>(id);
    packet[6] = static_cast<std::uint8_t>(seq >> 8);
    packet[7] = static_cast<std::uint8_t>(seq);
    std::memcpy(packet + 8, "rotorlink probe!", 16);
    if (!v6) {  // the kernel computes ICMPv6 checksums itself
        const std::uint16_t sum = inet_checksum(packet, sizeof packet);
        packet[2] = static_cast<std::uint8_t>(sum >> 8);
        packet[3] = static_cast<std::uint8_t>(sum);
    }
    ssize_t sent;
    do {
        sent = ::sendto(s.fd.get(), packet, sizeof packet, 0, ai->ai_addr, ai->ai_addrlen);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof packet)) return false;

    if (!s.raw) {
        // On an unprivileged echo socket the kernel sets the identifier to
        // the socket's own port.
        sockaddr_storage local{};
        socklen_t len = sizeof local;
        if (::getsockname(s.fd.get(), reinterpret_cast<sockaddr *>(&local), &len) != 0) return false;
        id = ntohs(v6 ? reinterpret_cast<sockaddr_in6 &>(local).sin6_port
                      : reinterpret_cast<sockaddr_in &>(local).sin_port);
    }

    for (;;) {
        const int ev = wait_fd(s.fd.get(), POLLIN, deadline);
        if (ev <= 0) return false;
        std::uint8_t in[256];
        sockaddr_storage from{};
        socklen_t from_len = sizeof from;
        const ssize_t n = ::recvfrom(s.fd.get(), in, sizeof in, 0, reinterpret_cast<sockaddr *>(&from), &from_len);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return false;
        }
        std::size_t at = 0;
        if (s.raw && !v6) {
            if (n < 1) continue;
            at = static_cast<std::size_t>(in[0] & 0x0F) * 4;  // skip the IP header
        }
        if (static_cast<std::size_t>(n) < at + 8) continue;
        const std::uint8_t *icmp = in + at;
        const std::uint8_t reply_type = v6 ? std::uint8_t{ICMP6_ECHO_REPLY} : std::uint8_t{ICMP_ECHOREPLY};
        const std::uint16_t got_id = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
        const std::uint16_t got_seq = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
        if (icmp[0] == reply_type && got_id == id && got_seq == seq && same_host(from, ai)) return true;
    }
}

// Where neither kind of echo socket may be opened: a TCP connection to the
// same host and port; accepted or refused both show the host answers.
bool connect_probe(const char *host, std::int32_t tcp_port, Clock::time_point deadline) {
    const std::string port = std::to_string(tcp_port);
    AddressList addresses(host, port.c_str(), SOCK_STREAM);
    for (const addrinfo *ai = addresses.begin(); ai; ai = ai->ai_next) {
        const Fd fd = stream_socket(ai);
        if (!fd) continue;
        const int err = connect_within(fd.get(), ai, deadline);
        if (err == 0 || err == ECONNREFUSED) return true;
        if (Clock::now() >= deadline) return false;
    }
    return false;
}

}  // namespace

bool probe_host(const char *host, std::int32_t tcp_port, int timeout_ms) {
    const auto deadline = deadline_after(timeout_ms);
    if (probe_mode() == ProbeMode::automatic) {
        AddressList addresses(host, nullptr, SOCK_RAW);
        if (!addresses.begin()) return false;  // the name does not resolve
        bool any_socket = false;
        for (const addrinfo *ai = addresses.begin(); ai; ai = ai->ai_next) {
            if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
            const EchoSocket s = open_echo_socket(ai->ai_family);
            if (!s.fd) continue;
            any_socket = true;
            if (echo(s, ai, deadline)) return true;
            if (Clock::now() >= deadline) return false;
        }
        if (any_socket) return false;
    }
    return connect_probe(host, tcp_port, deadline);
}

}  // namespace rl
