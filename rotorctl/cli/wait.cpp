#include "wait.h"

#include "json.h"
#include "numbers.h"
#include "report.h"
#include "results.h"

#include "console.h"
#include "sysio.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

namespace rotorctl {

namespace {

std::string fmt2(double v) { return format_fixed(v, 2); }

// Degrees nearer the target that count as getting on. Measured from the
// distance at the last such step, not from the last reading, so a sensor's
// jitter (a few hundredths back and forth) never adds up to progress, while
// a slow rotor's small steps do.
constexpr double kProgress = 0.1;

// The moved rotors, their targets and the angles last read.
struct Watch {
    Watch(const Invocation &inv, bool both_rotors)
        : both(both_rotors),
          count(both ? 2 : 1),
          targets{static_cast<float>(inv.degrees[0]), static_cast<float>(inv.degrees[1])},
          rotors{both ? 0u : inv.rotor, 1u},
          tolerance(inv.tolerance) {}

    std::int32_t read(Rotorlink &link, std::uint16_t rotor) {
        return both ? link.get_angles(angles) : link.get_angle(rotor, angles[0]);
    }

    // Compares the angles read with the targets; progressed: some rotor came
    // kProgress nearer its target since its last step (the first reading
    // counts as one). The progress line is made on the way.
    bool reached(bool &progressed, std::string &line) {
        bool all = true;
        progressed = !have_first;
        for (std::size_t k = 0; k < count; ++k) {
            const double left = std::fabs(static_cast<double>(targets[k]) - angles[k]);
            if (!(left <= tolerance)) all = false;
            if (!have_first) {
                stepped_from[k] = left;
            } else if (left < stepped_from[k] - kProgress) {
                stepped_from[k] = left;
                progressed = seen_progress = true;
            }
            line += "rotor " + std::to_string(rotors[k]) + ": " + fmt2(angles[k]) + " -> " +
                    fmt2(targets[k]) + " (" + fmt2(left) + " left)  ";
        }
        have_first = true;
        return all;
    }

    // Appended piece by piece: a literal put in front of a temporary string
    // draws GCC 12's false -Wrestrict at -O2.
    std::string text() const {
        std::string s = fmt2(angles[0]);
        if (both) {
            s += ' ';
            s += fmt2(angles[1]);
        }
        return s;
    }

    std::string json(bool reached) const {
        std::string s = "\"reached\":";
        s += reached ? "true" : "false";
        s += ",\"angles\":[";
        pair(s, angles);
        s += "],\"targets\":[";
        pair(s, targets);
        s += ']';
        return s;
    }

    // "a" or "a,b" as JSON numbers, one or both rotors.
    void pair(std::string &s, const float (&values)[2]) const {
        s += json_number(values[0]);
        if (both) {
            s += ',';
            s += json_number(values[1]);
        }
    }

    const bool both;
    const std::size_t count;
    const float targets[2];
    const unsigned rotors[2];
    const double tolerance;
    float angles[2] = {0, 0};
    double stepped_from[2] = {0, 0};  // distance to the target at the last step
    bool have_first = false, seen_progress = false;
};

int interrupted(const Context &x) {
    const std::int32_t rc = x.link.stop_all(*x.inv.app_id);
    if (rc != AZEL_OK) x.report.failed("stop-all after Ctrl-C", rc);
    return x.report.other_failure(kExitInterrupted, rc == AZEL_OK ? "interrupted: stop-all sent"
                                                                  : "interrupted: stop-all failed");
}

}  // namespace

int wait_for_target(const Context &x, bool both) {
    using clock = std::chrono::steady_clock;
    constexpr auto kPoll = std::chrono::milliseconds(200);
    constexpr auto kStill = std::chrono::milliseconds(2500);       // no progress this long: stopped
    constexpr auto kStartGrace = std::chrono::milliseconds(5000);  // a soft start may be slow

    const bool progress = !x.inv.json && progress_line_fits();
    auto end_line = [progress] {
        if (progress) std::printf("\n");
    };
    sysio::catch_interrupts();
    Watch w(x.inv, both);
    auto last_progress = clock::now();
    for (;;) {
        if (!sysio::interrupt_seen()) {
            const std::int32_t rc = w.read(x.link, static_cast<std::uint16_t>(x.inv.rotor));
            if (rc != AZEL_OK) {
                end_line();
                return x.report.failed("reading the angle", rc);
            }
        }
        if (sysio::interrupt_seen()) {
            end_line();
            return interrupted(x);
        }
        bool progressed = false;
        std::string line;
        const bool reached = w.reached(progressed, line);
        if (progress) {
            std::printf("\r%s\033[K", line.c_str());
            std::fflush(stdout);
        }
        const auto now = clock::now();
        if (progressed) last_progress = now;
        if (reached) {
            end_line();
            return x.report.ok(w.text(), w.json(true));
        }
        if (now - last_progress >= (w.seen_progress ? kStill : kStartGrace)) {
            end_line();
            return x.report.other_failure(kExitNotReached,
                                          "stopped at " + w.text() + ", outside " +
                                              fmt2(w.tolerance) + " degrees of the target",
                                          w.json(false));
        }
        std::this_thread::sleep_for(kPoll);  // Ctrl-C is seen at the next turn
    }
}

}  // namespace rotorctl
