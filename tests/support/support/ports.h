// Ports for the tests: a loopback TCP port held for the test, a UDP socket
// on loopback that sends to a port and takes what comes back, and whether
// a serial port can be had for exclusive use.
#ifndef TESTS_SUPPORT_PORTS_H
#define TESTS_SUPPORT_PORTS_H

#include <string>

namespace support {

// A TCP socket bound to 127.0.0.1 on an ephemeral port (in *port),
// listening with that backlog unless it is negative; throws on failure.
int loopback_socket(int backlog, int *port);

// A port on 127.0.0.1 bound for as long as this lives, so no other program
// takes it. Not listening: connections to it are refused. Listening: it
// is a port in use.
class BoundPort {
public:
    explicit BoundPort(bool listening = false);
    ~BoundPort();
    BoundPort(const BoundPort &) = delete;
    BoundPort &operator=(const BoundPort &) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A UDP socket bound to 127.0.0.1 (an ephemeral port) that sends to
// 127.0.0.1:to_port.
class LoopbackDatagrams {
public:
    explicit LoopbackDatagrams(int to_port);
    ~LoopbackDatagrams();
    LoopbackDatagrams(const LoopbackDatagrams &) = delete;
    LoopbackDatagrams &operator=(const LoopbackDatagrams &) = delete;
    void send(const std::string &datagram);
    // One datagram within timeout_ms; "<timeout>" when none came, "<error>"
    // when it could not be read.
    std::string receive(int timeout_ms = 3000);

private:
    int fd_ = -1;
    int to_;
};

// The machine has an IPv6 loopback address to bind (some containers have none).
bool has_ipv6_loopback();

// The serial port can be had for exclusive use: opened, locked, and without
// the terminal's exclusive flag left behind (which would lock out non-root
// users; root itself ignores it, so it is read back rather than tried).
// why_not, when given, says what stood in the way.
bool serial_port_is_free(const std::string &path, std::string *why_not = nullptr);

}  // namespace support

#endif
