// The propagator against the verification set python3-sgp4 ships: every
// listed time of every case within 1e-6 km and 1e-8 km/s, and the same
// error code where python3-sgp4 fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host_path.h"
#include "orbit/sgp4.h"

namespace {

struct Row {
    double t;
    double r[3], v[3];
};

struct Case {
    std::string satnum;
    std::string line1, line2;
    std::vector<Row> listed;                         // tcppver.out
    std::vector<std::pair<double, int>> expected;    // time, python3-sgp4's error
};

std::vector<std::string> read_lines(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::vector<Case> load_cases() {
    const char *errors = std::getenv("ORBIT_SGP4_ERRORS");
    if (!errors) return {};
    std::vector<std::string> err = read_lines(errors);
    if (err.empty()) return {};
    const std::string folder = host_path(err[0]);

    std::vector<Case> cases;
    std::vector<std::string> tle;
    for (const std::string &l : read_lines(folder + "/SGP4-VER.TLE"))
        if (l.rfind("1 ", 0) == 0 || l.rfind("2 ", 0) == 0) tle.push_back(l);
    for (std::size_t i = 0; i + 1 < tle.size(); i += 2) cases.push_back({"", tle[i], tle[i + 1].substr(0, 69), {}, {}});

    std::size_t k = 0;
    for (std::size_t i = 1; i < err.size(); ++i) {
        std::istringstream s(err[i]);
        if (err[i].rfind("CASE ", 0) == 0) {
            s.ignore(5);
            s >> cases.at(k++).satnum;
            continue;
        }
        double t;
        int e;
        s >> t >> e;
        cases.at(k - 1).expected.emplace_back(t, e);
    }

    long c = -1;
    for (const std::string &l : read_lines(folder + "/tcppver.out")) {
        if (l.find("xx") != std::string::npos) {
            ++c;
            continue;
        }
        std::istringstream s(l);
        Row r{};
        if (s >> r.t >> r.r[0] >> r.r[1] >> r.r[2] >> r.v[0] >> r.v[1] >> r.v[2])
            cases.at(static_cast<std::size_t>(c)).listed.push_back(r);
    }
    return cases;
}

TEST(Sgp4Verification, EveryListedTimeOfEveryCase) {
    const std::vector<Case> cases = load_cases();
    ASSERT_GE(cases.size(), 30u) << "verification set not found (ORBIT_SGP4_ERRORS)";
    double worst_r = 0, worst_v = 0;
    std::size_t compared = 0, failures = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE("case " + c.satnum);
        orbit::Elements el;
        orbit::ElementError why;
        // The set's error cases were edited by hand and keep their old checksums.
        ASSERT_TRUE(orbit::parse_tle_lines(c.line1, c.line2, el, why, false)) << why.text();
        const orbit::Sgp4 sat(el);
        ASSERT_FALSE(c.expected.empty());
        std::size_t listed = 0;
        for (const auto &[t, code] : c.expected) {
            orbit::State s;
            const orbit::Sgp4Error e = sat.propagate_minutes(t, s);
            EXPECT_EQ(static_cast<int>(e), code) << "t " << t;
            if (code != 0) {
                ++failures;
                break;
            }
            ASSERT_LT(listed, c.listed.size()) << "t " << t << " not listed";
            const Row &row = c.listed[listed++];
            ASSERT_NEAR(row.t, t, 1e-6);
            const double dr = std::hypot(s.r.x - row.r[0], s.r.y - row.r[1], s.r.z - row.r[2]);
            const double dv = std::hypot(s.v.x - row.v[0], s.v.y - row.v[1], s.v.z - row.v[2]);
            EXPECT_LT(dr, 1e-6) << "t " << t;
            EXPECT_LT(dv, 1e-8) << "t " << t;
            worst_r = std::max(worst_r, dr);
            worst_v = std::max(worst_v, dv);
            ++compared;
        }
        // Every listed time was reached, but a line written for a set that
        // failed at once (its values are the previous case's).
        const bool failed_at_epoch = c.expected.size() == 1 && c.expected[0].second != 0;
        EXPECT_EQ(c.listed.size(), listed + (failed_at_epoch ? 1 : 0));
    }
    EXPECT_GT(failures, 3u);
    std::cout << "compared " << compared << " states of " << cases.size() << " cases; worst position "
              << worst_r << " km, worst velocity " << worst_v << " km/s\n";
    RecordProperty("worst_position_km", std::to_string(worst_r));
    RecordProperty("worst_velocity_km_s", std::to_string(worst_v));
}

}  // namespace
