// An in-process controller for the hardening tests: a thread that serves
// TCP on 127.0.0.1 (ephemeral port, any number of connections one after
// another) or the master side of a pseudo-terminal, and answers every
// well-formed request at once with a valid reply.
//
// It also watches the library's side of the rules: a request must be
// complete and well formed, and no byte of a further request may arrive
// before the current one has been answered (the library runs one exchange
// at a time).
#ifndef ROTOR_HARDENING_FAKE_CONTROLLER_H
#define ROTOR_HARDENING_FAKE_CONTROLLER_H

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace hardening {

// The angle the controller reports for a rotor.
inline float angle_of(std::uint16_t rotor) { return static_cast<float>(rotor) * 10.0f + 0.5f; }
// The configuration byte i it reports, and the map byte i.
inline std::uint8_t config_byte(int i) { return static_cast<std::uint8_t>(0x30 + i); }
inline std::uint8_t map_byte(int i) { return static_cast<std::uint8_t>(0xC0 ^ i); }
constexpr int kMapBytes = 32;  // map bytes in every map reply, from reply byte 12

class FakeController {
public:
    enum class Kind { tcp, pty };
    explicit FakeController(Kind kind);
    ~FakeController();
    FakeController(const FakeController &) = delete;
    FakeController &operator=(const FakeController &) = delete;

    int port() const { return port_; }                     // tcp
    const std::string &pty_name() const { return pty_; }  // pty: the slave's path

    long answered() const { return answered_.load(); }
    long overlaps() const { return overlaps_.load(); }
    long malformed() const { return malformed_.load(); }
    // TCP connections that carried at least one request (a reachability
    // probe that falls back to a TCP connection carries none).
    long connections() const { return used_connections_.load(); }
    // Open TCP connections (a connection counts until the library closes it).
    long open_connections() const { return open_.load(); }

private:
    void serve_tcp();
    void serve_pty();
    // Reads one request from fd (its first byte is waiting), answers it.
    // Returns false when the peer has gone or sent something malformed.
    bool serve_one(int fd, const std::vector<int> &all);

    Kind kind_;
    int listen_fd_ = -1;
    int port_ = 0;
    int master_fd_ = -1;
    int slave_fd_ = -1;
    std::string pty_;
    int wake_[2] = {-1, -1};
    std::atomic<long> answered_{0}, overlaps_{0}, malformed_{0}, used_connections_{0}, open_{0};
    std::thread thread_;
};

// Number of open file descriptors of this process.
int open_fd_count();

}  // namespace hardening

#endif
