// A scripted controller: it plays the controller end of a pseudo-terminal
// or of TCP on 127.0.0.1 (any number of connections, one after another or
// at once), records the requests it receives and answers each with the
// next scripted action, or with controller_reply when none is left.
//
// It also watches the library's side of the rules: a request must be
// complete and well formed (malformed()), and no byte of a further request
// may arrive before the current one has been answered (overlaps()).
#ifndef TESTS_SUPPORT_FAKE_CONTROLLER_H
#define TESTS_SUPPORT_FAKE_CONTROLLER_H

#include "support/messages.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace support {

enum class Transport { pty, tcp };
const char *transport_name(Transport t);  // "pty", "tcp"
// Names the cases of a test parameterised over the transport.
template <typename Info>
std::string transport_case_name(const Info &info) {
    return transport_name(info.param);
}

struct Action {
    enum Kind { reply, silent, header_only, split, delay, close, auto_reply } kind = auto_reply;
    Bytes bytes;
    int ms = 0;

    static Action Reply(Bytes b) { return {reply, std::move(b), 0}; }
    static Action Silent() { return {silent, {}, 0}; }
    static Action HeaderOnly(Bytes b) { return {header_only, std::move(b), 0}; }
    static Action Split(Bytes b, int pause_ms) { return {split, std::move(b), pause_ms}; }  // halves
    static Action Delay(Bytes b, int ms) { return {delay, std::move(b), ms}; }
    static Action Close() { return {close, {}, 0}; }  // TCP: closes the connection
    static Action Auto() { return {auto_reply, {}, 0}; }
};

class FakeController {
public:
    using Transport = support::Transport;
    explicit FakeController(Transport transport);
    ~FakeController();
    FakeController(const FakeController &) = delete;
    FakeController &operator=(const FakeController &) = delete;

    Transport transport() const { return transport_; }
    const std::string &port_name() const { return port_name_; }  // pty: the slave's path
    int tcp_port() const { return tcp_port_; }

    // Actions for the next requests, in order.
    void script(std::vector<Action> actions);
    // When set, requests that arrive with no action left get no answer.
    void set_silent_by_default(bool silent);

    std::vector<Bytes> requests() const;
    std::size_t request_count() const;
    // Waits until at least n requests have arrived; false on time-out.
    bool wait_requests(std::size_t n, std::chrono::milliseconds timeout) const;

    long answered() const { return answered_.load(); }  // requests given a whole reply
    long overlaps() const { return overlaps_.load(); }
    long malformed() const { return malformed_.load(); }
    // TCP connections that carried at least one request (a reachability
    // probe that falls back to a TCP connection carries none).
    long connections() const { return used_connections_.load(); }
    // Open TCP connections (a connection counts until the library closes it).
    long open_connections() const { return open_.load(); }

private:
    struct Peer {
        int fd;
        Bytes pending;
        bool used = false;
    };
    void run();
    void accept_peer();
    bool read_peer(Peer &peer);  // false: the peer is gone or was closed
    bool serve(Peer &peer, const Bytes &request);
    bool well_formed(const Bytes &request) const;
    void check_overlap(const Peer &peer);
    void write_all(int fd, const Bytes &bytes);

    Transport transport_;
    std::string port_name_;
    int tcp_port_ = 0;
    int master_ = -1;    // pty master
    int slave_ = -1;     // kept open so the master never sees a hang-up
    int listener_ = -1;  // TCP
    int wake_[2] = {-1, -1};
    std::vector<Peer> peers_;  // the pty master, or the TCP connections

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::deque<Action> actions_;
    std::vector<Bytes> requests_;
    bool silent_by_default_ = false;
    std::atomic<long> answered_{0}, overlaps_{0}, malformed_{0}, used_connections_{0}, open_{0};
    std::thread thread_;
};

// Opens the library's link to the controller with the given open calls
// (the shared object's or the static core's).
template <typename ComInit, typename EthInit>
std::int32_t open_link(const FakeController &ctl, ComInit com_init, EthInit eth_init, std::int32_t baud = 115200) {
    return ctl.transport() == Transport::pty ? com_init(ctl.port_name().c_str(), baud)
                                             : eth_init("127.0.0.1", ctl.tcp_port());
}

// Number of open file descriptors of this process.
int open_fd_count();

}  // namespace support

#endif
