#include "client_set.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace rotorctl {

namespace {
constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kMaxClients = 64;
constexpr std::size_t kMaxBacklog = 64 * 1024;
}  // namespace

ClientSet::~ClientSet() {
    for (auto &[fd, c] : clients_) close(fd);
}

void ClientSet::poll_entries(std::vector<pollfd> &fds) const {
    for (const auto &[fd, c] : clients_)
        fds.push_back({fd, static_cast<short>(c.out.empty() ? POLLIN : POLLIN | POLLOUT), 0});
}

void ClientSet::accept(int listener) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (clients_.size() >= kMaxClients)
        close(fd);
    else
        clients_[fd].fd = fd;
}

void ClientSet::transfer(const pollfd &entry) {
    const auto it = clients_.find(entry.fd);
    if (it == clients_.end()) return;
    if (entry.revents & POLLOUT && !it->second.out.empty()) write_out(it->second);
    if (entry.revents & (POLLIN | POLLHUP | POLLERR)) read_in(it->second);
}

void ClientSet::write_out(Client &c) {
    const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
        c.out.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        c.closing = true;
        c.out.clear();
    }
}

void ClientSet::read_in(Client &c) {
    char buf[2048];
    const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
        c.in.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = c.in.find('\n')) != std::string::npos) {
            queue_.push_back({c.fd, c.in.substr(0, nl)});
            c.in.erase(0, nl + 1);
        }
        if (c.in.size() > kMaxLine) {  // no line end in sight: not a client of ours
            c.closing = true;
            c.in.clear();
        }
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        c.closing = true;
        c.out.clear();
    }
}

bool ClientSet::next(ClientLine &out) {
    while (!queue_.empty()) {
        out = std::move(queue_.front());
        queue_.pop_front();
        const auto it = clients_.find(out.fd);
        if (it != clients_.end() && !it->second.closing) return true;
    }
    return false;
}

void ClientSet::send(int fd, const std::string &reply) {
    const auto it = clients_.find(fd);
    if (reply.empty() || it == clients_.end()) return;
    Client &c = it->second;
    if (!c.out.empty()) {
        c.out += reply;
        if (c.out.size() > kMaxBacklog) {  // a client that does not read its replies
            c.closing = true;
            c.out.clear();
        }
        return;
    }
    const ssize_t n = ::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        c.closing = true;
        c.in.clear();
        return;
    }
    const std::size_t sent = n < 0 ? 0 : static_cast<std::size_t>(n);
    c.out = reply.substr(sent);
}

void ClientSet::close_after_output(int fd) {
    const auto it = clients_.find(fd);
    if (it != clients_.end()) it->second.closing = true;
}

void ClientSet::reap() {
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (it->second.closing && it->second.out.empty()) {
            const int fd = it->first;
            close(fd);
            queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                        [fd](const ClientLine &p) { return p.fd == fd; }),
                         queue_.end());
            it = clients_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace rotorctl
