#include "server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdlib>

namespace rotorsim {

namespace {

constexpr std::chrono::milliseconds kStateTick{200};
constexpr std::chrono::milliseconds kHangupPause{100};
constexpr std::size_t kReadChunk = 1024;
// Taken from one link per turn, so the replies to it go out before more
// is read and a flood is held back by the socket, not by our memory.
constexpr std::size_t kReadTurn = 64 * 1024;
// Replies a reader may leave unread before it is dropped (TCP) or the
// replies are thrown away (pty, as a serial line sends them into the void).
constexpr std::size_t kMaxUnread = 64 * 1024;

std::string errno_text(int err) { return std::strerror(err); }

int poll_timeout(Clock::time_point now, std::optional<Clock::time_point> due) {
    if (!due) return 1000;
    if (*due <= now) return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*due - now).count() + 1;
    return static_cast<int>(std::min<long long>(ms, 1000));
}

void earliest(std::optional<Clock::time_point> &due, Clock::time_point t) {
    if (!due || t < *due) due = t;
}

}  // namespace

Server::Server(const Options &options)
    : options_(options), controller_(options.speed, options.el_map_size, Clock::now()) {
    client_.label = "tcp";
    pty_.label = "pty";
    pty_.pty = true;
}

Server::~Server() { close_all(); }

bool Server::open(std::string &error) {
    if ((options_.tcp && !open_tcp(error)) || (options_.pty && !open_pty(error))) {
        close_all();
        return false;
    }
    if (!options_.state_file.empty()) {
        const std::string failed = write_state(Clock::now());
        if (!failed.empty()) {
            error = failed;
            close_all();
            return false;
        }
    }
    return true;
}

bool Server::open_tcp(std::string &error) {
    const std::optional<sysio::Listener> listener = sysio::open_listener(*options_.tcp, {4, true}, error);
    if (!listener) return false;
    listen_fd_ = listener->fd;
    tcp_text_ = listener->address;
    return true;
}

bool Server::open_pty(std::string &error) {
    const bool opened = pty_port_.open(options_.pty_link, error);
    pty_.fd = pty_port_.master();
    return opened;
}

void Server::close_all() {
    if (client_.fd >= 0) ::close(client_.fd);
    client_.fd = -1;
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    pty_port_.close();
    pty_.fd = -1;
}

std::vector<std::string> Server::start_lines() const {
    std::vector<std::string> lines;
    if (listen_fd_ >= 0) lines.push_back(tcp_text_);
    if (pty_.fd >= 0) lines.push_back(pty_port_.slave_path());
    return lines;
}

void Server::run(int signal_fd) {
    for (;;) {
        Clock::time_point now = Clock::now();
        if (const auto idle = idle_deadline(); idle && *idle <= now)
            drop_client("dropped: no whole request for " + std::to_string(options_.idle_timeout) +
                            " s (--idle-timeout)",
                        true);
        for (Channel *ch : {&client_, &pty_}) {
            if (ch->fd < 0) continue;
            pump(*ch, now);
            flush(*ch, now);
            if (ch->ended && ch->out.empty()) drop_client("left");
        }
        if (!options_.state_file.empty() && (state_was_moving_ || controller_.any_moving(now)) &&
            now - state_written_ >= kStateTick)
            update_state(now);

        std::optional<Clock::time_point> due;
        pollfd fds[4];
        nfds_t n = 0;
        fds[n++] = {signal_fd, POLLIN, 0};
        int listen_at = -1, client_at = -1, pty_at = -1;
        if (listen_fd_ >= 0 && client_.fd < 0) {
            listen_at = static_cast<int>(n);
            fds[n++] = {listen_fd_, POLLIN, 0};
        }
        for (Channel *ch : {&client_, &pty_}) {
            if (ch->fd < 0) continue;
            if (auto d = ch->reader.deadline()) earliest(due, *d);
            short events = ch->ended ? 0 : POLLIN;
            if (!ch->out.empty()) {
                if (ch->blocked)
                    events = static_cast<short>(events | POLLOUT);
                else
                    earliest(due, ch->out.front().due);
            }
            if (ch->hung_until) {
                if (*ch->hung_until > now) {
                    earliest(due, *ch->hung_until);
                    continue;
                }
                ch->hung_until.reset();
            }
            (ch->pty ? pty_at : client_at) = static_cast<int>(n);
            fds[n++] = {ch->fd, events, 0};
        }
        if (!options_.state_file.empty() && (state_was_moving_ || controller_.any_moving(now)))
            earliest(due, state_written_ + kStateTick);
        if (const auto idle = idle_deadline()) earliest(due, *idle);

        const int rc = poll(fds, n, poll_timeout(now, due));
        if (rc < 0 && errno != EINTR) {
            note(std::string("poll failed: ") + errno_text(errno));
            return;
        }
        if (fds[0].revents && !take_signals(signal_fd)) return;
        if (rc <= 0) continue;
        now = Clock::now();
        // The client first: a new one accepted now is polled next round.
        for (auto [at, ch] : {std::pair{client_at, &client_}, std::pair{pty_at, &pty_}}) {
            if (at < 0 || !fds[at].revents) continue;
            if (fds[at].revents & POLLOUT) ch->blocked = false;
            if (fds[at].revents & (POLLIN | POLLHUP | POLLERR)) read_from(*ch, now);
        }
        if (listen_at >= 0 && (fds[listen_at].revents & POLLIN)) accept_client();
    }
}

