#include "win_fake_controller.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace support {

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

bool FakeController::wait_peer_closed(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return peer_closed_; });
}

bool FakeController::stopping() const {
    std::lock_guard<std::mutex> lock(mu_);
    return stop_;
}

bool FakeController::read_exact(std::uint8_t *into, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (stopping()) return false;
        if (!readable(conn_, 20)) continue;
        const int n = ::recv(conn_, reinterpret_cast<char *>(into + done), static_cast<int>(count - done), 0);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void FakeController::run() {
    if (transport_ == Transport::tcp) {
        while (!readable(listener_, 20))
            if (stopping()) return;
        conn_ = ::accept(listener_, nullptr, nullptr);
    }
    for (;;) {
        Bytes request(8);
        if (!read_exact(request.data(), 8)) break;
        const std::size_t length = u16_at(request, 6);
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
    const Action action = next_action(request);
    switch (action.kind) {
    case Action::auto_reply:
        // A zero frame word asks for no reply.
        if (u16_at(request, 0) != 0 && u16_at(request, 2) != 0) answer(controller_reply(request));
        break;
    case Action::reply: answer(action.bytes); break;
    case Action::silent: break;
    case Action::header_only: answer(Bytes(action.bytes.begin(), action.bytes.begin() + 8)); break;
    case Action::split: {
        const auto half = action.bytes.begin() + static_cast<long>(action.bytes.size() / 2);
        answer(Bytes(action.bytes.begin(), half));
        std::this_thread::sleep_for(std::chrono::milliseconds(action.ms));
        send_all(Bytes(half, action.bytes.end()));
        break;
    }
    case Action::delay:
        std::this_thread::sleep_for(std::chrono::milliseconds(action.ms));
        answer(action.bytes);
        break;
    case Action::close:
        ::shutdown(conn_, SD_BOTH);
        ::closesocket(conn_);
        conn_ = INVALID_SOCKET;
        break;
    }
}

// One exchange at a time: no byte of a further request may be waiting by
// the time this one is answered. A second writer gets a moment to show.
void FakeController::answer(const Bytes &reply) {
    if (readable(conn_, 1)) ++overlaps_;
    send_all(reply);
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

}  // namespace support
