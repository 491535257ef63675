// TCP link and the reachability probe over POSIX sockets.
#include "internal.h"
#include "posix_wait.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace rl {
namespace {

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

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Starts a non-blocking connect and waits for its outcome. Returns 0 when
// connected, otherwise the error (ETIMEDOUT when the deadline passed).
int connect_within(int fd, const addrinfo *ai, Clock::time_point deadline) {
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

// The connected socket is blocking with send and receive time-outs, so a
// whole reply usually takes one receive call (MSG_WAITALL) and no poll. The
// kernel's timer runs in ticks of several milliseconds, so those time-outs
// stop a little short of the deadline and poll() waits out the rest.
class TcpLink final : public Link {
public:
    explicit TcpLink(int fd) : fd_(fd) {
        if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    }
    ~TcpLink() override {
        if (fd_ < 0) return;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
    }
    TcpLink(const TcpLink &) = delete;
    TcpLink &operator=(const TcpLink &) = delete;

    // The tail of an earlier reply that arrived too late must not be taken
    // for the next reply.
    bool purge() override {
        if (fd_ < 0) return true;
        std::uint8_t sink[256];
        for (;;) {
            const ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            return true;
        }
    }

    bool write(const std::uint8_t *data, std::size_t count, std::size_t &written) override {
        // MSG_NOSIGNAL: a dropped connection is a short write, not SIGPIPE.
        written = transfer(SO_SNDTIMEO, send_timeout_ms_, POLLOUT, count, [&](std::size_t done, int flags) {
            return ::send(fd_, data + done, count - done, flags | MSG_NOSIGNAL);
        });
        return true;
    }

    // Gathers the whole count, however the bytes are split into segments,
    // until it is there or the wait runs out.
    bool read(std::uint8_t *data, std::size_t count, std::size_t &received) override {
        received = transfer(SO_RCVTIMEO, recv_timeout_ms_, POLLIN, count, [&](std::size_t done, int flags) {
            return ::recv(fd_, data + done, count - done, flags | MSG_WAITALL);
        });
        return true;
    }

private:
    static constexpr int kTimerSlackMs = 25;

    // Moves count bytes with call(done, flags) until all are moved, the
    // connection ends or fails, or kIoTimeoutMs have passed; returns how
    // many moved. A never-connected link moves nothing.
    template <class Call>
    std::size_t transfer(int option, int &timeout_ms, short events, std::size_t count, Call call) {
        std::size_t done = 0;
        if (fd_ < 0) return done;
        const auto deadline = deadline_after(kIoTimeoutMs);
        while (done < count) {
            const int left = remaining_ms(deadline);
            if (left <= 0) break;
            ssize_t n;
            if (left > 2 * kTimerSlackMs) {
                set_timeout(option, timeout_ms, (left < kIoTimeoutMs ? left : kIoTimeoutMs) - kTimerSlackMs);
                n = call(done, 0);
            } else {
                const int ev = wait_fd(fd_, events, deadline);
                if (ev <= 0 || (ev & POLLNVAL)) break;
                n = call(done, MSG_DONTWAIT);
            }
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            break;  // closed by the controller, or failed
        }
        return done;
    }

    // Only a call after an interruption or a partial transfer needs another
    // time-out than the one already set.
    void set_timeout(int option, int &current, int ms) {
        if (ms == current) return;
        timeval tv{};
        tv.tv_sec = ms / 1000;
        tv.tv_usec = (ms % 1000) * 1000;
        if (::setsockopt(fd_, SOL_SOCKET, option, &tv, sizeof tv) == 0) current = ms;
    }

    int fd_;
    int send_timeout_ms_ = 0;
    int recv_timeout_ms_ = 0;
};

// ---- Echo probe ----

std::uint16_t inet_checksum(const std::uint8_t *data, std::size_t len) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < len; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (len & 1) sum += static_cast<std::uint32_t>(data[len - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::atomic<std::uint16_t> g_sequence{0};

struct EchoSocket {
    int fd = -1;
    bool raw = false;  // raw IPv4 sockets deliver the IP header too
};

EchoSocket open_echo_socket(int family) {
    const int proto = family == AF_INET6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
    EchoSocket s;
    // Unprivileged echo sockets first, raw sockets where we are allowed them.
    s.fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, proto);
    if (s.fd >= 0) return s;
    s.fd = ::socket(family, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, proto);
    s.raw = s.fd >= 0;
    return s;
}

bool same_host(const sockaddr_storage &from, const addrinfo *ai) {
    if (from.ss_family != ai->ai_family) return false;
    if (ai->ai_family == AF_INET)
        return reinterpret_cast<const sockaddr_in &>(from).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr.s_addr;
    return std::memcmp(&reinterpret_cast<const sockaddr_in6 &>(from).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6 *>(ai->ai_addr)->sin6_addr, sizeof(in6_addr)) == 0;
}

// One echo request to the address; true when the matching echo reply came.
bool echo(const EchoSocket &s, const addrinfo *ai, Clock::time_point deadline) {
    const bool v6 = ai->ai_family == AF_INET6;
    std::uint8_t packet[24] = {};
    std::uint16_t id = static_cast<std::uint16_t>(::getpid());
    const std::uint16_t seq = static_cast<std::uint16_t>(g_sequence.fetch_add(1) + 1);
    packet[0] = v6 ? std::uint8_t{ICMP6_ECHO_REQUEST} : std::uint8_t{ICMP_ECHO};
    packet[4] = static_cast<std::uint8_t>(id >> 8);
    packet[5] = static_cast<std::uint8_t>(id);
    packet[6] = static_cast<std::uint8_t>(seq >> 8);
    packet[7] = static_cast<std::uint8_t>(seq);
    std::memcpy(packet + 8, "rotorlink probe!", 16);
    if (!v6) {  // the kernel computes ICMPv6 checksums itself
        const std::uint16_t sum = inet_checksum(packet, sizeof packet);
        packet[2] = static_cast<std::uint8_t>(sum >> 8);
        packet[3] = static_cast<std::uint8_t>(sum);
    }
    ssize_t sent;
    do {
        sent = ::sendto(s.fd, packet, sizeof packet, 0, ai->ai_addr, ai->ai_addrlen);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof packet)) return false;

    if (!s.raw) {
        // On an unprivileged echo socket the kernel sets the identifier to
        // the socket's own port.
        sockaddr_storage local{};
        socklen_t len = sizeof local;
        if (::getsockname(s.fd, reinterpret_cast<sockaddr *>(&local), &len) != 0) return false;
        id = ntohs(v6 ? reinterpret_cast<sockaddr_in6 &>(local).sin6_port
                      : reinterpret_cast<sockaddr_in &>(local).sin_port);
    }

    for (;;) {
        const int ev = wait_fd(s.fd, POLLIN, deadline);
        if (ev <= 0) return false;
        std::uint8_t in[256];
        sockaddr_storage from{};
        socklen_t from_len = sizeof from;
        const ssize_t n = ::recvfrom(s.fd, in, sizeof in, 0, reinterpret_cast<sockaddr *>(&from), &from_len);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return false;
        }
        std::size_t at = 0;
        if (s.raw && !v6) {
            if (n < 1) continue;
            at = static_cast<std::size_t>(in[0] & 0x0F) * 4;  // skip the IP header
        }
        if (static_cast<std::size_t>(n) < at + 8) continue;
        const std::uint8_t *icmp = in + at;
        const std::uint8_t reply_type = v6 ? std::uint8_t{ICMP6_ECHO_REPLY} : std::uint8_t{ICMP_ECHOREPLY};
        const std::uint16_t got_id = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
        const std::uint16_t got_seq = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
        if (icmp[0] == reply_type && got_id == id && got_seq == seq && same_host(from, ai)) return true;
    }
}

// Where neither kind of echo socket may be opened: a TCP connection to the
// same host and port; accepted or refused both show the host answers.
bool connect_probe(const char *host, std::int32_t tcp_port, Clock::time_point deadline) {
    const std::string port = std::to_string(tcp_port);
    AddressList addresses(host, port.c_str(), SOCK_STREAM);
    for (const addrinfo *ai = addresses.begin(); ai; ai = ai->ai_next) {
        Fd fd(::socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd.get() < 0) continue;
        const int err = connect_within(fd.get(), ai, deadline);
        if (err == 0 || err == ECONNREFUSED) return true;
        if (Clock::now() >= deadline) return false;
    }
    return false;
}

}  // namespace

