// The tracker's parts without a station: the plan of a pass's turn, the
// element files read again as they change, the station's clock.
#include "element_files.h"
#include "pass_plan.h"
#include "station_clock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace rotorctl;
using namespace rotorctl::track;

// A pass a second apart: azimuth from `from` turning by `sweep` degrees,
// the elevation rising to max_el halfway and setting again; a sweep of 180
// is a pass through the zenith, the azimuth turning over at the top.
std::vector<orbit::Look> pass(double from, double sweep, double max_el, int seconds = 600) {
    // Gives seconds + 1 looks, both ends of the pass included, so 601 by default.
    std::vector<orbit::Look> out;
    for (int t = 0; t <= seconds; ++t) {
        const double f = static_cast<double>(t) / seconds;
        orbit::Look l;
        // The overhead pass has no steady turn: from 10 degrees it stays at 10 up to t = 299 and
        // stands at 190 from t = 300 on, the half turn in a single second.
        const double turned = sweep == 180 ? (f < 0.5 ? 0 : 180) : sweep * f;
        // Adding two turns keeps fmod's argument positive for a sweep to the left too. The azimuth
        // comes out wrapped: 300 turned by 120 gives 60, not 420, so the plan has to find the turn
        // itself.
        l.az = std::fmod(from + turned + 720.0, 360.0);
        l.el = max_el * std::sin(orbit::kPi * f);
        out.push_back(l);
    }
    return out;
}

// One row of the plan test: the rotor's ranges and the flip option, the pass given to pass(), then
// the plan expected for them.
struct PlanCase {
    const char *what;
    double az_min, az_max, el_max;
    bool flip;
    double from, sweep, max_el;
    double start_az;  // where the plan waits
    bool start_flipped;
    int large_steps;
};

// GoogleTest finds this by the argument's type and then names a failing case by its text instead
// of dumping the bytes of the struct.
void PrintTo(const PlanCase &c, std::ostream *os) { *os << c.what; }

class Plan : public testing::TestWithParam<PlanCase> {};

// The start alone would not show that the whole pass was weighed, so the number of large steps is
// compared as well.
TEST_P(Plan, ChoosesTheTurnForTheWholePass) {
    const PlanCase &c = GetParam();
    RotorRanges r;
    r.az = {c.az_min, c.az_max};
    // An el_max of 180 lets the elevation go over the top to the far side, which the flipped case
    // needs; the other cases end at 90.
    r.el = {0, c.el_max};
    PointingOptions o;
    o.flip = c.flip;
    const PassPlan p = best_plan(r, o, pass(c.from, c.sweep, c.max_el));
    ASSERT_TRUE(p.ok);
    EXPECT_NEAR(p.aos.az, c.start_az, 1e-6);
    EXPECT_EQ(p.aos.flipped, c.start_flipped);
    EXPECT_EQ(p.large_steps, c.large_steps);
}

