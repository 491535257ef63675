#include "client_set.h"

#include "log.h"

#include <algorithm>

namespace rotorctl {

namespace {
constexpr std::size_t kMaxBacklog = 64 * 1024;  // replies a client leaves unread
constexpr std::size_t kReadAhead = 2 * kMaxRequest + 2;  // input held before reading stops
}  // namespace

ClientSet::ClientSet(Socket stop_fd, Socket listener, SessionMaker make_session,
                     const char *frontend, std::size_t max_clients)
    : max_clients_(max_clients), make_session_(std::move(make_session)), frontend_(frontend),
      fds_{{stop_fd, POLLIN, 0}, {listener, POLLIN, 0}}, spare_fd_(spare_descriptor()) {
    fds_.reserve(max_clients + 2);
    clients_.reserve(max_clients);
}

ClientSet::~ClientSet() {
    for (auto &c : clients_) close_client(c);
    release_spare(spare_fd_);
}

int ClientSet::poll(int timeout_ms, std::vector<pollfd> &extra) {
    for (std::size_t k = 0; k < clients_.size(); ++k) {
        const Client &c = clients_[k];
        short events = 0;
        // A client whose unread input is long enough waits until it is served.
        if (!c.closing && !c.ended && c.in.size() < kReadAhead) events |= POLLIN;
        if (!c.out.empty()) events |= POLLOUT;
        fds_[k + 2].events = events;
        fds_[k + 2].revents = 0;
    }
    // Out of descriptors with no spare to refuse with, the waiting
    // connection would keep poll returning: the listener rests until a
    // client closes or a second has passed.
    fds_[1].events = POLLIN;
    const auto now = Clock::now();
    if (now < accept_paused_until_) {
        fds_[1].events = 0;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(accept_paused_until_ - now);
        if (timeout_ms < 0 || timeout_ms > left.count()) timeout_ms = static_cast<int>(left.count());
    }
    fds_[0].revents = fds_[1].revents = 0;
    const std::size_t own = fds_.size();
    for (pollfd &p : extra) {
        p.revents = 0;
        fds_.push_back(p);
    }
    const int n = poll_sockets(fds_.data(), fds_.size(), timeout_ms);
    for (std::size_t i = 0; i < extra.size(); ++i) extra[i].revents = fds_[own + i].revents;
    fds_.resize(own);
    return n;
}

void ClientSet::accept_all() {
    if (!(fds_[1].revents & POLLIN)) return;
    if (spare_fd_ < 0) spare_fd_ = spare_descriptor();
    for (;;) {
        const Socket fd = accept_client(fds_[1].fd);
        if (fd != kNoSocket) {
            if (clients_.size() >= max_clients_) drop_longest_idle();
            add(fd);
            continue;
        }
        if (out_of_descriptors()) {
            if (spare_fd_ < 0) {
                accept_paused_until_ = Clock::now() + std::chrono::seconds(1);
                return;
            }
            // Out of descriptors: take the connection with the spare one and close it.
            release_spare(spare_fd_);
            const Socket refused = accept_client(fds_[1].fd);
            if (refused != kNoSocket) {
                log_line("refused %s: out of file descriptors", peer_text(refused).c_str());
                close_socket(refused);
            }
            spare_fd_ = spare_descriptor();
            continue;
        }
        if (accept_again()) continue;
        return;  // EAGAIN: none left
    }
}

void ClientSet::add(Socket fd) {
    Client c;
    c.fd = fd;
    c.session = make_session_();
    c.frontend = frontend_;
    c.last_heard = Clock::now();
    clients_.push_back(std::move(c));
    fds_.push_back({fd, POLLIN, 0});
}

void ClientSet::add_port(std::unique_ptr<Channel> channel, std::unique_ptr<Session> session,
                         const char *frontend, const std::string &name) {
    Client c;
    c.fd = channel->pollable();
    c.channel = std::move(channel);
    c.session = std::move(session);
    c.frontend = frontend;
    c.name = name;
    c.last_heard = Clock::now();
    clients_.push_back(std::move(c));
    fds_.push_back({clients_.back().fd, POLLIN, 0});
}

// A port stays: only accepted clients make room.
void ClientSet::drop_longest_idle() {
    Client *idle = nullptr;
    for (auto &c : clients_)
        if (!c.channel && (!idle || c.last_heard < idle->last_heard)) idle = &c;
    if (!idle) return;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - idle->last_heard);
    log_line("dropped client %s, idle %llds, to make room (%zu clients at most)",
             peer_text(idle->fd).c_str(), static_cast<long long>(secs.count()), max_clients_);
    idle->closing = true;
    idle->out.clear();
    reap();
}

