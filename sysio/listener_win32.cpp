#include "sysio.h"
#include "inet.h"
#include "win32_sockets.h"

#include <cstring>
#include <mutex>

namespace sysio {

std::string call_error(const char *call, int err) { return std::string(call) + ": " + std::strerror(err); }

void close_socket(Socket s) {
    if (s != kNoSocket) ::closesocket(s);
}

bool start_winsock(std::string &error) {
    static std::once_flag once;
    static int rc = 0;
    std::call_once(once, [] {
        WSADATA data;
        rc = ::WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (rc != 0) error = socket_error("WSAStartup", rc);
    return rc == 0;
}

std::string system_error(const char *call, unsigned long err) {
    char text[256] = "";
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0,
                                     text, sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    return std::string(call) + ": " + (s.empty() ? "error" : s) + " (" + std::to_string(err) + ")";
}

SOCKET stream_socket(int family, int protocol, bool nonblocking) {
    const SOCKET s = ::WSASocketW(family, SOCK_STREAM, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    u_long on = 1;
    if (s != INVALID_SOCKET && nonblocking && ::ioctlsocket(s, FIONBIO, &on) != 0) {
        const int err = ::WSAGetLastError();
        ::closesocket(s);
        ::WSASetLastError(err);
        return INVALID_SOCKET;
    }
    return s;
}

namespace {

// One address of the resolved list: the socket, or INVALID_SOCKET with the
// failing call.
SOCKET listen_at(const addrinfo &ai, const ListenOptions &options, std::string &failed) {
    const SOCKET s = stream_socket(ai.ai_family, ai.ai_protocol, options.nonblocking);
    if (s == INVALID_SOCKET) {
        failed = socket_error("socket");
        return s;
    }
    const BOOL one = TRUE;
    const char *call = nullptr;
    if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&one), sizeof one) != 0)
        call = "setsockopt";
    else if (::bind(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) != 0)
        call = "bind";
    else if (::listen(s, options.backlog) != 0)
        call = "listen";
    if (!call) return s;
    failed = socket_error(call);
    ::closesocket(s);
    return INVALID_SOCKET;
}

}  // namespace

std::string resolver_text(int rc) { return gai_strerrorA(rc); }

std::string resolve_failure(const std::string &host) {
    std::string error;
    if (!start_winsock(error)) return {};
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found) ::freeaddrinfo(found);
    return rc == 0 ? std::string() : resolver_text(rc);
}

std::optional<Listener> open_listener(const Endpoint &at, const ListenOptions &options, std::string &error) {
    std::string why;
    if (!start_winsock(why)) {
        error = "cannot listen on " + endpoint_text(at) + ": " + why;
        return std::nullopt;
    }
    addrinfo *found = passive_addresses(at, SOCK_STREAM, error);
    if (!found) return std::nullopt;
    SOCKET s = INVALID_SOCKET;
    std::string failed = "no address to listen on";
    for (const addrinfo *ai = found; ai && s == INVALID_SOCKET; ai = ai->ai_next) s = listen_at(*ai, options, failed);
    ::freeaddrinfo(found);
    if (s == INVALID_SOCKET) {
        error = "cannot listen on " + endpoint_text(at) + ": " + failed;
        return std::nullopt;
    }
    sockaddr_storage ss{};
    int len = sizeof ss;
    if (::getsockname(s, reinterpret_cast<sockaddr *>(&ss), &len) != 0) {
        error = "cannot listen on " + endpoint_text(at) + ": " + socket_error("getsockname");
        ::closesocket(s);
        return std::nullopt;
    }
    Listener l;
    l.fd = s;
    l.address = address_text(ss);
    l.port = port_of(ss);
    return l;
}

}  // namespace sysio
