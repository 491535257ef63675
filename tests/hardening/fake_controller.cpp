#include "fake_controller.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace hardening {
namespace {

std::uint16_t u16(const std::uint8_t *at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }
void put16(std::uint8_t *at, unsigned v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

// Request length of each command code, 0 for codes that have none.
std::size_t request_length(unsigned code) {
    switch (code) {
    case 0x01: case 0x02: case 0x0F: case 0x10: return 20;
    case 0x03: case 0x09: case 0x0B: case 0x0D: return 12;
    case 0x04: return 56;
    case 0x05: return 16;
    case 0x0A: return 32;
    case 0x0C: return 24;
    case 0x0E: return 28;
    default: return 0;
    }
}

// Builds the valid reply (status 0) to a well-formed request.
std::size_t build_reply(const std::uint8_t *req, std::uint8_t *reply) {
    const unsigned code = u16(req + 4);
    std::size_t len = 12;
    std::size_t status_at = 10;
    std::memset(reply, 0, 64);
    switch (code) {
    case 0x0B: {
        len = 16;
        status_at = 14;
        const float a = angle_of(u16(req + 8));
        std::memcpy(reply + 8, &a, 4);
        std::memcpy(reply + 12, req + 8, 2);
        break;
    }
    case 0x0D: {
        len = 20;
        status_at = 18;
        const float a[2] = {angle_of(0), angle_of(1)};
        std::memcpy(reply + 8, a, 8);
        break;
    }
    case 0x09:
        len = 26;
        status_at = 24;
        for (int i = 0; i < 13; ++i) reply[8 + i] = config_byte(i);
        break;
    case 0x03:
        len = 48;
        status_at = 46;
        for (int i = 0; i < 36; ++i) reply[8 + i] = config_byte(i);
        break;
    case 0x05:
        len = 12 + kMapBytes + 1;
        status_at = len - 1;
        for (int i = 0; i < kMapBytes; ++i) reply[12 + i] = map_byte(i);
        break;
    case 0x0F: reply[9] = req[18]; break;
    default: break;
    }
    std::memcpy(reply, req, 4);
    put16(reply + 4, code | 0x8000u);
    put16(reply + 6, static_cast<unsigned>(len));
    reply[status_at] = 0;
    // The checksum goes into a byte no command reads: the last one, or
    // byte 8 in the map reply, whose last byte is its status.
    const std::size_t check_at = code == 0x05 ? 8 : len - 1;
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < len; ++i)
        if (i != check_at) x ^= reply[i];
    reply[check_at] = x;
    return len;
}

// Reads exactly n bytes, waiting at most 2000 ms in all; false on EOF,
// error or time-out.
bool read_all(int fd, std::uint8_t *p, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, p + got, n - got);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            continue;
        }
        if (r == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return false;
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, 2000) <= 0) return false;
    }
    return true;
}

bool write_all(int fd, const std::uint8_t *p, std::size_t n) {
    std::size_t put = 0;
    while (put < n) {
        const ssize_t w = ::write(fd, p + put, n - put);
        if (w > 0) {
            put += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            pollfd pf{fd, POLLOUT, 0};
            if (::poll(&pf, 1, 2000) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

// True when a byte (not just end of file) is waiting on fd.
bool data_waiting(int fd, bool socket) {
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, 0) <= 0 || !(pf.revents & POLLIN)) return false;
    if (!socket) return true;
    char c;
    return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

}  // namespace

FakeController::FakeController(Kind kind) : kind_(kind) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (kind == Kind::tcp) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t alen = sizeof a;
        if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::listen(listen_fd_, 16) != 0 ||
            ::getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&a), &alen) != 0)
            throw std::runtime_error("listen");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread(&FakeController::serve_tcp, this);
    } else {
        char name[128];
        if (::openpty(&master_fd_, &slave_fd_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        pty_ = name;
        // Raw from the start, and the slave held open here so the master
        // never sees a hang-up while the library reopens the port.
        termios tio{};
        ::tcgetattr(slave_fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_fd_, TCSANOW, &tio);
        ::fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_fd_, F_SETFD, FD_CLOEXEC);
        ::fcntl(master_fd_, F_SETFL, O_NONBLOCK);
        thread_ = std::thread(&FakeController::serve_pty, this);
    }
}

FakeController::~FakeController() {
    const char c = 'q';
    (void)!::write(wake_[1], &c, 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : {listen_fd_, master_fd_, slave_fd_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

bool FakeController::serve_one(int fd, const std::vector<int> &all) {
    std::uint8_t req[600];
    if (!read_all(fd, req, 8)) return false;
    const std::size_t len = u16(req + 6);
    if (request_length(u16(req + 4)) != len || !read_all(fd, req + 8, len - 8)) {
        ++malformed_;
        return false;
    }
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < len; ++i) x ^= req[i];
    if (x != 0) {
        ++malformed_;
        return false;
    }
    // One exchange at a time: nothing more may come before this request
    // has its answer. Give a second writer a moment to show itself.
    pollfd pf[16];
    std::size_t n = 0;
    for (int other : all) pf[n++] = pollfd{other, POLLIN, 0};
    ::poll(pf, n, 1);
    for (int other : all)
        if (data_waiting(other, kind_ == Kind::tcp)) ++overlaps_;
    const bool frame_ok = u16(req) != 0 && u16(req + 2) != 0;
    if (!frame_ok) return true;  // no reply awaited
    std::uint8_t reply[64];
    const std::size_t rlen = build_reply(req, reply);
    ++answered_;
    return write_all(fd, reply, rlen);
}

void FakeController::serve_tcp() {
    std::vector<int> conns;
    std::vector<int> used;  // connections that have sent a request
    for (;;) {
        std::vector<pollfd> pf;
        pf.push_back({wake_[0], POLLIN, 0});
        pf.push_back({listen_fd_, POLLIN, 0});
        for (int c : conns) pf.push_back({c, POLLIN, 0});
        if (::poll(pf.data(), pf.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (pf[0].revents) break;
        if (pf[1].revents & POLLIN) {
            const int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c >= 0) {
                const int one = 1;
                ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                conns.push_back(c);
                ++open_;
            }
        }
        for (std::size_t i = 2; i < pf.size(); ++i) {
            if (!(pf[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const int c = pf[i].fd;
            bool keep = true;
            if (data_waiting(c, true)) {
                if (std::find(used.begin(), used.end(), c) == used.end()) {
                    used.push_back(c);
                    ++used_connections_;
                }
                keep = serve_one(c, conns);
            } else {
                keep = false;  // end of file: the library closed it
            }
            if (!keep) {
                ::close(c);
                conns.erase(std::find(conns.begin(), conns.end(), c));
                const auto u = std::find(used.begin(), used.end(), c);
                if (u != used.end()) used.erase(u);
                --open_;
            }
        }
    }
    for (int c : conns) ::close(c);
}

void FakeController::serve_pty() {
    const std::vector<int> all{master_fd_};
    for (;;) {
        pollfd pf[2] = {{wake_[0], POLLIN, 0}, {master_fd_, POLLIN, 0}};
        if (::poll(pf, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (pf[0].revents) break;
        if (pf[1].revents & POLLIN) {
            if (!serve_one(master_fd_, all)) {
                // Resynchronise: drop whatever is left of a broken request.
                std::uint8_t junk[256];
                while (::read(master_fd_, junk, sizeof junk) > 0) {
                }
            }
        }
    }
}

int open_fd_count() {
    int n = 0;
    DIR *d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent *e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n - 1;  // the directory's own descriptor
}

}  // namespace hardening
