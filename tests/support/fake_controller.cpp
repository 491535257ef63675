#include "support/fake_controller.h"
#include "support/ports.h"

#include "wire.h"

#include <arpa/inet.h>
#include <cerrno>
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

namespace support {
namespace {

// True when a byte (not just end of file) is waiting on fd.
bool data_waiting(int fd, bool socket) {
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, 0) <= 0 || !(pf.revents & POLLIN)) return false;
    if (!socket) return true;
    char c;
    return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

const char *transport_name(Transport t) { return t == Transport::pty ? "pty" : "tcp"; }

FakeController::FakeController(Transport transport) : transport_(transport) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (transport == Transport::pty) {
        char name[256];
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        // Raw from the start, and the slave held open here so the master
        // never sees a hang-up while the library reopens the port.
        termios tio{};
        ::tcgetattr(slave_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
        port_name_ = name;
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
        peers_.push_back({master_, {}});
    } else {
        listener_ = loopback_socket(16, &tcp_port_);
    }
    thread_ = std::thread([this] { run(); });
}

FakeController::~FakeController() {
    const char c = 'q';
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
    if (transport_ == Transport::tcp)
        for (const Peer &p : peers_) ::close(p.fd);
    for (int fd : {master_, slave_, listener_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

void FakeController::write_all(int fd, const Bytes &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 2000) <= 0) return;
        } else if (!(n < 0 && errno == EINTR)) {
            return;
        }
    }
}

bool FakeController::well_formed(const Bytes &request) const {
    return request.size() >= 8 && request_length(u16_at(request, 4)) == request.size() && xor_all(request) == 0;
}

// One exchange at a time: nothing more may have come, on any connection,
// by the time this request is answered. A second writer gets a moment to
// show itself.
void FakeController::check_overlap(const Peer &peer) {
    std::vector<pollfd> pf;
    for (const Peer &p : peers_) pf.push_back({p.fd, POLLIN, 0});
    ::poll(pf.data(), pf.size(), 1);
    bool overlap = !peer.pending.empty();
    for (const Peer &p : peers_)
        if (data_waiting(p.fd, transport_ == Transport::tcp)) overlap = true;
    if (overlap) ++overlaps_;
}

bool FakeController::serve(Peer &peer, const Bytes &request) {
    if (!peer.used) {
        peer.used = true;
        if (transport_ == Transport::tcp) ++used_connections_;
    }
    const Action action = next_action(request);
    const bool valid = well_formed(request);
    if (!valid) ++malformed_;
    // Counted before the write, so a caller that has its reply sees it counted.
    const auto answer = [&](const Bytes &reply) {
        check_overlap(peer);
        ++answered_;
        write_all(peer.fd, reply);
    };
    switch (action.kind) {
    case Action::auto_reply:
        // A zero frame word asks for no reply; a broken request gets none.
        if (valid && u16_at(request, 0) != 0 && u16_at(request, 2) != 0) answer(controller_reply(request));
        break;
    case Action::reply: answer(action.bytes); break;
    case Action::silent: break;
    case Action::header_only:
        check_overlap(peer);
        write_all(peer.fd, Bytes(action.bytes.begin(), action.bytes.begin() + 8));
        break;
    case Action::split: {
        const auto half = action.bytes.begin() + static_cast<long>(action.bytes.size() / 2);
        check_overlap(peer);
        write_all(peer.fd, Bytes(action.bytes.begin(), half));
        pause_ms(action.ms);
        ++answered_;
        write_all(peer.fd, Bytes(half, action.bytes.end()));
        break;
    }
    case Action::delay:
        pause_ms(action.ms);
        answer(action.bytes);
        break;
    case Action::close: return transport_ == Transport::pty;
    }
    return true;
}

void FakeController::accept_peer() {
    const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) return;
    const int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    peers_.push_back({c, {}});
    ++open_;
}

bool FakeController::read_peer(Peer &peer) {
    std::uint8_t buf[1024];
    const ssize_t n = ::read(peer.fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) {
        if (transport_ == Transport::tcp) return false;  // end of file: the library closed it
        pause_ms(20);  // a pty without its other end
        return true;
    }
    peer.pending.insert(peer.pending.end(), buf, buf + n);
    // Requests are cut by their length word; one that cannot be a request
    // is taken whole.
    while (peer.pending.size() >= 8) {
        const std::size_t length = u16_at(peer.pending, 6);
        Bytes request;
        if (length < 8 || length > rotorsim::kMaxMessage) {
            request.swap(peer.pending);
        } else if (peer.pending.size() < length) {
            break;
        } else {
            request.assign(peer.pending.begin(), peer.pending.begin() + static_cast<long>(length));
            peer.pending.erase(peer.pending.begin(), peer.pending.begin() + static_cast<long>(length));
        }
        if (!serve(peer, request)) return false;
    }
    return true;
}

void FakeController::run() {
    for (;;) {
        std::vector<pollfd> pf;
        pf.push_back({wake_[0], POLLIN, 0});
        if (listener_ >= 0) pf.push_back({listener_, POLLIN, 0});
        const std::size_t first_peer = pf.size();
        for (const Peer &p : peers_) pf.push_back({p.fd, POLLIN, 0});
        if (::poll(pf.data(), pf.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (pf[0].revents) return;
        // Peers first, so a connection accepted now is not among them yet.
        std::vector<int> gone;
        for (std::size_t i = first_peer; i < pf.size(); ++i) {
            if (!(pf[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Peer &peer = peers_[i - first_peer];
            if (!read_peer(peer)) gone.push_back(peer.fd);
        }
        for (int fd : gone) {
            ::close(fd);
            std::erase_if(peers_, [fd](const Peer &p) { return p.fd == fd; });
            --open_;
        }
        if (listener_ >= 0 && (pf[1].revents & POLLIN)) accept_peer();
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

}  // namespace support
