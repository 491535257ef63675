#include "client_set.h"

#include "log.h"
#include "protocol.h"

#include <algorithm>
#include <cstdio>

namespace rotorctl {

namespace {
constexpr std::size_t kMaxBacklog = 64 * 1024;  // replies a client leaves unread
constexpr std::size_t kReadAhead = 2 * kMaxLine + 2;  // input held before reading stops
// Connections taken in one turn: a flood waits for the clients' requests.
constexpr int kAcceptsPerTurn = 64;
constexpr auto kCrowdLogEvery = std::chrono::seconds(1);
}  // namespace

ClientSet::ClientSet(Socket stop_fd, Socket listener, std::size_t max_clients,
                     std::chrono::milliseconds idle_grace)
    : max_clients_(max_clients), idle_grace_(idle_grace),
      fds_{{stop_fd, POLLIN, 0}, {listener, POLLIN, 0}}, spare_fd_(spare_descriptor()) {
    fds_.reserve(max_clients + 2);
    clients_.reserve(max_clients);
}

ClientSet::~ClientSet() {
    log_crowd(Clock::time_point::max());
    for (auto &c : clients_) close_socket(c.fd);
    release_spare(spare_fd_);
}

int ClientSet::poll(int timeout_ms) {
    for (std::size_t k = 0; k < clients_.size(); ++k) {
        const Client &c = clients_[k];
        short events = 0;
        // A client whose unread input is long enough waits until it is served.
        if (!c.closing && !c.ended && c.in.size() - c.in_at < kReadAhead) events |= POLLIN;
        if (!c.out.empty()) events |= POLLOUT;
        fds_[k + 2].events = events;
        fds_[k + 2].revents = 0;
    }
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
    fds_[1].events = POLLIN;
    if (now < accept_paused_until_) {
        fds_[1].events = 0;
        wake_by(accept_paused_until_);
    }
    fds_[0].revents = fds_[1].revents = 0;
    int ready = poll_sockets(fds_.data(), fds_.size(), timeout_ms);
    if (ready < 0 && !call_interrupted() && fit_descriptor_limit())
        ready = poll_sockets(fds_.data(), fds_.size(), timeout_ms);
    if (ready < 0 && !call_interrupted()) log_line("%s", socket_error("poll").c_str());
    return ready;
}

// A descriptor limit lowered below what is open (prlimit on the running
// process) leaves poll refusing the whole array: the clients longest
// without a valid command go until the rest fit. True when some went.
bool ClientSet::fit_descriptor_limit() {
    const std::size_t allowed = poll_entries_allowed();
    if (fds_.size() <= allowed || allowed <= 2) return false;
    std::vector<Client *> by_age;
    for (auto &c : clients_) by_age.push_back(&c);
    std::sort(by_age.begin(), by_age.end(),
              [](const Client *a, const Client *b) { return a->last_valid < b->last_valid; });
    for (std::size_t k = 0; k < clients_.size() + 2 - allowed; ++k) {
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
    if (!(fds_[1].revents & POLLIN)) return;
    if (spare_fd_ < 0) spare_fd_ = spare_descriptor();
    for (int n = 0; n < kAcceptsPerTurn; ++n) {
        const Socket fd = accept_client(fds_[1].fd);
        if (fd != kNoSocket) {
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

void ClientSet::admit(Socket fd) {
    if (clients_.size() < max_clients_ || make_room()) {
        add(fd);
        return;
    }
    close_socket(fd);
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
    const Socket fd = accept_client(fds_[1].fd);
    if (fd == kNoSocket) {
        spare_fd_ = spare_descriptor();
        return false;
    }
    if (make_room()) {
        add(fd);
    } else {
        close_socket(fd);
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
        if (!idle || c.last_valid < idle->last_valid) idle = &c;
    if (!idle || Clock::now() - idle->last_valid < idle_grace_) return false;
    idle->closing = true;
    idle->out.clear();
    ++crowd_.dropped_idle;
    reap();
    return true;
}

void ClientSet::add(Socket fd) {
    Client c;
    c.fd = fd;
    c.last_valid = Clock::now();
    clients_.push_back(std::move(c));
    fds_.push_back({fd, POLLIN, 0});
}

void ClientSet::drop_unread(Client &c) {
    ++crowd_.dropped_unread;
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

void ClientSet::write_out(Client &c) {
    const long n = send_some(c.fd, c.out.data(), c.out.size());
    if (n > 0) {
        c.out.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && !would_block()) {
        c.closing = true;
        c.out.clear();
    }
}

void ClientSet::read_in(Client &c) {
    if (c.closing || c.ended) return;
    if (c.in_at > 0) {  // drop what was taken before appending
        c.in.erase(0, c.in_at);
        c.in_at = 0;
    }
    char buf[4096];
    const long n = recv_some(c.fd, buf, sizeof buf);
    if (n > 0) {
        c.in.append(buf, static_cast<std::size_t>(n));
        c.lines += static_cast<std::size_t>(std::count(buf, buf + n, '\n'));
        check_overflow(c);
    } else if (n == 0) {
        c.ended = true;  // lines already here are still answered
    } else if (!would_block()) {
        c.closing = true;
        c.out.clear();
    }
}

// A line still open past the limit is thrown away as it comes; its end
// will be answered as one refused request.
void ClientSet::check_overflow(Client &c) {
    if (c.lines == 0 && c.in.size() - c.in_at > kMaxLine) {
        c.discarding = true;
        c.in.clear();
        c.in_at = 0;
    }
}

bool ClientSet::has_requests() const {
    for (const auto &c : clients_)
        if (c.lines && !c.closing) return true;
    return false;
}

ClientSet::Take ClientSet::take_line(std::size_t k, std::string &line) {
    Client &c = clients_[k];
    if (c.closing || c.lines == 0) return Take::None;
    const std::size_t nl = c.in.find('\n', c.in_at);
    const std::size_t length = nl - c.in_at;
    const bool too_long = c.discarding || length > kMaxLine;
    line.assign(c.in, c.in_at, too_long ? 0 : length);
    c.in_at = nl + 1;
    --c.lines;
    c.discarding = false;
    check_overflow(c);
    return too_long ? Take::TooLong : Take::Line;
}

void ClientSet::send(std::size_t k, const std::string &reply) {
    Client &c = clients_[k];
    if (reply.empty() || c.closing) return;
    if (!c.out.empty()) {
        c.out += reply;
        if (c.out.size() > kMaxBacklog) drop_unread(c);
        return;
    }
    const long n = send_some(c.fd, reply.data(), reply.size());
    if (n < 0 && !would_block()) {
        c.closing = true;
        return;
    }
    const std::size_t sent = n < 0 ? 0 : static_cast<std::size_t>(n);
    if (sent < reply.size()) c.out.assign(reply, sent);
}

void ClientSet::note_request(std::size_t k, const Request &req) {
    if (req.command && req.args.size() >= req.command->args) clients_[k].last_valid = Clock::now();
}

void ClientSet::close_after_output(std::size_t k) { clients_[k].closing = true; }

void ClientSet::reap() {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < clients_.size(); ++k) {
        Client &c = clients_[k];
        if ((c.closing || (c.ended && c.lines == 0)) && c.out.empty()) {
            close_socket(c.fd);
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
