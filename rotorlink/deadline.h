// Deadlines on the steady clock, shared by the platform link files.
#ifndef ROTORLINK_DEADLINE_H
#define ROTORLINK_DEADLINE_H

#include <chrono>

namespace rl {

using Clock = std::chrono::steady_clock;

inline Clock::time_point deadline_after(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

inline int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    // Round up so a wait never ends a fraction of a millisecond early.
    return static_cast<int>(left) + 1;
}

}  // namespace rl

#endif
