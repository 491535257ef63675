// TCP link over Winsock 2.
#include "internal.h"
#include "win32_net.h"

#include <atomic>
#include <string>

namespace rl {

namespace {
std::atomic<bool> g_unloading{false};
}  // namespace

Winsock::Winsock() {
    WSADATA data;
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

Winsock::~Winsock() {
    if (started_ && !g_unloading.load()) ::WSACleanup();
}

void leave_winsock_to_process() { g_unloading.store(true); }

AddressList::AddressList(const char *host, const char *service) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (::getaddrinfo(host, service, &hints, &list_) != 0) list_ = nullptr;
}

AddressList::~AddressList() {
    if (list_) ::freeaddrinfo(list_);
}

int connect_within(SOCKET s, const addrinfo *ai, Clock::time_point deadline) {
    u_long on = 1;
    if (::ioctlsocket(s, FIONBIO, &on) != 0) return ::WSAGetLastError();
    if (::connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) == 0) return 0;
    const int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK) return err;
    for (;;) {
        const int left = remaining_ms(deadline);
        if (left <= 0) return WSAETIMEDOUT;
        // A failed connect shows in the exception set, not as writable.
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval tv{left / 1000, (left % 1000) * 1000};
        const int n = ::select(0, nullptr, &writable, &failed, &tv);
        if (n == SOCKET_ERROR) return ::WSAGetLastError();
        if (n == 0) continue;
        int so_error = 0;
        int len = sizeof so_error;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&so_error), &len);
        if (FD_ISSET(s, &failed)) return so_error != 0 ? so_error : WSAECONNREFUSED;
        return so_error;
    }
}

namespace {

// Waits until the socket is ready for reading (or writing); false when the
// deadline passed first or the wait failed.
bool wait_ready(SOCKET s, bool for_write, Clock::time_point deadline) {
    for (;;) {
        const int left = remaining_ms(deadline);
        if (left <= 0) return false;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval tv{left / 1000, (left % 1000) * 1000};
        const int n = for_write ? ::select(0, nullptr, &set, nullptr, &tv) : ::select(0, &set, nullptr, nullptr, &tv);
        if (n > 0) return true;
        if (n == SOCKET_ERROR) return false;
    }
}

// A blocking socket whose send and receive calls are each bounded by
// SO_SNDTIMEO/SO_RCVTIMEO; the transfer loops wait for readiness first, so
// a count is gathered from as many segments as it takes (no MSG_WAITALL,
// which not every Winsock honours) within one deadline.
class TcpLink final : public Link {
public:
    TcpLink(SOCKET s, Winsock winsock) : winsock_(std::move(winsock)), s_(s) {
        if (s_ == INVALID_SOCKET) return;
        u_long off = 0;
        ::ioctlsocket(s_, FIONBIO, &off);
        const DWORD ms = kIoTimeoutMs;
        ::setsockopt(s_, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char *>(&ms), sizeof ms);
        ::setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&ms), sizeof ms);
        const BOOL nodelay = TRUE;
        ::setsockopt(s_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&nodelay), sizeof nodelay);
    }
    ~TcpLink() override {
        if (s_ == INVALID_SOCKET) return;
        ::shutdown(s_, SD_BOTH);
        ::closesocket(s_);
    }
    TcpLink(const TcpLink &) = delete;
    TcpLink &operator=(const TcpLink &) = delete;

    // The tail of an earlier reply that arrived too late must not be taken
    // for the next reply.
    bool purge() override {
        if (s_ == INVALID_SOCKET) return true;
        char sink[256];
        for (;;) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(s_, &set);
            timeval now{0, 0};
            if (::select(0, &set, nullptr, nullptr, &now) <= 0) return true;
            if (::recv(s_, sink, sizeof sink, 0) <= 0) return true;
        }
    }

    bool write(const std::uint8_t *data, std::size_t count, std::size_t &written) override {
        written = transfer(true, count, [&](std::size_t done) {
            return ::send(s_, reinterpret_cast<const char *>(data + done), static_cast<int>(count - done), 0);
        });
        return true;
    }

    bool read(std::uint8_t *data, std::size_t count, std::size_t &received) override {
        received = transfer(false, count, [&](std::size_t done) {
            return ::recv(s_, reinterpret_cast<char *>(data + done), static_cast<int>(count - done), 0);
        });
        return true;
    }

private:
    // Moves count bytes until all are moved, the connection ends or fails,
    // or kIoTimeoutMs have passed; returns how many moved.
    template <class Call>
    std::size_t transfer(bool sending, std::size_t count, Call call) {
        std::size_t done = 0;
        if (s_ == INVALID_SOCKET) return done;
        const auto deadline = deadline_after(kIoTimeoutMs);
        while (done < count) {
            if (!wait_ready(s_, sending, deadline)) break;
            const int n = call(done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n == SOCKET_ERROR) {
                const int err = ::WSAGetLastError();
                if (err == WSAEWOULDBLOCK || err == WSAEINTR) continue;
            }
            break;  // closed by the controller, or failed
        }
        return done;
    }

    Winsock winsock_;  // given back after the socket is closed
    SOCKET s_;
};

}  // namespace

std::unique_ptr<Link> connect_tcp(const char *host, std::int32_t tcp_port, int timeout_ms) {
    Winsock winsock;
    if (!winsock.started()) return std::make_unique<TcpLink>(INVALID_SOCKET, std::move(winsock));
    const auto deadline = deadline_after(timeout_ms);
    const std::string port = std::to_string(tcp_port);
    AddressList addresses(host, port.c_str());
    for (const addrinfo *ai = addresses.begin(); ai; ai = ai->ai_next) {
        Socket s(open_stream_socket(ai->ai_family));
        if (s.get() == INVALID_SOCKET) continue;
        if (connect_within(s.get(), ai, deadline) == 0) return std::make_unique<TcpLink>(s.release(), std::move(winsock));
        if (Clock::now() >= deadline) break;
    }
    return std::make_unique<TcpLink>(INVALID_SOCKET, std::move(winsock));
}

}  // namespace rl