void ClientSet::drop(Client &c, const char *why) {
    log_line("dropped client %s: %s", c.name.empty() ? peer_text(c.fd).c_str() : c.name.c_str(), why);
    c.closing = true;
    c.out.clear();
}

void ClientSet::transfer() {
    for (std::size_t k = 0; k < clients_.size(); ++k) {
        const short ev = fds_[k + 2].revents;
        Client &c = clients_[k];
        if (ev & (POLLOUT | POLLHUP | POLLERR) && !c.out.empty()) write_out(c);
        if (ev & (POLLIN | POLLHUP | POLLERR)) read_in(c);
    }
}

long ClientSet::write_some(Client &c, const char *data, std::size_t size) {
    return c.channel ? c.channel->write(data, size) : send_some(c.fd, data, size);
}

long ClientSet::read_some(Client &c, char *into, std::size_t size) {
    return c.channel ? c.channel->read(into, size) : recv_some(c.fd, into, size);
}

void ClientSet::close_client(Client &c) {
    if (c.channel)
        c.channel.reset();
    else
        close_socket(c.fd);
    c.fd = kNoSocket;
}

void ClientSet::write_out(Client &c) {
    const long n = write_some(c, c.out.data(), c.out.size());
    if (n > 0) {
        c.out.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && !would_block()) {
        c.closing = true;
        c.out.clear();
    }
}

void ClientSet::read_in(Client &c) {
    if (c.closing || c.ended) return;
    char buf[4096];
    const long n = read_some(c, buf, sizeof buf);
    if (n > 0) {
        c.in.append(buf, static_cast<std::size_t>(n));
        c.ready = true;
        c.last_heard = Clock::now();
    } else if (n == 0) {
        c.ended = true;  // requests already here are still answered
        c.ready = true;
    } else if (!would_block()) {
        c.closing = true;
        c.out.clear();
    }
}

bool ClientSet::has_requests() const {
    for (const auto &c : clients_)
        if (c.ready && !c.closing) return true;
    return false;
}

bool ClientSet::take(std::size_t k, StationRequest &req) {
    Client &c = clients_[k];
    if (c.closing || !c.ready) return false;
    std::string out;
    switch (c.session->next(c.in, req, out)) {
    case Session::Next::NeedMore:
        c.ready = false;
        // A request that cannot end within the limit: thrown away as it comes.
        if (c.in.size() > kMaxRequest) {
            c.in.clear();
            c.session->overflowed();
        }
        return false;
    case Session::Next::Ask:
        return true;
    case Session::Next::Answer:
    case Session::Next::Refuse:
        send(c, out);
        return false;
    case Session::Next::Close:
        send(c, out);
        c.closing = true;
        return false;
    }
    return false;
}

void ClientSet::reply(std::size_t k, const StationResult &result) {
    Client &c = clients_[k];
    send(c, c.session->reply(result));
}

Origin ClientSet::origin(std::size_t k) const {
    const Client &c = clients_[k];
    return {c.frontend, c.name.empty() ? peer_text(c.fd) : c.name};
}

void ClientSet::send(Client &c, const std::string &reply) {
    if (reply.empty() || c.closing) return;
    if (!c.out.empty()) {
        c.out += reply;
        if (c.out.size() > kMaxBacklog) drop(c, "64 KB of replies left unread");
        return;
    }
    const long n = write_some(c, reply.data(), reply.size());
    if (n < 0 && !would_block()) {
        c.closing = true;
        return;
    }
    const std::size_t sent = n < 0 ? 0 : static_cast<std::size_t>(n);
    if (sent < reply.size()) c.out.assign(reply, sent);
}

void ClientSet::reap() {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < clients_.size(); ++k) {
        Client &c = clients_[k];
        if ((c.closing || (c.ended && !c.ready)) && c.out.empty()) {
            close_client(c);
            accept_paused_until_ = {};
            continue;
        }
        if (kept != k) {
            clients_[kept] = std::move(c);
            fds_[kept + 2] = fds_[k + 2];
        }
        ++kept;
    }
    clients_.resize(kept);
    fds_.resize(kept + 2);
}

}  // namespace rotorctl