bool Server::take_signals(int signal_fd) {
    std::uint8_t sigs[64];
    const ssize_t got = ::read(signal_fd, sigs, sizeof sigs);
    bool go_on = got != 0;
    for (ssize_t i = 0; i < got; ++i) {
        if (sigs[i] == SIGUSR1)
            reset_controller();
        else
            go_on = false;
    }
    return go_on;
}

// The controller power-cycled behind an adapter: the link (listener,
// connected client, pty) stays; what the controller had taken in and not
// yet answered is lost with it.
void Server::reset_controller() {
    const Clock::time_point now = Clock::now();
    controller_.reset(now);
    for (Channel *ch : {&client_, &pty_}) {
        ch->reader.clear();
        ch->out.clear();
        ch->queued = 0;
        ch->free_at = {};
        ch->blocked = false;
    }
    note("reset (SIGUSR1): logon forgotten, rotors stopped, stored configuration kept");
    if (!options_.state_file.empty()) update_state(now);
}

void Server::accept_client() {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr *>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // the client gave up in the meantime
    const int one = 1;
    // Each piece of a split reply goes out as its own segment.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    client_.fd = fd;
    client_.heard = Clock::now();
    client_.replies = 0;
    client_.free_at = {};
    client_.blocked = false;
    client_.ended = false;
    if (options_.verbose) note("tcp client " + sysio::address_text(ss) + " connected");
}

void Server::drop_client(const std::string &why, bool always) {
    if (client_.fd < 0) return;
    ::close(client_.fd);
    client_.fd = -1;
    client_.reader.clear();
    client_.out.clear();
    client_.queued = 0;
    if (always || options_.verbose) note("tcp client " + why);
}

std::optional<Clock::time_point> Server::idle_deadline() const {
    if (client_.fd < 0 || options_.idle_timeout <= 0) return std::nullopt;
    return client_.heard + std::chrono::seconds(options_.idle_timeout);
}

void Server::overflow(Channel &ch) {
    const std::string what = std::to_string(ch.queued) + " bytes of replies unread";
    if (!ch.pty) {
        drop_client("dropped: " + what, true);
        return;
    }
    // A reply already begun is finished, so the line stays in step.
    const bool begun = !ch.out.empty() && ch.out.front().done > 0;
    while (ch.out.size() > (begun ? 1u : 0u)) {
        ch.queued -= ch.out.back().bytes.size();
        ch.out.pop_back();
    }
    ch.settle_free_at();
    if (!ch.overflow_told) note("pty: " + what + ", thrown away");
    ch.overflow_told = true;  // once until the reader catches up
}

void Server::read_from(Channel &ch, Clock::time_point now) {
    std::uint8_t buf[kReadChunk];
    for (std::size_t taken = 0; taken < kReadTurn;) {
        const ssize_t got = ::read(ch.fd, buf, sizeof buf);
        if (got > 0) {
            ch.reader.feed(buf, static_cast<std::size_t>(got), now);
            if (static_cast<std::size_t>(got) < sizeof buf) return;
            taken += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // A client that ends its sending still gets what it asked for;
        // woken again once ended, the connection is gone both ways.
        if (!ch.pty && got == 0 && !ch.ended) {
            ch.ended = true;
            return;
        }
        if (!ch.pty) {
            drop_client(got == 0 ? "left" : "connection failed");
            return;
        }
        // A master with no slave open reports a hang-up (EIO) until one
        // is opened again; look again a little later instead of spinning.
        ch.hung_until = now + kHangupPause;
        return;
    }
}

void Server::pump(Channel &ch, Clock::time_point now) {
    while (ch.fd >= 0) {
        std::optional<RequestReader::Item> item = ch.reader.next(now);
        if (!item) return;
        if (item->request) {
            // Only whole requests: a trickle of junk must not hold the line.
            ch.heard = now;
            take(ch, item->bytes, now);
        } else {
            log(ch, "dropped", item->why, item->bytes.data(), item->bytes.size());
        }
    }
}

void Server::take(Channel &ch, const std::vector<std::uint8_t> &request, Clock::time_point now) {
    Answer a = controller_.handle(request.data(), request.size(), now);
    log(ch, "rx", a.name, request.data(), request.size());
    ++requests_;
    last_command_ = a.name;
    last_status_ = a.status;
    state_stale_ = !options_.state_file.empty();

    if (a.reply.empty()) {
        log(ch, "--", "no reply awaited (zero frame word)", nullptr, 0);
        return;
    }
    if (options_.faults.silent || ch.mute) {
        log(ch, "--", ch.mute ? "line dropped, no reply" : "silent, no reply", nullptr, 0);
        return;
    }
    if (options_.faults.line_drops(ch.replies)) {
        after_reply(ch);  // --drop-after 0: the line drops at the first request
        return;
    }
    apply_faults(options_.faults, a);

    std::vector<ReplyPiece> pieces = reply_pieces(options_.faults, std::move(a.reply));
    Clock::time_point at = std::max(now + pieces.front().pause, ch.free_at);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) at += pieces[i].pause;
        ch.queued += pieces[i].bytes.size();
        ch.out.push_back(Chunk{at, std::move(pieces[i].bytes), 0, i + 1 == pieces.size(), a.name});
    }
    ch.free_at = at;
    if (ch.queued > kMaxUnread) {
        flush(ch, now);
        if (ch.fd >= 0 && ch.queued > kMaxUnread) overflow(ch);
    }
}

