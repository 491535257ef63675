// A scripted controller for the Windows tests, run as a Winsock thread
// inside the test program. Over TCP it listens on 127.0.0.1; for a COM port
// it plays the far end of the serial line through a bridge on the Linux
// side (a pseudo-terminal mapped to the COM port, relayed to a loopback TCP
// port), because a Windows program under Wine cannot hold a pty master.
// It records the requests it receives and answers each with the next
// scripted action, or with controller_reply when none is left.
#ifndef TESTS_WINDOWS_WIN_FAKE_CONTROLLER_H
#define TESTS_WINDOWS_WIN_FAKE_CONTROLLER_H

#include "support/controller_script.h"
#include "support/messages.h"

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace support {

enum class Transport { com, tcp };
inline const char *transport_name(Transport t) { return t == Transport::com ? "com" : "tcp"; }

class FakeController : public ControllerScript {
public:
    explicit FakeController(Transport transport);
    ~FakeController();
    FakeController(const FakeController &) = delete;
    FakeController &operator=(const FakeController &) = delete;

    Transport transport() const { return transport_; }
    int tcp_port() const { return tcp_port_; }
    // Replies that found bytes of a further request already waiting.
    long overlaps() const { return overlaps_.load(); }
    // TCP: true once the library's connection has been closed.
    bool wait_peer_closed(std::chrono::milliseconds timeout) const;

private:
    bool stopping() const;
    void run();
    bool read_exact(std::uint8_t *into, std::size_t count);  // false: stop or peer gone
    void serve(const Bytes &request);
    void answer(const Bytes &reply);
    void send_all(const Bytes &bytes);

    Transport transport_;
    int tcp_port_ = 0;
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET conn_ = INVALID_SOCKET;
    std::atomic<long> overlaps_{0};

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    bool peer_closed_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// The COM port the test run maps to the bridge's pseudo-terminal
// (ROTORLINK_TEST_COM, "COM5" by default); empty when no bridge is set up.
std::string bridged_com_port();
// Why the transport cannot be tested in this run; null when it can.
inline const char *transport_unavailable(Transport t) {
    return t == Transport::com && bridged_com_port().empty() ? "no COM port bridged to a pseudo-terminal in this run"
                                                              : nullptr;
}

// Opens the library's link to the controller: its bridged COM port, or TCP.
template <typename ComInit, typename EthInit>
std::int32_t open_link(const FakeController &ctl, ComInit com_init, EthInit eth_init) {
    return ctl.transport() == Transport::com ? com_init(bridged_com_port().c_str(), 115200)
                                             : eth_init("127.0.0.1", ctl.tcp_port());
}

}  // namespace support

#endif
