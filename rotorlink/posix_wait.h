// Deadline waits shared by the POSIX link files.
#ifndef ROTORLINK_POSIX_WAIT_H
#define ROTORLINK_POSIX_WAIT_H

#include "deadline.h"

#include <cerrno>
#include <poll.h>

namespace rl {

// Waits until fd reports one of events (or an error or hang-up) or the
// deadline passes; interrupted waits resume with the time that is left.
// Returns the reported events, 0 when the deadline passed, -1 on failure.
inline int wait_fd(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int left = remaining_ms(deadline);
        const int n = ::poll(&p, 1, left);
        if (n > 0) return p.revents;
        if (n == 0) {
            if (Clock::now() >= deadline) return 0;
            continue;
        }
        if (errno != EINTR) return -1;
    }
}

}  // namespace rl

#endif
