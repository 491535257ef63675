// A scripted controller for the Windows tests, run as a Winsock thread
// inside the test program. Over TCP it listens on 127.0.0.1; for a COM port
// it plays the far end of the serial line through a bridge on the Linux
// side (a pseudo-terminal mapped to the COM port, relayed to a loopback TCP
// port), because a Windows program under Wine cannot hold a pty master.
// It records the requests it receives and answers each with the next
// scripted action.
#ifndef TESTS_WINDOWS_WIN_FAKE_CONTROLLER_H
#define TESTS_WINDOWS_WIN_FAKE_CONTROLLER_H

#include <winsock2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

Bytes hex(const std::string &text);      // "01 00 0b" -> bytes
std::string to_hex(const Bytes &bytes);  // bytes -> "01 00 0B"
std::uint8_t xor_of(const Bytes &bytes);
// `length` bytes for `code`: frame words 1 and 1, command word code | 0x8000,
// the length word, the status at status_offset (-1: the last byte), and the
// XOR balanced in the last byte (byte 8 when the status is the last byte).
Bytes make_reply(std::uint16_t code, std::size_t length, int status_offset, std::uint8_t status = 0);
void reseal(Bytes &reply, std::size_t balance_at);
Bytes default_reply(const Bytes &request);  // a valid status-0 reply

struct Action {
    enum Kind { reply, silent, header_only, split, delay, close, auto_reply } kind = auto_reply;
    Bytes bytes;
    int ms = 0;

    static Action Reply(Bytes b) { return {reply, std::move(b), 0}; }
    static Action Silent() { return {silent, {}, 0}; }
    static Action HeaderOnly(Bytes b) { return {header_only, std::move(b), 0}; }
    static Action Split(Bytes b, int pause_ms) { return {split, std::move(b), pause_ms}; }
    static Action Delay(Bytes b, int ms) { return {delay, std::move(b), ms}; }
    static Action Close() { return {close, {}, 0}; }
};

enum class Transport { com, tcp };

class FakeController {
public:
    explicit FakeController(Transport transport);
    ~FakeController();
    FakeController(const FakeController &) = delete;
    FakeController &operator=(const FakeController &) = delete;

    Transport transport() const { return transport_; }
    int tcp_port() const { return tcp_port_; }

    void script(std::vector<Action> actions);
    void set_silent_by_default(bool silent);
    std::vector<Bytes> requests() const;
    std::size_t request_count() const;
    bool wait_requests(std::size_t n, std::chrono::milliseconds timeout) const;
    // TCP: true once the library's connection has been closed.
    bool wait_peer_closed(std::chrono::milliseconds timeout) const;

private:
    void run();
    bool read_exact(std::uint8_t *into, std::size_t count);  // false: stop or peer gone
    void serve(const Bytes &request);
    void send_all(const Bytes &bytes);

    Transport transport_;
    int tcp_port_ = 0;
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET conn_ = INVALID_SOCKET;

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::deque<Action> actions_;
    std::vector<Bytes> requests_;
    bool silent_by_default_ = false;
    bool peer_closed_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// The COM port the test run maps to the bridge's pseudo-terminal
// (ROTORLINK_TEST_COM, "COM5" by default); empty when no bridge is set up.
std::string bridged_com_port();

#endif
