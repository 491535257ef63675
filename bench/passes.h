// Satellite passes as a tracker sends them (tests/data/passes/*.csv: one
// target a second, elevation held at 0 below the horizon), and the measure
// the bridge's pointing is judged by: large steps between consecutive
// commands, and the best plan that knows the whole pass in advance.
// Header only: the pointing report and the pointing tests both judge by it.
#ifndef BENCH_PASSES_H
#define BENCH_PASSES_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace support {

struct AzEl {
    double az = 0, el = 0;
};

// The targets of a pass file; empty when it cannot be read.
inline std::vector<AzEl> read_pass(const std::string &path) {
    std::vector<AzEl> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line.rfind("az", 0) == 0) continue;
        std::istringstream fields(line);
        AzEl t;
        char comma = 0;
        if (fields >> t.az >> comma >> t.el && comma == ',') out.push_back(t);
    }
    return out;
}

// More than this in azimuth or elevation between targets a second apart
// loses the satellite for a while.
constexpr double kLargeStep = 10.0;

inline bool large_step(const AzEl &a, const AzEl &b) {
    return std::fabs(a.az - b.az) > kLargeStep || std::fabs(a.el - b.el) > kLargeStep;
}

// Where a pass is judged from: its third target above the horizon (the
// first two are free: the direction of the pass becomes known there).
// What comes before is the satellite still below it.
inline std::size_t judged_from(const std::vector<AzEl> &pass) {
    std::size_t rise = 0;
    while (rise < pass.size() && pass[rise].el <= 0) ++rise;
    return rise == pass.size() ? 2 : rise + 2;
}

// Large steps into the commands from index `from` on.
inline int large_steps(const std::vector<AzEl> &commands, std::size_t from) {
    int n = 0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < commands.size(); ++i)
        n += large_step(commands[i - 1], commands[i]);
    return n;
}

inline double az_travel(const std::vector<AzEl> &commands) {
    double sum = 0;
    for (std::size_t i = 1; i < commands.size(); ++i) sum += std::fabs(commands[i].az - commands[i - 1].az);
    return sum;
}

// The plan with the fewest large steps from index `from` on (then the
// least azimuth travel) that takes one of choices[i] for each target i.
// Every target needs at least one choice; empty when one has none.
inline std::vector<AzEl> best_plan(const std::vector<std::vector<AzEl>> &choices, std::size_t from) {
    const std::size_t n = choices.size();
    if (n == 0) return {};
    for (const auto &c : choices)
        if (c.empty()) return {};
    struct Cost {
        int steps = 0;
        double travel = 0;
        bool operator<(const Cost &o) const {
            return steps != o.steps ? steps < o.steps : travel < o.travel;
        }
    };
    std::vector<std::vector<Cost>> cost(n);
    std::vector<std::vector<std::size_t>> back(n);
    cost[0].assign(choices[0].size(), Cost{});
    back[0].assign(choices[0].size(), 0);
    for (std::size_t i = 1; i < n; ++i) {
        cost[i].assign(choices[i].size(), Cost{std::numeric_limits<int>::max(), 0});
        back[i].assign(choices[i].size(), 0);
        for (std::size_t j = 0; j < choices[i].size(); ++j) {
            for (std::size_t k = 0; k < choices[i - 1].size(); ++k) {
                const AzEl &a = choices[i - 1][k], &b = choices[i][j];
                Cost c = cost[i - 1][k];
                c.steps += i >= from && large_step(a, b);
                c.travel += std::fabs(b.az - a.az);
                if (c < cost[i][j]) {
                    cost[i][j] = c;
                    back[i][j] = k;
                }
            }
        }
    }
    std::size_t at = static_cast<std::size_t>(
        std::min_element(cost[n - 1].begin(), cost[n - 1].end()) - cost[n - 1].begin());
    std::vector<AzEl> plan(n);
    for (std::size_t i = n; i-- > 0;) {
        plan[i] = choices[i][at];
        at = back[i][at];
    }
    return plan;
}

}  // namespace support

#endif
