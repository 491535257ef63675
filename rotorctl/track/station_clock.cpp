/*
 * Gives the station's time, either straight from the system clock or as a start time plus scaled
 * running time, and parses the option text that sets the latter. unix_ms() builds on now(), so
 * both follow the same clock.
 */
#include "station_clock.h"

#include <cstdlib>

namespace rotorctl::track {

StationClock::StationClock(orbit::Instant start, double rate)
    : set_(true), start_(start), rate_(rate), origin_(std::chrono::steady_clock::now()) {}

orbit::Instant StationClock::now() const {
    if (!set_) {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        return orbit::from_unix(std::chrono::duration<double>(since).count());
    }
    // The steady clock keeps changes of the system time out: at rate 20, 3 s of running add 60 s.
    const std::chrono::duration<double> run = std::chrono::steady_clock::now() - origin_;
    return start_ + run.count() * rate_;
}

long long StationClock::unix_ms() const {
    // Adding 0.5 before the cast rounds to the nearest millisecond.
    return static_cast<long long>(orbit::to_unix(now()) * 1000.0 + 0.5);
}

std::optional<StationClock> parse_clock(const std::string &text, std::string &why) {
    std::string when = text;
    double rate = 1;
    // The time never holds an 'x', so the last one starts the rate.
    if (const auto x = text.rfind('x'); x != std::string::npos) {
        when = text.substr(0, x);
        const std::string r = text.substr(x + 1);
        char *end = nullptr;
        rate = r.empty() ? 0 : std::strtod(r.c_str(), &end);
        // r.empty() is tested first because end is still null then; !(rate > 0) also turns away
        // NaN.
        if (r.empty() || *end != '\0' || !(rate > 0) || rate > 10000) {
            why = "not a rate above 0, up to 10000, after the x";
            return std::nullopt;
        }
    }
    const auto start = orbit::parse_iso8601(when);
    if (!start) {
        why = "not an ISO 8601 time (2027-01-04T05:40:00Z), with xRATE after it or not";
        return std::nullopt;
    }
    return StationClock(*start, rate);
}

}  // namespace rotorctl::track
