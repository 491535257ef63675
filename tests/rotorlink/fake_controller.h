// A scripted controller for the library's tests: it plays the controller
// end of a pseudo-terminal or of a TCP connection on 127.0.0.1, records the
// requests it receives and answers each with the next scripted action.
#ifndef TESTS_FAKE_CONTROLLER_H
#define TESTS_FAKE_CONTROLLER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

Bytes hex(const std::string &text);            // "01 00 0b" -> bytes
std::string to_hex(const Bytes &bytes);        // bytes -> "01 00 0B"
std::uint8_t xor_of(const Bytes &bytes);

// A reply of `length` bytes for `code`: frame words 1 and 1, command word
// code | 0x8000, the length word, the status at its offset (-1: last
// byte), and a byte that makes the XOR of the whole reply zero (the last
// byte, or byte 8 when the status is the last byte).
Bytes make_reply(std::uint16_t code, std::size_t length, int status_offset, std::uint8_t status = 0);
void reseal(Bytes &reply, std::size_t balance_at);  // XOR over the reply zero again

// A valid status-0 reply to the request, by the reply layouts of each code.
Bytes default_reply(const Bytes &request);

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
    static Action Auto() { return {auto_reply, {}, 0}; }
};

class FakeController {
public:
    enum class Transport { pty, tcp };
    explicit FakeController(Transport transport);
    ~FakeController();
    FakeController(const FakeController &) = delete;
    FakeController &operator=(const FakeController &) = delete;

    Transport transport() const { return transport_; }
    const std::string &port_name() const { return port_name_; }  // pty slave path
    int tcp_port() const { return tcp_port_; }

    // Actions for the next requests, in order; with none left the
    // controller answers every request with default_reply.
    void script(std::vector<Action> actions);
    // When set, requests that arrive with no action left get no answer.
    void set_silent_by_default(bool silent);

    std::vector<Bytes> requests() const;
    std::size_t request_count() const;
    // Waits until at least n requests have arrived; false on time-out.
    bool wait_requests(std::size_t n, std::chrono::milliseconds timeout) const;
    // Sends raw bytes to the library side at once.
    void send_raw(const Bytes &bytes);

private:
    void run();
    void serve_request(const Bytes &request);
    void write_all(const Bytes &bytes);

    Transport transport_;
    std::string port_name_;
    int tcp_port_ = 0;
    int master_ = -1;    // pty master
    int slave_ = -1;     // kept open so the master never sees a hang-up
    int listener_ = -1;  // TCP
    int conn_ = -1;      // TCP connection
    int wake_[2] = {-1, -1};

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::deque<Action> actions_;
    std::vector<Bytes> requests_;
    bool silent_by_default_ = false;
    bool stop_ = false;
    std::thread thread_;
};

#endif
