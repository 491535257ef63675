// Winsock plumbing shared by the Windows TCP link and the probe.
#ifndef ROTORLINK_WIN32_NET_H
#define ROTORLINK_WIN32_NET_H

#include "deadline.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <utility>

namespace rl {

// One Winsock start, given back when it ends: each TCP link and each probe
// holds its own, so azel_free (or the next open) releases Winsock as it
// closes the link. DllMain must not call WSACleanup (the loader lock); a
// link it closes leaves its start to the process (leave_winsock_to_process).
class Winsock {
public:
    Winsock();
    ~Winsock();
    Winsock(Winsock &&other) noexcept : started_(std::exchange(other.started_, false)) {}
    Winsock(const Winsock &) = delete;
    Winsock &operator=(const Winsock &) = delete;
    Winsock &operator=(Winsock &&) = delete;
    bool started() const { return started_; }

private:
    bool started_;
};

// From DllMain on unload: from now on no Winsock start is given back.
void leave_winsock_to_process();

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
