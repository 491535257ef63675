// Name resolution and a connect with a deadline, shared by the TCP link and
// the reachability probe.
#ifndef ROTORLINK_SOCKET_POSIX_H
#define ROTORLINK_SOCKET_POSIX_H

#include "fd_posix.h"

#include <netdb.h>
#include <sys/socket.h>

namespace rl {

class AddressList {
public:
    AddressList(const char *host, const char *service, int socktype) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = socktype;
        if (::getaddrinfo(host, service, &hints, &list_) != 0) list_ = nullptr;
    }
    ~AddressList() {
        if (list_) ::freeaddrinfo(list_);
    }
    AddressList(const AddressList &) = delete;
    AddressList &operator=(const AddressList &) = delete;
    const addrinfo *begin() const { return list_; }

private:
    addrinfo *list_ = nullptr;
};

// Starts a non-blocking connect and waits for its outcome. Returns 0 when
// connected, otherwise the error (ETIMEDOUT when the deadline passed).
inline int connect_within(int fd, const addrinfo *ai, Clock::time_point deadline) {
    int rc;
    do {
        rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return 0;
    if (errno != EINPROGRESS) return errno;
    const int ev = wait_fd(fd, POLLOUT, deadline);
    if (ev == 0) return ETIMEDOUT;
    if (ev < 0) return errno;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

// A non-blocking stream socket for the address, or an empty owner.
inline Fd stream_socket(const addrinfo *ai) {
    return Fd(::socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

}  // namespace rl

#endif