// The first three cases turn 120 degrees on from 300. That ends at 420 inside 0..450, runs from
// -60 to 60 inside -180..180, but leaves 0..360 at north, which costs the one large step.
INSTANTIATE_TEST_SUITE_P(
    Passes, Plan,
    testing::Values(
        // Through the north on a rotor of more than a turn: the lower start
        // runs out at 450, the upper one has room.
        PlanCase{"north, room past 360", 0, 450, 90, false, 300, 120, 40, 300, false, 0},
        PlanCase{"north, start below 0", -180, 180, 90, false, 300, 120, 40, -60, false, 0},
        // On one turn only the unwind is unavoidable: one large step.
        PlanCase{"north, one turn", 0, 360, 90, false, 300, 120, 40, 300, false, 1},
        // Overhead with flip: the far side from the top on, none.
        PlanCase{"overhead flipped", 0, 360, 180, true, 10, 180, 89.9, 10, false, 0},
        // Overhead without flip: the half turn at the top is one step.
        PlanCase{"overhead", 0, 360, 90, false, 10, 180, 89.9, 10, false, 1}),
    [](const testing::TestParamInfo<PlanCase> &i) {
        // GoogleTest takes only letters, digits and underscores in a test name, so "north, one
        // turn" becomes "north__one_turn". The names must still differ after this.
        std::string n = i.param.what;
        for (char &ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// The pass runs from 200 to 240 degrees, and no whole turn added or taken off brings that into
// 0..90.
TEST(Plan, NothingWithoutAWayToTheRise) {
    RotorRanges r;
    r.az = {0, 90};
    EXPECT_FALSE(best_plan(r, {}, pass(200, 40, 30)).ok);
}

// Epoch 27004.25 is day 4.25 of 2027, that is 4 January 06:00 UTC. The last digit of each line is
// its checksum, so an edit to the digits must change it too: one day later turns the 8 of the
// first line into a 9.
const char *const kIss =
    "ISS\n"
    "1 25544U 98067A   27004.25000000  .00016717  00000-0  30000-3 0  9998\n"
    "2 25544  51.6400 208.9163 0006317  69.9862 290.1800 15.50000000 10006\n";
// The same set a day later (epoch 27005.25), and one with a bad checksum.
const char *const kIssLater =
    "ISS\n"
    "1 25544U 98067A   27005.25000000  .00016717  00000-0  30000-3 0  9999\n"
    "2 25544  51.6400 208.9163 0006317  69.9862 290.1800 15.50000000 10006\n";
// Another number and another name, so finding it shows that the second file was read as well.
const char *const kSecond =
    "OTHER\n"
    "1 43013U 17073A   27003.87500000  .00000035  00000-0  20000-4 0  9995\n"
    "2 43013  98.7000  45.0000 0012000 200.0000 160.0000 14.20000000460005\n";

// Gives each test an empty directory of its own and collects what the code under test says.
class Files : public testing::Test {
protected:
    // mkdtemp writes the final name over the X's, so it needs a writable array and not a string
    // literal.
    std::string dir = [] {
        char name[] = "/tmp/track-test-XXXXXX";
        return std::string(mkdtemp(name));
    }();
    std::vector<std::string> said;
    Say say = [this](const std::string &l) { said.push_back(l); };
    std::string path(const char *name) const { return dir + "/" + name; }
    // The temporary stream closes at the end of its statement, so the text is on file before the
    // time stamp is set; a later close could stamp the file again.
    void write(const std::string &p, const std::string &text) {
        std::ofstream(p, std::ios::trunc) << text;
        // A new time stamp even within the file system's resolution.
        static long long bump = 0;
        // The counter grows with each write, so two writes within one tick still differ: the first
        // is put 1 s ahead, the next 2 s.
        const auto t = std::filesystem::last_write_time(p) + std::chrono::seconds(++bump);
        std::filesystem::last_write_time(p, t);
    }
    ~Files() override { std::filesystem::remove_all(dir); }
};

TEST_F(Files, SeveralFilesABadSetNamedAndTheRestUsed) {
    write(path("a"), std::string(kIss) + "BAD\n1 99999U 98067A   27004.25000000  .00016717  00000-0  30000-3 0  9990\n"
                                         "2 99999  51.6400 208.9163 0006317  69.9862 290.1800 15.50000000 10006\n");
    write(path("b"), kSecond);
    ElementFiles f({path("a"), path("b")});
    std::string why;
    ASSERT_TRUE(f.load(say, why)) << why;
    ASSERT_NE(f.find("25544"), nullptr);
    ASSERT_NE(f.find("43013"), nullptr);
    // Compares pointers: the name and the number with a leading zero must lead to the same set.
    EXPECT_EQ(f.find("OTHER"), f.find("043013"));
    EXPECT_EQ(f.find("99999"), nullptr);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind(path("a") + ":5: checksum:", 0), 0u) << said[0];
}

TEST_F(Files, UnreadableOrEmptyFileIsNamed) {
    write(path("empty"), "# nothing\n");
    std::string why;
    EXPECT_FALSE(ElementFiles({path("missing")}).load(say, why));
    EXPECT_EQ(why, "cannot read elements file " + path("missing"));
    EXPECT_FALSE(ElementFiles({path("empty")}).load(say, why));
    EXPECT_EQ(why, "no element sets in " + path("empty"));
}

TEST_F(Files, ReadAgainWhenChangedAndLastGoodKeptWhenBad) {
    write(path("a"), kIss);
    ElementFiles f({path("a")});
    std::string why;
    ASSERT_TRUE(f.load(say, why));
    // refresh returns true only when it took up new elements, so both an unchanged file and a bad
    // one give false.
    EXPECT_FALSE(f.refresh(say)) << "nothing changed";
    write(path("a"), kIssLater);
    EXPECT_TRUE(f.refresh(say));
    EXPECT_NEAR(f.find("25544")->elements.epoch, orbit::from_civil(2027, 1, 5, 6, 0, 0), 1e-3);
    said.clear();
    write(path("a"), "garbage\n");
    EXPECT_FALSE(f.refresh(say));
    ASSERT_NE(f.find("25544"), nullptr) << "the last good set is kept";
    EXPECT_NEAR(f.find("25544")->elements.epoch, orbit::from_civil(2027, 1, 5, 6, 0, 0), 1e-3);
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said.back().find("keeping its last good elements"), std::string::npos) << said.back();
    // The bad file is not written again here, so this look finds nothing new to complain of.
    said.clear();
    EXPECT_FALSE(f.refresh(say));
    EXPECT_TRUE(said.empty()) << "a bad file is said once, not at every look";
}

TEST_F(Files, StaleElementsWarnOncePerSatellite) {
    write(path("a"), kIss);
    ElementFiles f({path("a")});
    std::string why;
    ASSERT_TRUE(f.load(say, why));
    const Satellite &s = *f.find("25544");
    // The two calls put the age limit between 13 and 15 days: silence at the first, one message at
    // the second.
    ElementFiles::warn_if_stale(s, s.elements.epoch + 13 * orbit::kSecondsPerDay, say);
    EXPECT_TRUE(said.empty());
    ElementFiles::warn_if_stale(s, s.elements.epoch + 15 * orbit::kSecondsPerDay, say);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("25544 (ISS) are 15.0 days old"), std::string::npos) << said[0];
}

