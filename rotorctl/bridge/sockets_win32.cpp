#include "sockets.h"

#include <ws2tcpip.h>

#include <climits>
#include <cstdint>

namespace rotorctl {

namespace {
int clamp(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }
}  // namespace

int poll_sockets(pollfd *fds, std::size_t count, int timeout_ms) {
    return ::WSAPoll(fds, static_cast<ULONG>(count), timeout_ms);
}

// WSAPoll is not interrupted by Ctrl-C: the console handler wakes it
// through the signal pipe instead.
bool call_interrupted() { return ::WSAGetLastError() == WSAEINTR; }

// The accepted socket takes the listener's blocking mode; both properties
// are set here all the same, so no listener option decides them.
sysio::Socket accept_client(sysio::Socket listener) {
    const SOCKET s = ::accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET) return sysio::kNoSocket;
    u_long on = 1;
    if (::ioctlsocket(s, FIONBIO, &on) != 0 ||
        !::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0)) {
        ::closesocket(s);
        return sysio::kNoSocket;
    }
    return s;
}

// Winsock has no per-process descriptor limit to reserve against.
bool out_of_descriptors() { return false; }
int spare_descriptor() { return -1; }
void release_spare(int) {}

std::size_t poll_entries_allowed() { return SIZE_MAX; }

std::string socket_error(const char *call) {
    return std::string(call) + ": Winsock error " + std::to_string(::WSAGetLastError());
}

bool accept_again() {
    const int err = ::WSAGetLastError();
    return err == WSAEINTR || err == WSAECONNRESET;
}

std::string peer_text(sysio::Socket s) {
    sockaddr_storage a{};
    int len = sizeof a;
    if (::getpeername(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) return "a client";
    return sysio::address_text(a);
}

// Winsock raises no signal for a peer that has gone; the socket is
// non-blocking from accept_client.
long send_some(sysio::Socket s, const char *data, std::size_t size) { return ::send(s, data, clamp(size), 0); }

long recv_some(sysio::Socket s, char *into, std::size_t size) { return ::recv(s, into, clamp(size), 0); }

bool would_block() {
    const int err = ::WSAGetLastError();
    return err == WSAEWOULDBLOCK || err == WSAEINTR;
}


}  // namespace rotorctl
