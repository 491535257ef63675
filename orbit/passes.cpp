#include "orbit/passes.h"

#include <algorithm>
#include <cmath>

namespace orbit {

namespace {

constexpr double kCrossingTolerance = 0.05;  // s: the midpoint is within 0.025 s
constexpr double kPeakTolerance = 0.05;      // s
constexpr double kFollowLimit = kSecondsPerDay;

struct Sample {
    Instant t;
    double el;
};

// The time in [a, b] where f crosses zero, f(a) and f(b) of opposite signs.
Instant bisect(const ElevationAt &el, double min_el, Sample a, Sample b) {
    while (b.t - a.t > kCrossingTolerance) {
        const Instant m = 0.5 * (a.t + b.t);
        const double e = el(m);
        if ((e > min_el) == (a.el > min_el))
            a = {m, e};
        else
            b = {m, e};
    }
    return 0.5 * (a.t + b.t);
}

// The highest point of el in [a, b], by golden-section search.
Sample peak(const ElevationAt &el, Instant a, Instant b) {
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    Instant c = b - g * (b - a), d = a + g * (b - a);
    double ec = el(c), ed = el(d);
    while (b - a > kPeakTolerance) {
        if (ec > ed) {
            b = d;
            d = c;
            ed = ec;
            c = b - g * (b - a);
            ec = el(c);
        } else {
            a = c;
            c = d;
            ec = ed;
            d = a + g * (b - a);
            ed = el(d);
        }
    }
    const Instant t = 0.5 * (a + b);
    return {t, el(t)};
}

}  // namespace

std::vector<Pass> find_passes(const ElevationAt &el, Instant from, Instant to, double min_el, double step) {
    std::vector<Pass> passes;
    if (!(to > from) || !(step > 0)) return passes;
    const auto up = [min_el](const Sample &x) { return x.el > min_el; };

    Sample before{from - step, el(from - step)}, prev{from, el(from)};
    bool in_pass = up(prev);
    Pass pass;
    Sample best = prev;  // the highest sample of the pass being followed
    if (in_pass) pass.aos = from;

    Sample best_in_window = prev;  // the same up to `to`, for a pass cut there
    const auto close = [&](Instant los, const Sample &highest) {
        // The top lies within a step of the highest sample, inside the pass.
        const Sample top = peak(el, std::max(pass.aos, highest.t - step), std::min(los, highest.t + step));
        pass.tca = top.el >= highest.el ? top.t : highest.t;
        pass.los = los;
        passes.push_back(pass);
        in_pass = false;
    };

    for (long k = 1;; ++k) {
        const Instant t = from + static_cast<double>(k) * step;
        if (!in_pass && t - step >= to) break;
        if (in_pass && t > to + kFollowLimit) {
            // Up all the time it was followed: the pass ends with the window.
            close(to, best_in_window);
            break;
        }
        const Sample cur{t, el(t)};
        if (in_pass) {
            if (cur.el > best.el) best = cur;
            if (cur.t <= to && cur.el > best_in_window.el) best_in_window = cur;
            if (!up(cur)) close(bisect(el, min_el, prev, cur), best);
        } else if (up(cur)) {
            pass = Pass{};
            pass.aos = bisect(el, min_el, prev, cur);
            if (pass.aos > to) break;
            best = best_in_window = cur;
            in_pass = true;
        } else if (prev.el > before.el && prev.el >= cur.el) {
            // A maximum below the line at the samples: a short pass may hide there.
            const Sample top = peak(el, before.t, cur.t);
            if (top.el > min_el) {
                Pass p;
                p.aos = std::max(from, bisect(el, min_el, before, top));
                p.tca = top.t;
                p.los = bisect(el, min_el, top, cur);
                if (p.los >= from && p.aos <= to) passes.push_back(p);
            }
        }
        before = prev;
        prev = cur;
    }
    return passes;
}

std::vector<Pass> find_passes(const Sgp4 &sat, const Station &station, Instant from, Instant to, double min_el) {
    // A fortieth of the period, but never over a minute: a low orbit's
    // shortest useful pass is a few minutes long.
    State st;
    double step = 60.0;
    if (sat.propagate(from, st) == Sgp4Error::None) {
        const double r = norm(st.r), v2 = dot(st.v, st.v);
        const double a = 1.0 / (2.0 / r - v2 / 398600.8);
        if (a > 0) step = std::min(60.0, kTwoPi * std::sqrt(a * a * a / 398600.8) / 40.0);
    }
    const ElevationAt el = [&](Instant t) {
        Look l;
        return look_at(sat, station, t, l) ? l.el : -180.0;
    };
    std::vector<Pass> passes = find_passes(el, from, to, min_el, step);
    for (Pass &p : passes) {
        look_at(sat, station, p.aos, p.aos_look);
        look_at(sat, station, p.tca, p.tca_look);
        look_at(sat, station, p.los, p.los_look);
    }
    return passes;
}

}  // namespace orbit
