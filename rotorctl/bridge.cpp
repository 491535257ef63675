#include "bridge.h"

#include "controller.h"
#include "fields.h"
#include "protocol.h"
#include "results.h"
#include "tracking.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rotorctl {

namespace {

int g_signal_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int) {
    const int saved = errno;
    const char c = 1;
    // The pipe is non-blocking; when it is full a wake-up is already pending.
    [[maybe_unused]] const ssize_t n = write(g_signal_pipe[1], &c, 1);
    errno = saved;
}

void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char *format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::fprintf(stderr, "rotorctl: %s\n", buf);
    std::fflush(stderr);
}

std::string link_text(const LinkSpec &link) {
    if (link.kind == LinkSpec::Tcp) return link.target + ":" + std::to_string(link.number);
    return link.target + "@" + std::to_string(link.number);
}

bool is_link_failure(std::int32_t rc) { return rc == AZEL_SEND_FAILED || rc == AZEL_RECV_FAILED; }

// The controller link as the bridge keeps it: opened, logged on and its
// rotor layout read in a background thread, reopened after a failure with a
// bounded back-off. Commands run on the serving thread; all library calls go
// through the one Controller, so they never overlap.
class LinkKeeper {
public:
    LinkKeeper(const LinkSpec &link, const azel_app_id &id) : link_(link), id_(id) {}

    void start() { worker_ = std::thread([this] { run(); }); }

    void shutdown() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
        if (up()) {
            const std::int32_t rc = ctl_.logout(id_);
            if (rc == AZEL_OK)
                log_line("logged out");
            else
                log_line("logout failed: %s", result_message(rc).c_str());
        }
        ctl_.close();
    }

    std::string handle(const Request &req) {
        switch (req.kind) {
        case RequestKind::GetPos: {
            float angles[2] = {0, 0};
            const int rprt = call([&] { return ctl_.get_angles(angles); });
            double az = 0, el = 0;
            position_from(layout(), angles, az, el);
            return reply_get_pos(req, rprt, az, el);
        }
        case RequestKind::SetPos:
            if (!req.args_ok) return reply_status(req, kRprtInvalid);
            return reply_status(req, move_to(req.az, req.el));
        case RequestKind::Park:
            return reply_status(req, move_to(park_[0], park_[1]));
        case RequestKind::Stop:
            return reply_status(req, call([&] { return ctl_.stop_all(id_); }));
        case RequestKind::GetInfo:
            return reply_get_info(req, info());
        case RequestKind::DumpState:
            return reply_dump_state(req, limits_for(layout()));
        case RequestKind::Unknown:
            return reply_not_implemented(req);
        case RequestKind::Empty:
        case RequestKind::Quit:
            break;
        }
        return {};
    }

    void set_park(double az, double el) {
        park_[0] = az;
        park_[1] = el;
    }

