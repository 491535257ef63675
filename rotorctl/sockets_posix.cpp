#include "sockets.h"

#include <cerrno>
#include <csignal>
#include <sys/socket.h>

namespace rotorctl {

int poll_sockets(pollfd *fds, std::size_t count, int timeout_ms) { return ::poll(fds, count, timeout_ms); }

bool call_interrupted() { return errno == EINTR; }

Socket accept_client(Socket listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }

long send_some(Socket s, const char *data, std::size_t size) {
    return ::send(s, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

long recv_some(Socket s, char *into, std::size_t size) { return ::recv(s, into, size, 0); }

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace rotorctl
