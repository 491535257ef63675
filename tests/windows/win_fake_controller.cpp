#include "win_fake_controller.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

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

void reseal(Bytes &reply, std::size_t balance_at) {
    reply[balance_at] = 0;
    reply[balance_at] = xor_of(reply);
}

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
        break;
    case 0x0D: r = make_reply(code, 20, 18); break;
    case 0x0F:
        r = make_reply(code, 12, 10);
        r[9] = request[18];
        break;
    default: r = make_reply(code, 12, 10); break;
    }
    reseal(r, code == 0x05 ? 8 : r.size() - 1);
    return r;
}

std::string bridged_com_port() {
    if (!std::getenv("ROTORLINK_TEST_BRIDGE")) return {};
    const char *port = std::getenv("ROTORLINK_TEST_COM");
    return port ? port : "COM5";
}

namespace {

struct Winsock {
    Winsock() {
        WSADATA d;
        if (::WSAStartup(MAKEWORD(2, 2), &d) != 0) throw std::runtime_error("WSAStartup");
    }
    ~Winsock() { ::WSACleanup(); }
};

void start_winsock() { static Winsock winsock; }

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port));
    return a;
}

// The bridge relays one connection for the whole run, so every COM fake of
// this process shares it; bytes a previous test left behind are dropped.
SOCKET bridge_connection() {
    static SOCKET s = [] {
        const char *port = std::getenv("ROTORLINK_TEST_BRIDGE");
        if (!port) throw std::runtime_error("no serial bridge (ROTORLINK_TEST_BRIDGE)");
        const sockaddr_in a = loopback(std::atoi(port));
        for (int i = 0; i < 50; ++i) {
            const SOCKET c = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            if (::connect(c, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0) return c;
            ::closesocket(c);
            ::Sleep(100);
        }
        throw std::runtime_error("serial bridge does not answer");
    }();
    return s;
}

bool readable(SOCKET s, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return ::select(0, &set, nullptr, nullptr, &tv) > 0;
}

}  // namespace

FakeController::FakeController(Transport transport) : transport_(transport) {
    start_winsock();
    if (transport == Transport::com) {
        conn_ = bridge_connection();
        char sink[512];
        while (readable(conn_, 50) && ::recv(conn_, sink, sizeof sink, 0) > 0) {
        }
    } else {
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a = loopback(0);
        int len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            throw std::runtime_error("listen");
        tcp_port_ = ntohs(a.sin_port);
    }
    thread_ = std::thread([this] { run(); });
}

FakeController::~FakeController() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    thread_.join();
    if (transport_ == Transport::tcp) {
        if (conn_ != INVALID_SOCKET) ::closesocket(conn_);
        ::closesocket(listener_);
    }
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
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

bool FakeController::wait_peer_closed(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return peer_closed_; });
}

bool FakeController::read_exact(std::uint8_t *into, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (stop_) return false;
        }
        if (!readable(conn_, 20)) continue;
        const int n = ::recv(conn_, reinterpret_cast<char *>(into + done), static_cast<int>(count - done), 0);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void FakeController::run() {
    if (transport_ == Transport::tcp) {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mu_);
                if (stop_) return;
            }
            if (readable(listener_, 20)) break;
        }
        conn_ = ::accept(listener_, nullptr, nullptr);
    }
    for (;;) {
        Bytes request(8);
        if (!read_exact(request.data(), 8)) break;
        const std::size_t length = static_cast<std::size_t>(request[6] | request[7] << 8);
        if (length > 8) {
            request.resize(length);
            if (!read_exact(request.data() + 8, length - 8)) break;
        }
        serve(request);
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (!stop_) peer_closed_ = true;
    cv_.notify_all();
}

void FakeController::serve(const Bytes &request) {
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
        cv_.notify_all();
    }
    // No reply is awaited with a zero frame word.
    const bool awaited = (request[0] | request[1]) != 0 && (request[2] | request[3]) != 0;
    if (!awaited && action.kind == Action::auto_reply) return;
    switch (action.kind) {
    case Action::reply: send_all(action.bytes); break;
    case Action::silent: break;
    case Action::header_only: send_all(Bytes(action.bytes.begin(), action.bytes.begin() + 8)); break;
    case Action::split: {
        const auto half = action.bytes.begin() + static_cast<long>(action.bytes.size() / 2);
        send_all(Bytes(action.bytes.begin(), half));
        std::this_thread::sleep_for(std::chrono::milliseconds(action.ms));
        send_all(Bytes(half, action.bytes.end()));
        break;
    }
    case Action::delay:
        std::this_thread::sleep_for(std::chrono::milliseconds(action.ms));
        send_all(action.bytes);
        break;
    case Action::close:
        ::shutdown(conn_, SD_BOTH);
        ::closesocket(conn_);
        conn_ = INVALID_SOCKET;
        break;
    case Action::auto_reply: send_all(default_reply(request)); break;
    }
}

void FakeController::send_all(const Bytes &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int n = ::send(conn_, reinterpret_cast<const char *>(bytes.data() + done),
                             static_cast<int>(bytes.size() - done), 0);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}
