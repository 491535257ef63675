// What a scripted controller is told to do and what it has received: the
// actions for the next requests and the requests in arrival order. The
// fake controllers (POSIX and Windows) are built on it.
#ifndef TESTS_SUPPORT_CONTROLLER_SCRIPT_H
#define TESTS_SUPPORT_CONTROLLER_SCRIPT_H

#include "support/bytes.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace support {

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

// Names the cases of a test parameterised over a fake's transport, by the
// transport_name of the fake's own Transport.
template <typename Info>
std::string transport_case_name(const Info &info) {
    return transport_name(info.param);
}

class ControllerScript {
public:
    // Actions for the next requests, in order.
    void script(std::vector<Action> actions);
    // When set, requests that arrive with no action left get no answer.
    void set_silent_by_default(bool silent);

    std::vector<Bytes> requests() const;
    std::size_t request_count() const;
    // Waits until at least n requests have arrived; false on time-out.
    bool wait_requests(std::size_t n, std::chrono::milliseconds timeout) const;

protected:
    // Records the request and takes the action for it: the next scripted
    // one, else silence or an automatic reply as set.
    Action next_action(const Bytes &request);

private:
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::deque<Action> actions_;
    std::vector<Bytes> requests_;
    bool silent_by_default_ = false;
};

}  // namespace support

#endif
