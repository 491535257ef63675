/*
 * Converts between bytes and hex text, builds replies whose bytes XOR to zero, and plays the
 * controller on a worker thread. The constructor opens the pseudo-terminal or the listening
 * socket, then starts run(), which cuts incoming bytes into requests by their length word and
 * hands each to serve_request(). That records the request, takes the next scripted action and
 * carries it out on the same thread, so a pause holds up later requests too. The script, the
 * record and the stop flag are shared with the test's thread under mu_.
 */
#include "fake_controller.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

// Pairs up hex digits and skips other characters, even inside a pair: "0A 1f" and "0 A1 F" both
// give 0A 1F. A lone digit at the end is dropped.
Bytes hex(const std::string &text) {
    Bytes out;
    unsigned value = 0;
    int digits = 0;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        value = value * 16 + static_cast<unsigned>(v);
        if (++digits == 2) {
            out.push_back(static_cast<std::uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    return out;
}

std::string to_hex(const Bytes &bytes) {
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

std::uint8_t xor_of(const Bytes &bytes) {
    std::uint8_t x = 0;
    for (auto b : bytes) x = static_cast<std::uint8_t>(x ^ b);
    return x;
}

// Clears the balance byte first so that its old value stays out of the sum. 01 00 0B with the
// balance at index 2 becomes 01 00 01.
void reseal(Bytes &reply, std::size_t balance_at) {
    reply[balance_at] = 0;
    reply[balance_at] = xor_of(reply);
}

// Words go low byte first: code 0x03 and length 48 give 03 80 at bytes 4 and 5, and 30 00 at 6 and
// 7. With the status last, the length must be at least 10 to leave byte 8 free for the balance.
Bytes make_reply(std::uint16_t code, std::size_t length, int status_offset, std::uint8_t status) {
    Bytes r(length, 0);
    r[0] = 1;
    r[2] = 1;
    const unsigned word = code | 0x8000u;
    r[4] = static_cast<std::uint8_t>(word);
    r[5] = static_cast<std::uint8_t>(word >> 8);
    r[6] = static_cast<std::uint8_t>(length);
    r[7] = static_cast<std::uint8_t>(length >> 8);
    const std::size_t status_at = status_offset < 0 ? length - 1 : static_cast<std::size_t>(status_offset);
    r[status_at] = status;
    reseal(r, status_at == length - 1 ? 8 : length - 1);
    return r;
}

// The request must reach byte 9 for code 0x0B and byte 18 for code 0x0F, because those bytes are
// echoed in the reply.
Bytes default_reply(const Bytes &request) {
    const std::uint16_t code = static_cast<std::uint16_t>(request[4] | request[5] << 8);
    Bytes r;
    switch (code) {
    case 0x03: r = make_reply(code, 48, 46); break;
    case 0x05: r = make_reply(code, 8 + 4 + 16 + 1, -1); break;
    case 0x09: r = make_reply(code, 26, 24); break;
    case 0x0B:
        r = make_reply(code, 16, 14);
        r[12] = request[8];
        r[13] = request[9];
        reseal(r, 15);
        break;
    case 0x0D: r = make_reply(code, 20, 18); break;
    case 0x0F:
        r = make_reply(code, 12, 10);
        r[9] = request[18];
        reseal(r, 11);
        break;
    default: r = make_reply(code, 12, 10); break;
    }
    r[0] = request[0];
    r[1] = request[1];
    r[2] = request[2];
    r[3] = request[3];
    // Copying the request's first four bytes upsets the balance, so it is made again in the byte
    // make_reply chose for this layout.
    reseal(r, code == 0x05 ? 8 : r.size() - 1);
    return r;
}

FakeController::FakeController(Transport transport) : transport_(transport) {
    if (::pipe(wake_) != 0) throw std::runtime_error("pipe");
    if (transport == Transport::pty) {
        char name[256];
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        // Raw mode passes bytes through unchanged; default terminal settings would echo input and
        // translate line ends.
        termios tio{};
        ::tcgetattr(slave_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
        port_name_ = name;
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
    } else {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The port stays 0, so the kernel picks a free one, and getsockname() reads it back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            throw std::runtime_error("listen");
        tcp_port_ = ntohs(a.sin_port);
    }
    // Started last, since run() uses the descriptors opened above.
    thread_ = std::thread([this] { run(); });
}

FakeController::~FakeController() {
    {
        // Set before the wake-up byte is written, so the woken loop finds it on its next check.
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    const char c = 'x';
    (void)!::write(wake_[1], &c, 1);
    // The worker must have ended before its descriptors are closed. This also waits out a pause in
    // progress.
    thread_.join();
    for (int fd : {master_, slave_, listener_, conn_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

void FakeController::script(std::vector<Action> actions) {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto &a : actions) actions_.push_back(std::move(a));
}

void FakeController::set_silent_by_default(bool silent) {
    std::lock_guard<std::mutex> lock(mu_);
    silent_by_default_ = silent;
}

std::vector<Bytes> FakeController::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

std::size_t FakeController::request_count() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_.size();
}

bool FakeController::wait_requests(std::size_t n, std::chrono::milliseconds timeout) const {
    // n counts from construction, not from this call. serve_request() signals before it answers,
    // so true does not mean the reply has been sent.
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void FakeController::send_raw(const Bytes &bytes) { write_all(bytes); }

void FakeController::write_all(const Bytes &bytes) {
    // Without a TCP connection this is -1 and the bytes are dropped silently.
    const int fd = transport_ == Transport::pty ? master_ : conn_;
    std::size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else if (!(n < 0 && errno == EINTR)) {
            return;
        }
    }
}

void FakeController::serve_request(const Bytes &request) {
    // Stays auto_reply when the script is empty and silence is not set. The lock is released
    // before answering, so tests can read the record during a pause.
    Action action;
    {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(request);
        if (!actions_.empty()) {
            action = std::move(actions_.front());
            actions_.pop_front();
        } else if (silent_by_default_) {
            action = Action::Silent();
        }
    }
    cv_.notify_all();
    const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    switch (action.kind) {
    case Action::auto_reply: write_all(default_reply(request)); break;
    case Action::reply: write_all(action.bytes); break;
    case Action::silent: break;
    case Action::header_only: write_all(Bytes(action.bytes.begin(), action.bytes.begin() + 8)); break;
    case Action::split: {
        // An odd length puts the extra byte in the second part: 29 bytes go out as 14 and 15.
        const std::size_t half = action.bytes.size() / 2;
        write_all(Bytes(action.bytes.begin(), action.bytes.begin() + static_cast<long>(half)));
        pause(action.ms);
        write_all(Bytes(action.bytes.begin() + static_cast<long>(half), action.bytes.end()));
        break;
    }
    case Action::delay:
        pause(action.ms);
        write_all(action.bytes);
        break;
    case Action::close:
        if (conn_ >= 0) {
            ::close(conn_);
            // Sends run() back to polling the listener, so a new connection can be accepted.
            conn_ = -1;
        }
        break;
    }
}

void FakeController::run() {
    Bytes pending;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (stop_) return;
        }
        // The listener is polled only while no connection is open, so one client is served at a
        // time.
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {-1, POLLIN, 0}};
        if (transport_ == Transport::pty) fds[1].fd = master_;
        else fds[1].fd = conn_ >= 0 ? conn_ : listener_;
        if (::poll(fds, 2, 200) <= 0) continue;
        if (fds[0].revents) continue;  // stop requested; checked above
        if (transport_ == Transport::tcp && conn_ < 0) {
            conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // An unfinished request from the previous connection must not be joined to the new
            // one's bytes.
            pending.clear();
            continue;
        }
        // Input comes before a hang-up, so bytes sent just before the peer closed are still read.
        if (!(fds[1].revents & POLLIN)) {
            if (fds[1].revents & (POLLHUP | POLLERR)) {
                if (transport_ == Transport::tcp) {
                    ::close(conn_);
                    conn_ = -1;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            continue;
        }
        std::uint8_t buf[1024];
        const ssize_t n = ::read(fds[1].fd, buf, sizeof buf);
        if (n <= 0) {
            if (transport_ == Transport::tcp && n == 0) {
                ::close(conn_);
                conn_ = -1;
            }
            continue;
        }
        pending.insert(pending.end(), buf, buf + n);
        while (pending.size() >= 8) {
            // The length word counts the whole request, header included: 0C 00 means 12 bytes. A
            // length of 0 used as it stands would erase nothing and repeat this loop for ever.
            std::size_t length = pending[6] | pending[7] << 8;
            if (length < 8) length = pending.size();  // garbage: take it all as one request
            if (pending.size() < length) break;
            Bytes request(pending.begin(), pending.begin() + static_cast<long>(length));
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(length));
            serve_request(request);
        }
    }
}
