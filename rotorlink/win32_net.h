// Winsock plumbing shared by the Windows TCP link and the probe.
#ifndef ROTORLINK_WIN32_NET_H
#define ROTORLINK_WIN32_NET_H

#include "deadline.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace rl {

// Winsock is started once, by the first TCP open, and released when the
// library is unloaded (dll_win32.cpp). false: it could not be started.
bool start_winsock();
void stop_winsock();

class AddressList {
public:
    AddressList(const char *host, const char *service);
    ~AddressList();
    AddressList(const AddressList &) = delete;
    AddressList &operator=(const AddressList &) = delete;
    const addrinfo *begin() const { return list_; }

private:
    addrinfo *list_ = nullptr;
};

class Socket {
public:
    explicit Socket(SOCKET s = INVALID_SOCKET) : s_(s) {}
    ~Socket() {
        if (s_ != INVALID_SOCKET) ::closesocket(s_);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    SOCKET get() const { return s_; }
    SOCKET release() {
        const SOCKET s = s_;
        s_ = INVALID_SOCKET;
        return s;
    }

private:
    SOCKET s_;
};

// A TCP socket that child processes of the host do not inherit.
inline SOCKET open_stream_socket(int family) {
    return ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

// Connects without blocking past the deadline. Returns 0 when connected,
// otherwise the Winsock error (WSAETIMEDOUT when the deadline passed); the
// socket is left non-blocking.
int connect_within(SOCKET s, const addrinfo *ai, Clock::time_point deadline);

}  // namespace rl

#endif
