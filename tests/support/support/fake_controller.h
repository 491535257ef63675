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

#include "support/controller_script.h"
#include "support/messages.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace support {

enum class Transport { pty, tcp };
const char *transport_name(Transport t);  // "pty", "tcp"

class FakeController : public ControllerScript {
public:
    using Transport = support::Transport;
    explicit FakeController(Transport transport);
    ~FakeController();
    FakeController(const FakeController &) = delete;
    FakeController &operator=(const FakeController &) = delete;

    Transport transport() const { return transport_; }
    const std::string &port_name() const { return port_name_; }  // pty: the slave's path
    int tcp_port() const { return tcp_port_; }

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
