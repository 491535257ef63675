// Look angles and passes against python3-skyfield, the Sun and the Moon
// against python3-ephem, from the table sky_oracle.py writes at test time:
// low, sun-synchronous, Molniya and geostationary orbits over mid-latitude,
// high-latitude, southern and equatorial high stations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "orbit/sun_moon.h"
#include "sky_oracle.h"

namespace {

using sky::LookRow;
using sky::Oracle;
using sky::oracle;
using sky::PassRow;

TEST(Sky, LookAnglesMatchSkyfield) {
    const Oracle &o = oracle();
    ASSERT_GT(o.looks.size(), 1000u) << "no oracle table (ORBIT_SKY_ORACLE)";
    double worst = 0, worst_range = 0;
    for (const LookRow &row : o.looks) {
        const orbit::Sgp4 sat(o.sats.at(row.sat));
        orbit::Look l;
        ASSERT_TRUE(orbit::look_at(sat, o.stations.at(row.station), row.t, l));
        const double sep = orbit::separation(l, row.look);
        EXPECT_LT(sep, 0.01) << row.sat << " from " << row.station << " at "
                             << orbit::format_iso8601(row.t) << ": az " << l.az << " el " << l.el
                             << ", skyfield az " << row.look.az << " el " << row.look.el;
        EXPECT_NEAR(l.range_km, row.look.range_km, 1e-5 * row.look.range_km) << row.sat << " " << row.station;
        worst = std::max(worst, sep);
        worst_range = std::max(worst_range, std::fabs(l.range_km - row.look.range_km) / row.look.range_km);
    }
    std::cout << o.looks.size() << " looks; worst separation " << worst << " deg, worst range "
              << worst_range * 1e6 << " ppm\n";
}

TEST(Sky, PassesMatchSkyfield) {
    const Oracle &o = oracle();
    ASSERT_FALSE(o.passes.empty()) << "no oracle table (ORBIT_SKY_ORACLE)";
    double worst_aos = 0, worst_los = 0, worst_tca = 0, worst_max = 0;
    std::size_t compared = 0;
    for (const auto &[sat_name, elements] : o.sats) {
        const orbit::Sgp4 sat(elements);
        for (const auto &[station_name, station] : o.stations) {
            for (const char *min_el : {"0.0", "10.0"}) {
                SCOPED_TRACE(sat_name + " from " + station_name + " above " + min_el);
                const auto key = std::make_tuple(sat_name, station_name, std::string(min_el));
                const std::vector<orbit::Pass> ours = orbit::find_passes(sat, station, o.from, o.to, std::stod(min_el));
                if (o.up_whole.count(key)) {
                    ASSERT_EQ(ours.size(), 1u);
                    EXPECT_EQ(ours[0].aos, o.from);
                    EXPECT_EQ(ours[0].los, o.to);
                    continue;
                }
                const auto it = o.passes.find(key);
                const std::vector<PassRow> none;
                const std::vector<PassRow> &theirs = it == o.passes.end() ? none : it->second;
                ASSERT_EQ(ours.size(), theirs.size());
                for (std::size_t i = 0; i < ours.size(); ++i) {
                    const orbit::Pass &p = ours[i];
                    const PassRow &q = theirs[i];
                    SCOPED_TRACE("pass at " + orbit::format_iso8601(q.aos));
                    if (q.from_start) {
                        EXPECT_EQ(p.aos, o.from);
                    }
                    EXPECT_NEAR(p.aos, q.aos, 1.0);
                    EXPECT_NEAR(p.los, q.los, 1.0);
                    EXPECT_NEAR(p.tca, q.tca, 3.0);
                    EXPECT_NEAR(p.tca_look.el, q.max_el, 0.02);
                    if (!q.from_start) worst_aos = std::max(worst_aos, std::fabs(p.aos - q.aos));
                    worst_los = std::max(worst_los, std::fabs(p.los - q.los));
                    worst_tca = std::max(worst_tca, std::fabs(p.tca - q.tca));
                    worst_max = std::max(worst_max, std::fabs(p.tca_look.el - q.max_el));
                    ++compared;
                }
            }
        }
    }
    std::cout << compared << " passes; worst AOS " << worst_aos << " s, LOS " << worst_los << " s, TCA "
              << worst_tca << " s, max elevation " << worst_max << " deg\n";
}

TEST(Sky, SunAndMoonMatchEphem) {
    const Oracle &o = oracle();
    ASSERT_GT(o.bodies.size(), 1000u) << "no oracle table (ORBIT_SKY_ORACLE)";
    std::map<std::string, double> worst;
    for (const LookRow &row : o.bodies) {
        const orbit::Station &st = o.stations.at(row.station);
        const bool sun = row.sat == "sun";
        const orbit::Look l = sun ? orbit::sun_look(st, row.t) : orbit::moon_look(st, row.t);
        const double sep = orbit::separation(l, row.look);
        EXPECT_LT(sep, sun ? 0.01 : 0.02) << row.sat << " from " << row.station << " at "
                                          << orbit::format_iso8601(row.t);
        worst[row.sat] = std::max(worst[row.sat], sep);
    }
    std::cout << o.bodies.size() << " looks; worst Sun " << worst["sun"] << " deg, worst Moon " << worst["moon"]
              << " deg\n";
}

}  // namespace
