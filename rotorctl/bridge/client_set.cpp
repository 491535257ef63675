#include "client_set.h"

#include "log.h"

#include <algorithm>
#include <cstdio>

namespace rotorctl {

namespace {
constexpr std::size_t kReadAhead = 2 * kMaxRequest + 2;  // input held before reading stops
// Connections taken in one turn: a flood waits for the clients' requests.
constexpr int kAcceptsPerTurn = 64;
constexpr auto kCrowdLogEvery = std::chrono::seconds(1);
}  // namespace

ClientSet::ClientSet(sysio::Socket listener, SessionMaker make_session, const char *frontend,
                     std::size_t max_clients, std::chrono::milliseconds idle_grace)
    : max_clients_(max_clients), idle_grace_(idle_grace), make_session_(std::move(make_session)),
      frontend_(frontend), listener_(listener), spare_fd_(spare_descriptor()) {
    clients_.reserve(max_clients);
}

ClientSet::~ClientSet() {
    log_crowd(Clock::time_point::max());
    for (auto &c : clients_) close_client(c);
    release_spare(spare_fd_);
}

int ClientSet::descriptors(std::vector<pollfd> &fds, int timeout_ms) {
    const auto now = Clock::now();
    log_crowd(now);
    const auto wake_by = [&](Clock::time_point t) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
        if (timeout_ms < 0 || timeout_ms > left) timeout_ms = static_cast<int>(std::max<long long>(left, 0));
    };
    if (crowd_.any()) wake_by(crowd_log_due_);
    // Out of descriptors with no spare to refuse with, the waiting
    // connection would keep poll returning: the listener rests until a
    // client closes or a second has passed.
    short listen_for = POLLIN;
    if (now < accept_paused_until_) {
        listen_for = 0;
        wake_by(accept_paused_until_);
    }
    first_ = fds.size();
    fds.push_back({listener_, listen_for, 0});
    for (Client &c : clients_) {
        short events = 0;
        // A client whose unread input is long enough waits until it is served.
        if (!c.closing && !c.ended && c.in.size() < kReadAhead) events |= POLLIN;
        if (!c.out.empty()) events |= POLLOUT;
        fds.push_back({c.fd, events, 0});
        c.revents = 0;
    }
    listener_revents_ = 0;
    return timeout_ms;
}

void ClientSet::polled(const std::vector<pollfd> &fds) {
    if (first_ >= fds.size()) return;
    listener_revents_ = fds[first_].revents;
    for (std::size_t k = 0; k < clients_.size() && first_ + 1 + k < fds.size(); ++k)
        clients_[k].revents = fds[first_ + 1 + k].revents;
}

// Ports stay: they are the station's own lines.
bool ClientSet::fit_descriptor_limit(std::size_t others) {
    const std::size_t allowed = poll_entries_allowed();
    const std::size_t own = 1 + clients_.size();
    if (own + others <= allowed || allowed <= 1 + others) return false;
    std::vector<Client *> by_age;
    for (auto &c : clients_)
        if (!c.channel) by_age.push_back(&c);
    if (by_age.empty()) return false;
    std::sort(by_age.begin(), by_age.end(),
              [](const Client *a, const Client *b) { return a->last_valid < b->last_valid; });
    const std::size_t excess = std::min(by_age.size(), own + others - allowed);
    for (std::size_t k = 0; k < excess; ++k) {
        by_age[k]->closing = true;
        by_age[k]->out.clear();
        ++crowd_.dropped_limit;
    }
    reap();
    return true;
}
void ClientSet::log_crowd(Clock::time_point now) {
    if (!crowd_.any() || now < crowd_log_due_) return;
    char grace[32];
    std::snprintf(grace, sizeof grace, "%g s", static_cast<double>(idle_grace_.count()) / 1000.0);
    std::string text;
    const auto add_part = [&](unsigned long n, const char *verb, const char *noun, const std::string &why) {
        if (!n) return;
        text += (text.empty() ? "" : ", ") + std::string(verb) + " " + std::to_string(n) + " " + noun +
                (n == 1 ? "" : "s") + " " + why;
    };
    add_part(crowd_.refused_full, "refused", "connection", "(full, none idle " + std::string(grace) + ")");
    add_part(crowd_.dropped_idle, "dropped", "client", "idle " + std::string(grace) + " or more to make room");
    add_part(crowd_.refused_fds, "refused", "connection", "(out of file descriptors)");
    add_part(crowd_.dropped_unread, "dropped", "client", "(64 KB of replies left unread)");
    add_part(crowd_.dropped_limit, "dropped", "client", "(descriptor limit lowered below those open)");
    log_line("%s", text.c_str());
    crowd_ = {};
    if (now != Clock::time_point::max()) crowd_log_due_ = now + kCrowdLogEvery;
}

