// TCP link over POSIX sockets.
#include "socket_posix.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <utility>

namespace rl {
namespace {

// The connected socket is blocking with send and receive time-outs, so a
// whole reply usually takes one receive call (MSG_WAITALL) and no poll. The
// kernel's timer runs in ticks of several milliseconds, so those time-outs
// stop a little short of the deadline and poll() waits out the rest.
class TcpLink final : public Link {
public:
    explicit TcpLink(Fd fd) : fd_(std::move(fd)) {
        if (fd_) ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) & ~O_NONBLOCK);
    }
    ~TcpLink() override {
        if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);
    }
    TcpLink(const TcpLink &) = delete;
    TcpLink &operator=(const TcpLink &) = delete;

    // The tail of an earlier reply that arrived too late must not be taken
    // for the next reply.
    bool purge() override {
        if (!fd_) return true;
        std::uint8_t sink[256];
        for (;;) {
            const ssize_t n = ::recv(fd_.get(), sink, sizeof sink, MSG_DONTWAIT);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            return true;
        }
    }

    bool write(const std::uint8_t *data, std::size_t count, std::size_t &written) override {
        // MSG_NOSIGNAL: a dropped connection is a short write, not SIGPIPE.
        written = timed_transfer(SO_SNDTIMEO, send_timeout_ms_, POLLOUT, count, [&](std::size_t done, int flags) {
            return ::send(fd_.get(), data + done, count - done, flags | MSG_NOSIGNAL);
        });
        return true;
    }

    bool read(std::uint8_t *data, std::size_t count, std::size_t &received) override {
        return read_at_least(data, count, count, received);
    }

    // Gathers at least minimum bytes, however they are split into segments,
    // until they are there or the wait runs out. Asked for no more than
    // that, one receive waits for them all (MSG_WAITALL); with room to
    // spare it returns with what has come, usually a whole reply.
    bool read_at_least(std::uint8_t *data, std::size_t minimum, std::size_t capacity,
                       std::size_t &received) override {
        const int wait_all = capacity == minimum ? MSG_WAITALL : 0;
        received = timed_transfer(SO_RCVTIMEO, recv_timeout_ms_, POLLIN, minimum, [&](std::size_t done, int flags) {
            return ::recv(fd_.get(), data + done, capacity - done, flags | wait_all);
        });
        return true;
    }

private:
    static constexpr int kTimerSlackMs = 25;

    // Runs the transfer loop with call(done, flags); returns how many bytes
    // moved. A failing connection is a short count, never a link failure; a
    // never-connected link moves nothing. With time enough left each call
    // blocks under the kernel's time-out (option); near the deadline it does
    // not block (MSG_DONTWAIT) and the loop's poll() waits out the rest.
    template <class Call>
    std::size_t timed_transfer(int option, int &timeout_ms, short events, std::size_t count, Call call) {
        if (!fd_) return 0;
        return transfer(fd_.get(), events, ZeroCount::end, WaitFirst::no, count, [&](std::size_t done, int left) {
                   if (left <= 2 * kTimerSlackMs) return call(done, MSG_DONTWAIT);
                   set_timeout(option, timeout_ms, (left < kIoTimeoutMs ? left : kIoTimeoutMs) - kTimerSlackMs);
                   return call(done, 0);
               }).count;
    }

    // Only a call after an interruption or a partial transfer needs another
    // time-out than the one already set.
    void set_timeout(int option, int &current, int ms) {
        if (ms == current) return;
        timeval tv{};
        tv.tv_sec = ms / 1000;
        tv.tv_usec = (ms % 1000) * 1000;
        if (::setsockopt(fd_.get(), SOL_SOCKET, option, &tv, sizeof tv) == 0) current = ms;
    }

    Fd fd_;
    int send_timeout_ms_ = 0;
    int recv_timeout_ms_ = 0;
};

}  // namespace

std::unique_ptr<Link> connect_tcp(const char *host, std::int32_t tcp_port, int timeout_ms) {
    const auto deadline = deadline_after(timeout_ms);
    const std::string port = std::to_string(tcp_port);
    AddressList addresses(host, port.c_str(), SOCK_STREAM);
    for (const addrinfo *ai = addresses.begin(); ai; ai = ai->ai_next) {
        Fd fd = stream_socket(ai);
        if (!fd) continue;
        if (connect_within(fd.get(), ai, deadline) == 0) {
            const int on = 1;
            ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return std::make_unique<TcpLink>(std::move(fd));
        }
        if (Clock::now() >= deadline) break;
    }
    return std::make_unique<TcpLink>(Fd());
}

}  // namespace rl