void Server::flush(Channel &ch, Clock::time_point now) {
    // Once for all requests taken since, and before any reply to them goes
    // out: a burst costs one rewrite a turn, and whoever has a reply finds
    // its request in the file.
    if (state_stale_) update_state(now);
    while (ch.fd >= 0 && !ch.out.empty() && !ch.blocked && ch.out.front().due <= now) {
        Chunk &c = ch.out.front();
        const std::uint8_t *p = c.bytes.data() + c.done;
        const std::size_t left = c.bytes.size() - c.done;
        const ssize_t put = ch.pty ? ::write(ch.fd, p, left) : ::send(ch.fd, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                ch.blocked = true;
                return;
            }
            if (!ch.pty) {
                drop_client("connection failed");
                return;
            }
            // Nobody holds the slave: the reply has nowhere to go.
            ch.queued -= c.bytes.size();
            ch.out.pop_front();
            ch.settle_free_at();
            continue;
        }
        c.done += static_cast<std::size_t>(put);
        if (c.done < c.bytes.size()) continue;
        log(ch, "tx", c.name, c.bytes.data(), c.bytes.size());
        const bool ends = c.ends_reply;
        ch.queued -= c.bytes.size();
        ch.out.pop_front();
        if (ch.out.empty()) ch.overflow_told = false;
        if (ends) {
            ++ch.replies;
            if (options_.faults.line_drops(ch.replies)) after_reply(ch);
        }
    }
}

// The line drops: a TCP client is disconnected (the next one is served
// afresh), a pty stops answering for good.
void Server::after_reply(Channel &ch) {
    ch.out.clear();
    ch.queued = 0;
    ch.settle_free_at();
    if (ch.pty) {
        if (!ch.mute && options_.verbose) note("pty line dropped (--drop-after)");
        ch.mute = true;
    } else {
        drop_client("dropped (--drop-after)");
    }
}

std::string Server::write_state(Clock::time_point now) {
    state_written_ = now;
    state_was_moving_ = controller_.any_moving(now);
    const std::string text = controller_.state_text(now, last_command_, last_status_, requests_);
    // Through a fresh temporary file, so nothing planted beside it (a link
    // to someone's file) is written through and readers never see half a
    // state. Not synced: it is rewritten at every change, and a power cut
    // ends the simulation anyway.
    std::string why;
    if (sysio::replace_file(options_.state_file, text, false, why)) return "";
    return "cannot write state file " + options_.state_file + ": " + why;
}

void Server::update_state(Clock::time_point now) {
    state_stale_ = false;
    const std::string failed = write_state(now);
    if (!failed.empty() && !state_error_reported_) {
        state_error_reported_ = true;  // once: the run goes on without it
        std::fprintf(stderr, "rotorsim: %s\n", failed.c_str());
    }
}

void Server::note(const std::string &text) const {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    localtime_r(&tv.tv_sec, &tm);
    std::fprintf(stderr, "%02d:%02d:%02d.%03ld %s\n", tm.tm_hour, tm.tm_min, tm.tm_sec,
                 static_cast<long>(tv.tv_usec / 1000), text.c_str());
}

void Server::log(const Channel &ch, const char *what, const char *name, const std::uint8_t *bytes,
                 std::size_t count) const {
    if (!options_.verbose) return;
    std::string line = std::string(ch.label) + " " + what + " " + name;
    if (count) {
        line += " [" + std::to_string(count) + "]";
        for (std::size_t i = 0; i < count; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, " %02X", bytes[i]);
            line += b;
        }
    }
    note(line);
}

}  // namespace rotorsim