bool probe_host(const char *host, std::int32_t tcp_port, int timeout_ms) {
    const auto deadline = deadline_after(timeout_ms);
    if (probe_mode() == ProbeMode::automatic) {
        AddressList addresses(host, nullptr, SOCK_RAW);
        if (!addresses.begin()) return false;  // the name does not resolve
        bool any_socket = false;
        for (const addrinfo *ai = addresses.begin(); ai; ai = ai->ai_next) {
            if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
            const EchoSocket s = open_echo_socket(ai->ai_family);
            if (s.fd < 0) continue;
            any_socket = true;
            const Fd owner(s.fd);
            if (echo(s, ai, deadline)) return true;
            if (Clock::now() >= deadline) return false;
        }
        if (any_socket) return false;
    }
    return connect_probe(host, tcp_port, deadline);
}

std::unique_ptr<Link> connect_tcp(const char *host, std::int32_t tcp_port, int timeout_ms) {
    const auto deadline = deadline_after(timeout_ms);
    const std::string port = std::to_string(tcp_port);
    AddressList addresses(host, port.c_str(), SOCK_STREAM);
    for (const addrinfo *ai = addresses.begin(); ai; ai = ai->ai_next) {
        Fd fd(::socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd.get() < 0) continue;
        if (connect_within(fd.get(), ai, deadline) == 0) {
            const int on = 1;
            ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return std::make_unique<TcpLink>(fd.release());
        }
        if (Clock::now() >= deadline) break;
    }
    return std::make_unique<TcpLink>(-1);
}

}  // namespace rl
