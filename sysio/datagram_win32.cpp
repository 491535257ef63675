#include "sysio.h"
#include "inet.h"
#include "win32_sockets.h"

namespace sysio {

namespace {

int address_size(const sockaddr_storage &a) {
    return static_cast<int>(a.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
}

SOCKET datagram_socket(int family, int protocol) {
    const SOCKET s = ::WSASocketW(family, SOCK_DGRAM, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    u_long on = 1;
    if (s != INVALID_SOCKET && ::ioctlsocket(s, FIONBIO, &on) != 0) {
        const int err = ::WSAGetLastError();
        ::closesocket(s);
        ::WSASetLastError(err);
        return INVALID_SOCKET;
    }
    return s;
}

}  // namespace

std::optional<DatagramSocket> open_datagram_socket(const Endpoint &at, std::string &error) {
    std::string why;
    if (!start_winsock(why)) {
        error = "cannot listen on " + endpoint_text(at) + ": " + why;
        return std::nullopt;
    }
    addrinfo *found = passive_addresses(at, SOCK_DGRAM, error);
    if (!found) return std::nullopt;
    SOCKET s = INVALID_SOCKET;
    std::string failed = "no address to listen on";
    for (const addrinfo *ai = found; ai && s == INVALID_SOCKET; ai = ai->ai_next) {
        s = datagram_socket(ai->ai_family, ai->ai_protocol);
        const BOOL one = TRUE;
        if (s == INVALID_SOCKET) {
            failed = socket_error("socket");
        } else if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&one),
                                sizeof one) != 0 ||
                   ::bind(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
            failed = socket_error("bind");
            ::closesocket(s);
            s = INVALID_SOCKET;
        }
    }
    ::freeaddrinfo(found);
    sockaddr_storage ss{};
    int len = sizeof ss;
    if (s != INVALID_SOCKET && ::getsockname(s, reinterpret_cast<sockaddr *>(&ss), &len) != 0) {
        failed = socket_error("getsockname");
        ::closesocket(s);
        s = INVALID_SOCKET;
    }
    if (s == INVALID_SOCKET) {
        error = "cannot listen on " + endpoint_text(at) + ": " + failed;
        return std::nullopt;
    }
    DatagramSocket d;
    d.fd = s;
    d.address = address_text(ss);
    d.port = port_of(ss);
    return d;
}

long receive_datagram(Socket s, char *into, std::size_t size, sockaddr_storage &from, bool &truncated) {
    for (;;) {
        int len = sizeof from;
        const int n = ::recvfrom(s, into, static_cast<int>(size), 0, reinterpret_cast<sockaddr *>(&from), &len);
        truncated = false;
        if (n >= 0) return n;
        const int err = ::WSAGetLastError();
        // The part that fitted is in `into`; the rest is gone.
        if (err == WSAEMSGSIZE) {
            truncated = true;
            return static_cast<long>(size);
        }
        // An ICMP "port unreachable" for an earlier reply: not a datagram.
        if (err != WSAECONNRESET) return -1;
    }
}

bool send_datagram(Socket s, const char *data, std::size_t size, const sockaddr_storage &to) {
    const int n = ::sendto(s, data, static_cast<int>(size), 0, reinterpret_cast<const sockaddr *>(&to), address_size(to));
    return n == static_cast<int>(size);
}

}  // namespace sysio