private:
    bool up() {
        std::lock_guard<std::mutex> lock(mutex_);
        return up_;
    }

    Layout layout() {
        std::lock_guard<std::mutex> lock(mutex_);
        return layout_;
    }

    // Kept short: rotctl reads the info line into a 64-byte buffer.
    std::string info() {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto &items = config_fields()[0].items;
        std::string t = layout_.template_ < items.size() ? items[layout_.template_]
                                                         : std::to_string(layout_.template_);
        return "rotorctl bridge (" + t + (up_ ? ")" : ", link down)");
    }

    int move_to(double az, double el) {
        const Move m = plan_move(layout(), az, el);
        if (m.rprt) return m.rprt;
        if (m.kind == Move::One)
            return call([&] { return ctl_.set_angle(id_, m.rotor, m.angle[0], false); });
        return call([&] { return ctl_.set_angles(id_, m.angle[0], m.angle[1], false); });
    }

    // Runs one library call when the link is up and turns its result into a
    // rotctld code; a link failure hands the link to the reconnect thread.
    template <typename F>
    int call(F f) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!up_) return down_rprt_;
        }
        const std::int32_t rc = f();
        if (rc == AZEL_OK) return 0;
        bool lost = is_link_failure(rc);
        if (rc == AZEL_ERROR) {
            // Either the controller's error status or a failing link: a
            // read of the angles tells which.
            float probe[2];
            lost = ctl_.get_angles(probe) != AZEL_OK;
        }
        if (lost) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                up_ = false;
                down_rprt_ = kRprtIo;
            }
            log_line("link lost: %s", result_message(rc).c_str());
            wake_.notify_all();
        }
        return hamlib_code(rc);
    }

    // One attempt: open, log on, read the layout. AZEL_OK or the first failure.
    std::int32_t connect_once(Layout &out, const char *&step) {
        ctl_.close();
        step = "opening the link";
        std::int32_t rc = ctl_.open(link_);
        if (rc != AZEL_OK) return rc;
        step = "logging on";
        rc = ctl_.logon(id_);
        if (rc != AZEL_OK) return rc;
        step = "reading the configuration";
        azel_config config{};
        rc = ctl_.get_config(config);
        if (rc != AZEL_OK) return rc;
        out.template_ = config.template_;
        for (std::uint16_t r = 0; r < 2; ++r) {
            const bool used = (r == 0 && (out.template_ == kTemplateAz ||
                                          out.template_ == kTemplateAzEl ||
                                          out.template_ == kTemplateAzAz)) ||
                              (r == 1 && (out.template_ == kTemplateEl ||
                                          out.template_ == kTemplateAzEl ||
                                          out.template_ == kTemplateAzAz));
            if (!used) continue;
            step = "reading a rotor configuration";
            azel_rotor_config rc_block{};
            rc = ctl_.get_rotor_config(r, rc_block);
            if (rc != AZEL_OK) return rc;
            out.rotor[r].min = rc_block.min_angle;
            out.rotor[r].max = rc_block.max_angle;
        }
        return AZEL_OK;
    }

    void run() {
        using namespace std::chrono;
        constexpr milliseconds kFirstDelay(250), kMaxDelay(5000);
        milliseconds delay = kFirstDelay;
        bool ever_up = false;
        std::string last_failure;
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            if (up_) {
                wake_.wait(lock, [this] { return stopping_ || !up_; });
                delay = kFirstDelay;
                continue;
            }
            lock.unlock();
            Layout fresh;
            const char *step = "";
            const std::int32_t rc = connect_once(fresh, step);
            lock.lock();
            if (stopping_) break;
            if (rc == AZEL_OK) {
                layout_ = fresh;
                up_ = true;
                last_failure.clear();
                lock.unlock();
                const auto &items = config_fields()[0].items;
                log_line("%s %s, template %s", ever_up ? "reconnected to" : "connected to",
                         link_text(link_).c_str(),
                         fresh.template_ < items.size() ? items[fresh.template_]
                                                        : std::to_string(fresh.template_).c_str());
                if (fresh.template_ == kTemplateNone || fresh.template_ > kTemplateAzAz)
                    log_line("the controller's template drives no rotor: positions are refused");
                ever_up = true;
                lock.lock();
                continue;
            }
            down_rprt_ = rc == AZEL_DEVICE_IN_USE ? hamlib_code(rc) : kRprtIo;
            const std::string failure = std::string(step) + ": " + result_message(rc);
            if (failure != last_failure) {
                // One line per state change, not per attempt.
                lock.unlock();
                log_line("cannot connect (%s); retrying", failure.c_str());
                lock.lock();
                last_failure = failure;
            }
            wake_.wait_for(lock, delay, [this] { return stopping_; });
            delay = std::min(delay * 2, kMaxDelay);
        }
    }

    const LinkSpec link_;
    const azel_app_id id_;
    double park_[2] = {0, 0};
    Controller ctl_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool up_ = false;
    int down_rprt_ = kRprtIo;
    Layout layout_{kTemplateAzEl, {{-180, 540}, {0, 90}}};
};

struct Client {
    int fd = -1;
    std::string in, out;
    bool closing = false;  // close once out is written
};

constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kMaxClients = 64;
constexpr std::size_t kMaxBacklog = 64 * 1024;

