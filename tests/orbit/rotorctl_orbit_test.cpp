// rotorctl passes and rotorctl look, the real program: their JSON against
// skyfield's passes and looks and ephem's Sun and Moon, the table, element
// files (several, malformed, stale, missing) and bad input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "orbit/sun_moon.h"
#include "sky_oracle.h"
#include "support/process.h"

namespace {

using nlohmann::json;

struct Files {
    // Declared before sats, because members are initialised in this order and sats takes its path
    // from dir.
    support::TempDir dir;
    std::string sats;  // every oracle satellite, three-line sets

    Files() : sats(dir.path("sats.tle")) {
        std::ofstream out(sats);
        for (const auto &[name, lines] : sky::oracle().tle) out << name << "\n" << lines.first << "\n" << lines.second << "\n";
    }
};

// Latitude, longitude and height, in the order --qth takes them. std::to_string writes six
// decimals; a millionth of a degree of latitude is about 11 cm, far below what the tolerances here
// can show.
std::string qth(const orbit::Station &s) {
    return std::to_string(s.lat) + "," + std::to_string(s.lon) + "," + std::to_string(s.height);
}

support::RunResult rotorctl(std::vector<std::string> args) {
    args.insert(args.begin(), ROTORCTL_BIN);
    return support::run(args, 60000);
}

// Reads a time from the program's JSON. The final Z is checked by itself because parse_iso8601
// also takes other offsets and bare dates. A text that does not parse marks the test failed and
// gives 0, so the caller carries on; a value that is not a string throws.
orbit::Instant instant(const json &v) {
    const auto t = orbit::parse_iso8601(v.get<std::string>());
    EXPECT_TRUE(t) << v;
    EXPECT_EQ(v.get<std::string>().back(), 'Z');
    return t.value_or(0);
}

// Has to be the start of the oracle's window, which the first test asserts; with another start the
// two lists of passes would not match.
const std::string kFrom = "2027-01-04T12:00:00Z";

// Every station's passes of every satellite above 10 degrees, as one JSON
// array in AOS order, against skyfield's.
TEST(RotorctlOrbit, PassesAsJsonMatchSkyfield) {
    const sky::Oracle &o = sky::oracle();
    ASSERT_FALSE(o.sats.empty()) << "no oracle table (ORBIT_SKY_ORACLE)";
    ASSERT_EQ(orbit::format_iso8601(o.from), kFrom);
    const Files files;
    std::size_t compared = 0;
    for (const auto &[station_name, station] : o.stations) {
        SCOPED_TRACE(station_name);
        // No --hours is given, so the counts below agree only if the program's default window ends
        // where the oracle's does.
        const support::RunResult r = rotorctl({"passes", "--elements", files.sats, "--qth", qth(station), "--from",
                                               kFrom, "--min-el", "10", "--json"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const json passes = json::parse(r.out);
        ASSERT_TRUE(passes.is_array());
        double last_aos = 0;
        for (const json &p : passes) {
            const std::set<std::string> keys{"id", "name", "aos", "aos_az", "tca", "tca_az", "max_el", "los", "los_az"};
            std::set<std::string> got;
            for (const auto &[k, v] : p.items()) got.insert(k);
            ASSERT_EQ(got, keys) << p;
            const orbit::Instant aos = instant(p["aos"]);
            EXPECT_GE(aos, last_aos);
            last_aos = aos;
            const std::string name = p["name"];
            ASSERT_EQ(p["id"], o.sats.at(name).id);
            // A satellite above the limit for the whole window has no crossings to compare. Its
            // pass must run from one end of the window to the other, and it is not counted as
            // compared.
            const auto up = o.up_whole.find({name, station_name, "10.0"});
            if (up != o.up_whole.end()) {
                EXPECT_EQ(aos, o.from);
                EXPECT_EQ(instant(p["los"]), o.to);
                continue;
            }
            // The skyfield pass of the same AOS.
            const std::vector<sky::PassRow> &theirs = o.passes.at({name, station_name, "10.0"});
            // The AOS picks the partner within 30 s and is then held to 1 s, so a pass a few
            // seconds off is reported as a time difference and not as a missing pass.
            const auto q = std::find_if(theirs.begin(), theirs.end(), [&](const sky::PassRow &x) {
                return std::fabs(x.aos - aos) < 30;
            });
            ASSERT_NE(q, theirs.end()) << p;
            EXPECT_NEAR(aos, q->aos, 1.0) << p;
            EXPECT_NEAR(instant(p["los"]), q->los, 1.0) << p;
            // Elevation hardly changes near the top, so its time is less sharp than a crossing's
            // and gets a wider tolerance.
            EXPECT_NEAR(instant(p["tca"]), q->tca, 3.0) << p;
            EXPECT_NEAR(p["max_el"].get<double>(), q->max_el, 0.02) << p;
            ++compared;
        }
        // The loop above sees only passes the program gave. Counting the oracle's rows for this
        // station, plus one for each satellite up throughout, shows the ones it left out.
        std::size_t expected = 0;
        for (const auto &[key, rows] : o.passes)
            if (std::get<1>(key) == station_name && std::get<2>(key) == "10.0") expected += rows.size();
        for (const auto &[key, up] : o.up_whole)
            if (std::get<1>(key) == station_name && std::get<2>(key) == "10.0") ++expected;
        EXPECT_EQ(passes.size(), expected);
    }
    EXPECT_GT(compared, 20u);
}

// --sat picks satellites; the table has a header and a line per pass.
TEST(RotorctlOrbit, PassesTableForChosenSatellites) {
    const sky::Oracle &o = sky::oracle();
    ASSERT_FALSE(o.sats.empty()) << "no oracle table (ORBIT_SKY_ORACLE)";
    const Files files;
    const orbit::Station &st = o.stations.at("south");
    const std::string low = o.sats.at("LOW").id, sunsync = o.sats.at("SUNSYNC").id;
    // No --min-el is given and the expected count comes from the oracle's 0.0 rows, so the default
    // limit has to be 0 degrees.
    const support::RunResult r = rotorctl({"passes", "--elements", files.sats, "--qth", qth(st), "--from", kFrom,
                                           "--hours", "24", "--sat", low, "--sat", sunsync});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    const std::size_t expected = o.passes.at({"LOW", "south", "0.0"}).size() + o.passes.at({"SUNSYNC", "south", "0.0"}).size();
    ASSERT_EQ(lines.size(), expected + 1) << r.out;
    EXPECT_EQ(lines[0].rfind("SATELLITE", 0), 0u) << lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].rfind(low + " (LOW)", 0) == 0 || lines[i].rfind(sunsync + " (SUNSYNC)", 0) == 0) << lines[i];
}

// look over a day in skyfield's steps, and the Sun and the Moon at ephem's times.
TEST(RotorctlOrbit, LookAsJsonMatchesTheOracles) {
    const sky::Oracle &o = sky::oracle();
    ASSERT_FALSE(o.sats.empty()) << "no oracle table (ORBIT_SKY_ORACLE)";
    const Files files;
    for (const char *sat : {"LOW", "MOLNIYA"}) {
        std::vector<const sky::LookRow *> rows;
        for (const sky::LookRow &row : o.looks)
            if (row.sat == sat && row.station == "highlat") rows.push_back(&row);
        ASSERT_GT(rows.size(), 100u);
        // The step is the distance between the first two rows, so the oracle's rows have to be
        // evenly spaced; the time check in the loop would fail if they were not.
        const support::RunResult r =
            rotorctl({"look", "--elements", files.sats, "--qth", qth(o.stations.at("highlat")), "--sat",
                      o.sats.at(sat).id, "--at", orbit::format_iso8601(rows[0]->t), "--step",
                      std::to_string(rows[1]->t - rows[0]->t), "--count", std::to_string(rows.size()), "--json"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const json looks = json::parse(r.out);
        ASSERT_EQ(looks.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_NEAR(instant(looks[i]["time"]), rows[i]->t, 0.05);
            const orbit::Look l{looks[i]["az"], looks[i]["el"], looks[i]["range_km"]};
            // Directions are compared as one separation, since azimuths of 359.999 and 0.001 are
            // neighbours on the sky but far apart as numbers.
            EXPECT_LT(orbit::separation(l, rows[i]->look), 0.01) << looks[i];
            EXPECT_NEAR(l.range_km, rows[i]->look.range_km, 0.1) << looks[i];
        }
    }
    int bodies = 0;
    for (const sky::LookRow &row : o.bodies) {
        // The counter rises only for rows of this station, because || stops at the first true
        // side. So the first twelve such rows are run, each in a process of its own.
        if (row.station != "equator-high" || ++bodies > 12) continue;
        const support::RunResult r = rotorctl({"look", "--qth", qth(o.stations.at(row.station)), "--sat", row.sat,
                                               "--at", orbit::format_iso8601(row.t, 3), "--json"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const json looks = json::parse(r.out);
        ASSERT_EQ(looks.size(), 1u);
        EXPECT_FALSE(looks[0].contains("range_km"));
        const orbit::Look l{looks[0]["az"], looks[0]["el"], 0};
        EXPECT_LT(orbit::separation(l, row.look), row.sat == "sun" ? 0.01 : 0.02) << row.sat << " " << looks[0];
    }
}

// A locator stands for the middle of its square: JN58td's is 48.1458333 N,
// 11.625 E.
TEST(RotorctlOrbit, LocatorIsTheMiddleOfItsSquare) {
    // Worked out: JN is 0 E, 40 N; 5 adds 10 degrees east and 8 adds 8 north; t adds 19 * 5
    // minutes and d adds 3 * 2.5; half a square adds 2.5 and 1.25 minutes. That is 10 + 97.5 / 60
    // = 11.625 E and 48 + 8.75 / 60 = 48.1458333 N. JN58tc is the next square to the south.
    const std::vector<std::string> rest = {"--sat", "moon", "--at", "2027-01-04T12:00:00Z", "--step", "600", "--count", "3", "--json"};
    std::vector<std::string> by_locator = {"look", "--locator", "JN58td"}, by_qth = {"look", "--qth", "48.1458333333,11.625"},
                             elsewhere = {"look", "--locator", "JN58tc"};
    for (auto *args : {&by_locator, &by_qth, &elsewhere}) args->insert(args->end(), rest.begin(), rest.end());
    const support::RunResult a = rotorctl(by_locator), b = rotorctl(by_qth), c = rotorctl(elsewhere);
    ASSERT_EQ(a.exit_status, 0) << a.err;
    ASSERT_EQ(b.exit_status, 0) << b.err;
    ASSERT_EQ(c.exit_status, 0) << c.err;
    EXPECT_EQ(json::parse(a.out).size(), 3u);
    // The same byte for byte, while the neighbouring square must give something else; otherwise a
    // locator that is ignored would pass.
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(a.out, c.out);
}

const char *kGood1 = "1 25544U 98067A   27004.41666667  .00016717  00000-0  10270-3 0  9990";
const char *kGood2 = "2 25544  51.6400 120.0000 0005000  90.0000 270.0000 15.50000000480007";
// Age at kFrom, which is day 369.5 counted from the start of 2026: 369.5 - 340.875 = 28.6 days for
// this set and 369.5 - 330.5 = 39 for the next. The good set above is 2 hours old then.
const char *kOld1 = "1 43013U 17073A   26340.87500000  .00000035  00000-0  20000-4 0  9998";
const char *kOld2 = "2 43013  98.7000  45.0000 0012000 200.0000 160.0000 14.20000000460005";
const char *kOld3 = "1 40296U 14069A   26330.50000000  .00000120  00000-0  10000-3 0  9997";
const char *kOld4 = "2 40296  63.4000 300.0000 7000000 270.0000  10.0000  2.00600000 70001";

// Several files at once; a bad set is one line naming the file, line and
// field, and the rest is used; old elements a warning each.
TEST(RotorctlOrbit, ElementFilesSeveralMalformedAndOld) {
    support::TempDir dir;
    const std::string a = dir.path("a.tle"), b = dir.path("b.txt");
    std::ofstream(a) << "GOOD\n" << kGood1 << "\n" << kGood2 << "\nBAD\n" << kGood1 << "\n"
                     << "2 25545  51.6400 120.0000 0005000  90.0000 270.0000 15.50000000480007\n";
    std::ofstream(b) << "OLD ONE\n" << kOld1 << "\n" << kOld2 << "\nOLD TWO\n" << kOld3 << "\n" << kOld4 << "\n";
    const support::RunResult r = rotorctl({"passes", "--elements", a + "," + b, "--qth", "-33.87,151.21,40", "--from",
                                           kFrom, "--json"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.err);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 3u) << r.err;
    EXPECT_NE(lines[0].find(a + ":6: checksum"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("OLD"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("days old"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("OLD"), std::string::npos) << lines[2];
    std::set<std::string> ids;
    for (const json &p : json::parse(r.out)) ids.insert(p["id"]);
    // Old elements are warned about but still used, so all three satellites must have passes.
    EXPECT_EQ(ids, (std::set<std::string>{"25544", "43013", "40296"}));
}

struct BadInput {
    const char *what;
    // Holds the full command line after the program's name. A leading @ marks a file in the test's
    // own folder.
    std::vector<std::string> args;  // after "look --elements FILE" for a file of one good set
    // 2 for arguments that are refused, 3 for an element file that cannot be read or has no set in
    // it.
    int status;
    // A text that stderr must contain; "@" alone means the path of the test's folder.
    const char *says;
};

class RotorctlBadInput : public testing::TestWithParam<BadInput> {};

TEST_P(RotorctlBadInput, ExitsWithTheReason) {
    const BadInput &c = GetParam();
    support::TempDir dir;
    std::ofstream(dir.path("one.tle")) << kGood1 << "\n" << kGood2 << "\n";
    std::ofstream(dir.path("empty.tle")) << "\n";
    std::vector<std::string> args;
    for (const std::string &a : c.args) {
        std::string s = a;
        if (s.rfind("@", 0) == 0) s = dir.path(s.substr(1));
        args.push_back(s);
    }
    const support::RunResult r = rotorctl(args);
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says == std::string("@") ? dir.path("") : c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// Several values lie just past a limit, such as 10001 and -501 for the height. The file
// missing.tle is not written by the test and empty.tle holds only a newline, so both end in status
// 3 with the path in the message.
INSTANTIATE_TEST_SUITE_P(
    Orbit, RotorctlBadInput,
    testing::Values(
        BadInput{"latitude", {"look", "--elements", "@one.tle", "--qth", "90.5,0", "--sat", "25544"}, 2, "latitude"},
        BadInput{"longitude", {"look", "--elements", "@one.tle", "--qth", "0,-180.1", "--sat", "25544"}, 2, "longitude"},
        BadInput{"height", {"passes", "--elements", "@one.tle", "--qth", "0,0,10001"}, 2, "height"},
        BadInput{"depth", {"passes", "--elements", "@one.tle", "--qth", "0,0,-501"}, 2, "height"},
        BadInput{"qth words", {"passes", "--elements", "@one.tle", "--qth", "north"}, 2, "--qth"},
        BadInput{"sat not in the files", {"passes", "--elements", "@one.tle", "--qth", "0,0", "--sat", "25545"}, 2, "25545"},
        BadInput{"unknown body", {"look", "--elements", "@one.tle", "--qth", "0,0", "--sat", "mars"}, 2, "mars"},
        BadInput{"at", {"look", "--qth", "0,0", "--sat", "sun", "--at", "2027-02-30T00:00:00Z"}, 2, "--at"},
        BadInput{"from", {"passes", "--elements", "@one.tle", "--qth", "0,0", "--from", "now"}, 2, "--from"},
        BadInput{"step alone", {"look", "--qth", "0,0", "--sat", "moon", "--step", "10"}, 2, "--count"},
        BadInput{"unknown option", {"passes", "--elements", "@one.tle", "--qth", "0,0", "--tle", "x"}, 2, "--tle"},
        BadInput{"bad value before the command", {"--min-el", "91", "passes", "--elements", "@one.tle", "--qth", "0,0"}, 2, "--min-el"},
        BadInput{"option of look to passes", {"passes", "--elements", "@one.tle", "--qth", "0,0", "--step", "1", "--count", "2"}, 2, "--step belongs to look"},
        BadInput{"option of passes to look", {"look", "--qth", "0,0", "--sat", "sun", "--min-el", "5"}, 2, "--min-el belongs to serve and passes"},
        BadInput{"count not whole", {"look", "--qth", "0,0", "--sat", "sun", "--step", "1", "--count", "2.5"}, 2, "--count"},
        BadInput{"qth and locator", {"look", "--qth", "0,0", "--locator", "JN58", "--sat", "sun"}, 2, "--locator"},
        BadInput{"no place", {"passes", "--elements", "@one.tle"}, 2, "--qth"},
        BadInput{"two bodies", {"look", "--qth", "0,0", "--sat", "sun", "--sat", "moon"}, 2, "one --sat"},
        BadInput{"unreadable file", {"passes", "--elements", "@missing.tle", "--qth", "0,0"}, 3, "@"},
        BadInput{"empty file", {"look", "--elements", "@empty.tle", "--qth", "0,0", "--sat", "25544"}, 3, "@"}),
    [](const testing::TestParamInfo<BadInput> &i) {
        std::string n = i.param.what;
        // Only blanks are replaced, so the text of a new case must keep to letters, digits and
        // blanks for the test name to be legal.
        for (char &ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

}  // namespace
