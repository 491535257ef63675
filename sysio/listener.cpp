#include "sysio.h"
#include "inet.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

namespace sysio {

std::string call_error(const char *call, int err) { return std::string(call) + ": " + std::strerror(err); }

void close_socket(Socket s) {
    if (s >= 0) ::close(s);
}

namespace {

// One address of the resolved list: the fd, or -1 with the failing call.
int listen_at(const addrinfo &ai, const ListenOptions &options, std::string &failed) {
    const int flags = SOCK_CLOEXEC | (options.nonblocking ? SOCK_NONBLOCK : 0);
    const int fd = socket(ai.ai_family, ai.ai_socktype | flags, ai.ai_protocol);
    if (fd < 0) {
        failed = call_error("socket");
        return -1;
    }
    const int one = 1;
    const char *call = nullptr;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        call = "setsockopt";
    else if (bind(fd, ai.ai_addr, ai.ai_addrlen) != 0)
        call = "bind";
    else if (listen(fd, options.backlog) != 0)
        call = "listen";
    if (!call) return fd;
    failed = call_error(call);
    ::close(fd);
    return -1;
}

}  // namespace

std::string resolver_text(int rc) {
    // EAI_SYSTEM is the one answer whose reason is in errno.
    return rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
}

std::string resolve_failure(const std::string &host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found) freeaddrinfo(found);
    return rc == 0 ? std::string() : resolver_text(rc);
}

std::optional<Listener> open_listener(const Endpoint &at, const ListenOptions &options, std::string &error) {
    addrinfo *found = passive_addresses(at, SOCK_STREAM, error);
    if (!found) return std::nullopt;
    Listener l;
    std::string failed = "no address to listen on";
    for (const addrinfo *ai = found; ai && l.fd < 0; ai = ai->ai_next) l.fd = listen_at(*ai, options, failed);
    freeaddrinfo(found);
    if (l.fd < 0) {
        error = "cannot listen on " + endpoint_text(at) + ": " + failed;
        return std::nullopt;
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (getsockname(l.fd, reinterpret_cast<sockaddr *>(&ss), &len) != 0) {
        error = "cannot listen on " + endpoint_text(at) + ": " + call_error("getsockname");
        ::close(l.fd);
        return std::nullopt;
    }
    l.address = address_text(ss);
    l.port = port_of(ss);
    return l;
}

}  // namespace sysio
