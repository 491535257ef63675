// Descriptor ownership, deadline waits and the transfer loop shared by the
// POSIX link files. Only the *_posix.cpp files include it.
#ifndef ROTORLINK_FD_POSIX_H
#define ROTORLINK_FD_POSIX_H

#include "deadline.h"
#include "internal.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <poll.h>
#include <sys/types.h>
#include <type_traits>
#include <unistd.h>

namespace rl {

// Owns one descriptor and closes it on destruction or reset. An empty
// owner holds -1.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd &&other) noexcept : fd_(other.release()) {}
    Fd &operator=(Fd &&other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};


// Waits until fd reports one of events (or an error or hang-up) or the
// deadline passes; interrupted waits resume with the time that is left.
// Returns the reported events, 0 when the deadline passed, -1 on failure.
// first_ms, when not negative, is the time left for the first wait, known
// without reading the clock.
inline int wait_fd(int fd, short events, Clock::time_point deadline, int first_ms = -1) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int left = first_ms >= 0 ? first_ms : remaining_ms(deadline);
        first_ms = -1;
        const int n = ::poll(&p, 1, left);
        if (n > 0) return p.revents;
        if (n == 0) {
            if (Clock::now() >= deadline) return 0;
            continue;
        }
        if (errno != EINTR) return -1;
    }
}

struct Moved {
    std::size_t count = 0;  // bytes moved
    bool failed = false;    // the descriptor failed (not a wait that ran out)
};

// What a call that moved no bytes and reported no error means: a raw
// terminal read with nothing waiting returns 0, a socket read returns 0
// once the peer has closed.
enum class ZeroCount { would_block, end };

// When the loop waits in poll(): only after a call found nothing to move
// (a socket, whose blocking call waits by itself), or before every call,
// so that no read is made that is bound to find nothing (a terminal).
enum class WaitFirst { no, yes };

// The one transfer loop of both links. Moves count bytes with
// call(done, left_ms), one system call moving bytes from offset done with
// left_ms of the kIoTimeoutMs still to go, or with call(done) for a call
// that needs no time left, until at least count have moved, the other end
// closes (zero means end, or a read finds only a hang-up), the descriptor
// fails, or the time is up. A call that would block (EAGAIN, whether or not
// it waited by itself first) is followed by a poll() on fd for events until
// the deadline. The clock is read only where the time left is used, so a
// call that needs none and finds the descriptor ready costs no clock read.
template <class Call>
Moved transfer(int fd, short events, ZeroCount zero, WaitFirst wait_first, std::size_t count, Call call) {
    constexpr bool call_wants_left = std::is_invocable_v<Call &, std::size_t, int>;
    Moved m;
    const auto deadline = deadline_after(kIoTimeoutMs);
    bool fresh = true;  // nothing has waited or moved yet: all the time is left
    bool wait = wait_first == WaitFirst::yes;
    while (m.count < count) {
        if (wait) {
            const int ev = wait_fd(fd, events, deadline, fresh ? kIoTimeoutMs : -1);
            fresh = false;
            if (ev == 0) break;
            if (ev < 0 || (ev & (POLLERR | POLLNVAL))) {
                m.failed = true;
                break;
            }
            // Hung up with nothing left to read: no more bytes will come.
            if (events == POLLIN && (ev & POLLHUP) && !(ev & POLLIN)) break;
        }
        const bool left_known = fresh || call_wants_left || !wait;
        int left = !left_known ? 0 : fresh ? kIoTimeoutMs : remaining_ms(deadline);
        fresh = false;
        // A descriptor found ready at the deadline still gets its call.
        if (left <= 0 && !wait) break;
        ssize_t n;
        if constexpr (call_wants_left) n = call(m.count, left);
        else n = call(m.count);
        if (n > 0) {
            m.count += static_cast<std::size_t>(n);
            wait = wait_first == WaitFirst::yes;
            continue;
        }
        if (n == 0 && zero == ZeroCount::end) break;
        const bool interrupted = n < 0 && errno == EINTR;
        if (n < 0 && !interrupted && errno != EAGAIN && errno != EWOULDBLOCK) {
            m.failed = true;
            break;
        }
        if (!left_known) left = remaining_ms(deadline);
        if (left <= 0) break;  // nothing moved, and the time is up
        wait = !interrupted;   // an interrupted call is made again at once
    }
    return m;
}

}  // namespace rl

#endif
