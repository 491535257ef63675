// Ports for the tests: a loopback TCP port held for the test, and whether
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

// The machine has an IPv6 loopback address to bind (some containers have none).
bool has_ipv6_loopback();

// The serial port can be had for exclusive use: opened, locked, and without
// the terminal's exclusive flag left behind (which would lock out non-root
// users; root itself ignores it, so it is read back rather than tried).
// why_not, when given, says what stood in the way.
bool serial_port_is_free(const std::string &path, std::string *why_not = nullptr);

}  // namespace support

#endif
