// The station's clock: the system clock, or (--clock ISO8601[xRATE]) one
// started at a given time and running RATE times as fast, for tests and
// demos. The built-in tracker and the log's times follow it.
#ifndef ROTORCTL_TRACK_STATION_CLOCK_H
#define ROTORCTL_TRACK_STATION_CLOCK_H

#include "orbit/instant.h"

#include <chrono>
#include <optional>
#include <string>

namespace rotorctl::track {

class StationClock {
public:
    StationClock() = default;  // the system clock
    // Starts now at `start`, running `rate` times as fast.
    StationClock(orbit::Instant start, double rate);

    orbit::Instant now() const;
    double rate() const { return rate_; }
    bool set() const { return set_; }
    // Milliseconds since 1970 by this clock, for log lines.
    long long unix_ms() const;

private:
    bool set_ = false;
    orbit::Instant start_ = 0;
    double rate_ = 1;
    std::chrono::steady_clock::time_point origin_{};
};

// "2027-01-04T05:40:00Z", "2027-01-04T05:40:00Zx20"; the rate above 0, up
// to 10000. On failure a one-line reason.
std::optional<StationClock> parse_clock(const std::string &text, std::string &why);

}  // namespace rotorctl::track

#endif