int open_listener(const std::string &host, int port, std::string &bound) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *res = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0) return -1;
    int fd = -1;
    for (addrinfo *ai = res; ai; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && listen(fd, 16) == 0) break;
        close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    if (fd < 0) return -1;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
    char h[NI_MAXHOST], s[NI_MAXSERV];
    getnameinfo(reinterpret_cast<sockaddr *>(&ss), len, h, sizeof h, s, sizeof s,
                NI_NUMERICHOST | NI_NUMERICSERV);
    bound = ss.ss_family == AF_INET6 ? "[" + std::string(h) + "]:" + s : std::string(h) + ":" + s;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Sends a reply in one write; what the socket does not take now is kept and
// sent when it can.
void send_reply(Client &c, const std::string &reply) {
    if (reply.empty()) return;
    if (!c.out.empty()) {
        c.out += reply;
        if (c.out.size() > kMaxBacklog) {  // a client that does not read its replies
            c.closing = true;
            c.out.clear();
        }
        return;
    }
    const ssize_t n = send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        c.closing = true;
        c.in.clear();
        return;
    }
    const std::size_t sent = n < 0 ? 0 : static_cast<std::size_t>(n);
    c.out = reply.substr(sent);
}

}  // namespace

int run_bridge(const Invocation &inv) {
    std::string bound;
    const int listener = open_listener(inv.listen_host, inv.listen_port, bound);
    if (listener < 0) {
        std::fprintf(stderr, "rotorctl: serve: cannot listen on %s:%d: %s\n",
                     inv.listen_host.c_str(), inv.listen_port, std::strerror(errno));
        return kExitListen;
    }
    if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "rotorctl: serve: %s\n", std::strerror(errno));
        return kExitInternal;
    }
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    azel_app_id id{};
    if (inv.app_id)
        id = *inv.app_id;
    else
        azel_new_app_id(&id);

    std::printf("listening on %s\n", bound.c_str());
    std::fflush(stdout);
    log_line("listening on %s, identifier %s", bound.c_str(), app_id_text(id).c_str());

    LinkKeeper keeper(inv.link, id);
    keeper.set_park(inv.park[0], inv.park[1]);
    keeper.start();

    std::map<int, Client> clients;  // by descriptor
    struct Pending {
        int fd;
        std::string line;
    };
    std::deque<Pending> queue;  // requests in arrival order, over all clients
    bool stop = false;

    while (!stop) {
        std::vector<pollfd> fds;
        fds.push_back({g_signal_pipe[0], POLLIN, 0});
        fds.push_back({listener, POLLIN, 0});
        for (auto &[fd, c] : clients)
            fds.push_back({fd, static_cast<short>(c.out.empty() ? POLLIN : POLLIN | POLLOUT), 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) {
            stop = true;
            break;
        }
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                if (clients.size() >= kMaxClients) {
                    close(fd);
                } else {
                    clients[fd].fd = fd;
                }
            }
        }
        for (std::size_t k = 2; k < fds.size(); ++k) {
            Client &c = clients[fds[k].fd];
            if (fds[k].revents & POLLOUT && !c.out.empty()) {
                const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    c.out.erase(0, static_cast<std::size_t>(n));
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    c.closing = true;
                    c.out.clear();
                }
            }
            if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buf[2048];
                const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
                if (n > 0) {
                    c.in.append(buf, static_cast<std::size_t>(n));
                    std::size_t nl;
                    while ((nl = c.in.find('\n')) != std::string::npos) {
                        queue.push_back({c.fd, c.in.substr(0, nl)});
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
        }
        // Serve the queued requests one at a time, in the order they came.
        while (!queue.empty()) {
            Pending p = std::move(queue.front());
            queue.pop_front();
            auto it = clients.find(p.fd);
            if (it == clients.end() || it->second.closing) continue;
            const Request req = parse_request(p.line);
            if (req.kind == RequestKind::Quit) {
                it->second.closing = true;
                continue;
            }
            send_reply(it->second, keeper.handle(req));
        }
        for (auto it = clients.begin(); it != clients.end();) {
            if (it->second.closing && it->second.out.empty()) {
                close(it->first);
                queue.erase(std::remove_if(queue.begin(), queue.end(),
                                           [&](const Pending &p) { return p.fd == it->first; }),
                            queue.end());
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
    }

    for (auto &[fd, c] : clients) close(fd);
    close(listener);
    log_line("stopping");
    keeper.shutdown();
    return kExitOk;
}

}  // namespace rotorctl
