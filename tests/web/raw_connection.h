// A raw connection to the web console, for what a well-behaved client
// never sends: over-long lines, bodies without a length, pipelined
// requests, a client that never reads.
#ifndef TESTS_WEB_RAW_CONNECTION_H
#define TESTS_WEB_RAW_CONNECTION_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace webtest {

// One connection to 127.0.0.1:port.
class Raw {
    using Clock = std::chrono::steady_clock;

public:
    // from: the local address; rcvbuf: a receive buffer this small (0: the
    // system's), for a client that reads nothing and should be found out.
    explicit Raw(int port, const std::string &from = "", int rcvbuf = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (rcvbuf) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        timeval tv{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (!from.empty()) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            inet_pton(AF_INET, from.c_str(), &a.sin_addr);
            if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
    }
    ~Raw() { close(fd_); }
    Raw(const Raw &) = delete;
    Raw &operator=(const Raw &) = delete;

    bool connected() const { return connected_; }

    // false once the server has closed (or stopped reading for 5 s).
    bool send_all(const std::string &bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // head, then piece after piece until total bytes went or the server
    // stopped taking them; the bytes that went.
    std::size_t flood(const std::string &head, const std::string &piece, std::size_t total) {
        if (!send_all(head)) return 0;
        std::size_t sent = head.size();
        while (sent < total && send_all(piece)) sent += piece.size();
        return sent;
    }

    // What arrives until the server closes or for_how_long has passed.
    std::string read_for(std::chrono::milliseconds for_how_long) {
        std::string got;
        const auto end = Clock::now() + for_how_long;
        char buf[4096];
        while (!closed_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) != 1) break;
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

    bool closed() const { return closed_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

// The status of each reply in text, in order.
inline std::vector<int> statuses(const std::string &text) {
    std::vector<int> out;
    for (auto at = text.find("HTTP/1.1 "); at != std::string::npos; at = text.find("HTTP/1.1 ", at + 1))
        out.push_back(std::stoi(text.substr(at + 9, 3)));
    return out;
}

}  // namespace webtest

#endif