void ClientSet::accept_all() {
    if (!(listener_revents_ & POLLIN)) return;
    if (spare_fd_ < 0) spare_fd_ = spare_descriptor();
    for (int n = 0; n < kAcceptsPerTurn; ++n) {
        const sysio::Socket fd = accept_client(listener_);
        if (fd != sysio::kNoSocket) {
            admit(fd);
            continue;
        }
        if (out_of_descriptors()) {
            if (refuse_out_of_descriptors()) continue;
            return;
        }
        if (accept_again()) continue;
        return;  // EAGAIN: none left
    }
}

void ClientSet::admit(sysio::Socket fd) {
    if (clients_.size() < max_clients_ || make_room()) {
        add(fd);
        return;
    }
    sysio::close_socket(fd);
    ++crowd_.refused_full;
}

// Out of descriptors, accept fails whether or not a connection waits: the
// spare descriptor, given up, tells which and takes the one waiting, which
// then stays if an idle client makes room and is closed otherwise. False
// when none waits or nothing more can be done this turn.
bool ClientSet::refuse_out_of_descriptors() {
    if (spare_fd_ < 0) {
        accept_paused_until_ = Clock::now() + std::chrono::seconds(1);
        return false;
    }
    release_spare(spare_fd_);
    spare_fd_ = -1;
    const sysio::Socket fd = accept_client(listener_);
    if (fd == sysio::kNoSocket) {
        spare_fd_ = spare_descriptor();
        return false;
    }
    if (make_room()) {
        add(fd);
    } else {
        sysio::close_socket(fd);
        ++crowd_.refused_fds;
    }
    spare_fd_ = spare_descriptor();
    return true;
}

// Closes the client longest without a valid command if that is the grace
// or more; true when it did.
bool ClientSet::make_room() {
    Client *idle = nullptr;
    for (auto &c : clients_)
        if (!c.channel && (!idle || c.last_valid < idle->last_valid)) idle = &c;
    if (!idle || Clock::now() - idle->last_valid < idle_grace_) return false;
    idle->closing = true;
    idle->out.clear();
    ++crowd_.dropped_idle;
    reap();
    return true;
}

void ClientSet::add(sysio::Socket fd) {
    Client c;
    c.fd = fd;
    c.session = make_session_();
    c.frontend = frontend_;
    c.last_valid = Clock::now();
    clients_.push_back(std::move(c));
}

void ClientSet::add_port(std::unique_ptr<Channel> channel, std::unique_ptr<Session> session,
                         const char *frontend, const std::string &name) {
    Client c;
    c.fd = channel->pollable();
    c.channel = std::move(channel);
    c.session = std::move(session);
    c.frontend = frontend;
    c.name = name;
    c.last_valid = Clock::now();
    clients_.push_back(std::move(c));
}

// More than kMaxUnread with this reply: an accepted client goes, a port
// keeps what it has and loses the reply (a reply begun is finished, so the
// line stays in step), said once until it catches up.
void ClientSet::overflow(Client &c) {
    if (!c.channel) {
        ++crowd_.dropped_unread;
        c.closing = true;
        c.out.clear();
        return;
    }
    if (!c.overflow_told)
        log_line("%s: %s: %zu bytes of replies unread; new ones are thrown away", c.frontend,
                 c.name.c_str(), c.out.size());
    c.overflow_told = true;
}

void ClientSet::transfer() {
    for (Client &c : clients_) {
        const short ev = c.revents;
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
        sysio::close_socket(c.fd);
    c.fd = sysio::kNoSocket;
}

void ClientSet::write_out(Client &c) {
    const long n = write_some(c, c.out.data(), c.out.size());
    if (n > 0) {
        c.out.erase(0, static_cast<std::size_t>(n));
        if (c.out.empty()) c.overflow_told = false;  // caught up: tell the next time again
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
        // Only a whole, valid request keeps a client's place in a full set.
        c.last_valid = Clock::now();
        return true;
    case Session::Next::Answer:
        c.last_valid = Clock::now();
        send(c, out);
        return false;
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
        if (c.out.size() + reply.size() <= kMaxUnread)
            c.out += reply;
        else
            overflow(c);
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
        if (kept != k) clients_[kept] = std::move(c);
        ++kept;
    }
    clients_.resize(kept);
}

}  // namespace rotorctl