TEST(Clock, ParsesTimeAndRate) {
    std::string why;
    const auto c = parse_clock("2027-01-04T10:45:00Zx30", why);
    ASSERT_TRUE(c) << why;
    EXPECT_EQ(c->rate(), 30);
    // The clock runs on between parsing and reading; 30 s of its time is one real second at this
    // rate.
    EXPECT_NEAR(c->now(), orbit::from_civil(2027, 1, 4, 10, 45, 0), 30.0);
    const auto plain = parse_clock("2027-01-04T10:45:00Z", why);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->rate(), 1);
    // In turn: nothing at all, a rate without a time, an x without a rate, rates of zero, below
    // zero and too high, a thirteenth month, and a word.
    for (const char *bad : {"", "x20", "2027-01-04T10:45:00Zx", "2027-01-04T10:45:00Zx0", "2027-01-04T10:45:00Zx-2",
                            "2027-01-04T10:45:00Zx20000", "2027-13-04T10:45:00Z", "now"})
        EXPECT_FALSE(parse_clock(bad, why)) << bad;
}

TEST(Clock, RunsAtItsRate) {
    const StationClock c(orbit::from_civil(2027, 1, 4, 0, 0, 0), 100);
    const orbit::Instant a = c.now();
    const auto wall = std::chrono::steady_clock::now();
    // Spins instead of sleeping, so that the measured span ends close to 200 ms.
    while (std::chrono::steady_clock::now() - wall < std::chrono::milliseconds(200)) {
    }
    const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    const double ran = c.now() - a;
    // The clock was first read before the wall time and is read last after it, so its span covers
    // at least the 0.2 s waited: 20 s at rate 100.
    EXPECT_GE(ran, 100 * 0.2);
    EXPECT_NEAR(ran / wall_s, 100, 5);
}

}  // namespace
