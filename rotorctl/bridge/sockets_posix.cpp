#include "sockets.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rotorctl {

int poll_sockets(pollfd *fds, std::size_t count, int timeout_ms) { return ::poll(fds, count, timeout_ms); }

bool call_interrupted() { return errno == EINTR; }

sysio::Socket accept_client(sysio::Socket listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }

bool out_of_descriptors() { return errno == EMFILE || errno == ENFILE; }

bool accept_again() { return errno == EINTR || errno == ECONNABORTED; }

int spare_descriptor() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

void release_spare(int spare) {
    if (spare >= 0) close(spare);
}

std::string peer_text(sysio::Socket s) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (getpeername(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) return "a client";
    return sysio::address_text(a);
}

long send_some(sysio::Socket s, const char *data, std::size_t size) {
    return ::send(s, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

long recv_some(sysio::Socket s, char *into, std::size_t size) { return ::recv(s, into, size, 0); }

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

std::size_t poll_entries_allowed() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return static_cast<std::size_t>(r.rlim_cur);
}

std::string socket_error(const char *call) { return sysio::call_error(call); }

}  // namespace rotorctl
