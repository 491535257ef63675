// The cost of the orbit library's work for a tracker: one position (SGP4
// near-Earth and SDP4 deep-space, and a look angle from a station), and a
// day of passes for 100 satellites over one station. A program, not a test.
// Usage: orbit_bench [--repetitions=N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orbit/passes.h"
#include "orbit/sun_moon.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes a copy, so the caller's runs keep their order. An even count gives the upper of the two
// middle values, and v must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Every set shares one epoch and one drag term, so a start time counted from one satellite's epoch
// is equally far from the others'.
orbit::Elements elements(double inclination, double raan, double ecc, double argp, double m, double n) {
    orbit::Elements e;
    e.epoch = *orbit::parse_iso8601("2027-01-04T00:00:00Z");
    e.inclination = inclination;
    e.raan = raan;
    e.eccentricity = ecc;
    e.arg_perigee = argp;
    e.mean_anomaly = m;
    e.mean_motion = n;
    e.bstar = 1e-4;
    return e;
}

// A store to a volatile must take place, so the compiler cannot drop the calls whose sum ends up
// here.
volatile double sink;

// Nanoseconds per call of f(i), the median of the repetitions.
template <class F>
double ns_per_call(int reps, long calls, F f) {
    std::vector<double> runs;
    for (int r = 0; r < reps; ++r) {
        const auto t0 = Clock::now();
        double acc = 0;
        for (long i = 0; i < calls; ++i) acc += f(i);
        sink = acc;
        runs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / static_cast<double>(calls));
    }
    return median(runs);
}

}  // namespace

int main(int argc, char **argv) {
    int reps = 7;
    // atoi() gives 0 for text that is no number; max() lifts that and negative counts to 1, so
    // median() has at least one run. The last such option wins.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--repetitions=", 14) == 0) reps = std::max(1, std::atoi(argv[i] + 14));

    const orbit::Sgp4 low(elements(51.64, 120, 0.0005, 90, 270, 15.5));
    const orbit::Sgp4 geo(elements(0.05, 80, 0.0002, 150, 210, 1.0027));
    const orbit::Sgp4 molniya(elements(63.4, 300, 0.7, 270, 10, 2.006));
    const orbit::Station station{48.2082, 16.3738, 190};
    const orbit::Instant t0 = low.epoch() + 3 * orbit::kSecondsPerDay;
    const long calls = 200000;

    // A start of 0 stands for t0. Steps of half a second spread 200000 calls over 100000 s, about
    // 28 hours, so the figure averages over whole orbits and not one point of them.
    const auto position = [&](const orbit::Sgp4 &s, orbit::Instant from = 0) {
        const orbit::Instant start = from == 0 ? t0 : from;
        return ns_per_call(reps, calls, [&](long i) {
            orbit::State st;
            s.propagate(start + static_cast<double>(i) * 0.5, st);
            return st.r.x;
        });
    };
    std::printf("one position, near-Earth (SGP4):        %8.0f ns\n", position(low));
    std::printf("one position, geostationary (SDP4):     %8.0f ns  (3 days from the epoch)\n", position(geo));
    std::printf("one position, Molniya (SDP4):           %8.0f ns  (3 days from the epoch)\n", position(molniya));
    std::printf("one position, Molniya (SDP4):           %8.0f ns  (30 days from the epoch)\n",
                position(molniya, low.epoch() + 30 * orbit::kSecondsPerDay));
    std::printf("one look angle, near-Earth:             %8.0f ns\n", ns_per_call(reps, calls, [&](long i) {
                    orbit::Look l;
                    orbit::look_at(low, station, t0 + static_cast<double>(i) * 0.5, l);
                    return l.el;
                }));
    // A tenth of the calls, a minute apart: 20000 steps cover nearly 14 days of the Moon's motion.
    std::printf("one look at the Moon:                   %8.0f ns\n", ns_per_call(reps, calls / 10, [&](long i) {
                    return orbit::moon_look(station, t0 + static_cast<double>(i) * 60).el;
                }));

    // 100 satellites: 80 in low orbits of every inclination and height, 10
    // Molniya-like, 10 geostationary along the arc.
    std::vector<orbit::Sgp4> sats;
    // Inclinations run from 30 to 99 degrees and repeat from i = 70; mean motions run from 14.0 to
    // 15.9 revolutions a day. The node and anomaly angles pass 360 and are handed over unreduced.
    for (int i = 0; i < 80; ++i)
        sats.emplace_back(elements(30 + i % 70, i * 37.0, 0.001, i * 11.0, i * 53.0, 14.0 + (i % 20) * 0.1));
    for (int i = 0; i < 10; ++i) sats.emplace_back(elements(63.4, i * 36.0, 0.7, 270, i * 36.0, 2.006));
    // Only the mean anomaly differs, by 36 degrees each, which spaces the ten around the same
    // orbit.
    for (int i = 0; i < 10; ++i) sats.emplace_back(elements(0.05, 80, 0.0002, 150, i * 36.0, 1.0027));
    std::vector<double> runs;
    std::size_t count = 0;
    // The propagators are built before the clock starts, so their set-up is not in the figure.
    // Each run times all 100 satellites together.
    for (int r = 0; r < reps; ++r) {
        const auto start = Clock::now();
        // Reset for each repetition, so the number printed is the passes of one day and not the
        // sum over the runs.
        count = 0;
        for (const orbit::Sgp4 &s : sats) count += orbit::find_passes(s, station, t0, t0 + orbit::kSecondsPerDay).size();
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("a day of passes, 100 satellites:        %8.1f ms  (%zu passes; min %.1f, max %.1f ms)\n",
                median(runs), count, *std::min_element(runs.begin(), runs.end()),
                *std::max_element(runs.begin(), runs.end()));
    return 0;
}
