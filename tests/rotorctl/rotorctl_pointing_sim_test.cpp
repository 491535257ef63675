// rotorctl serve's pointing end to end: recorded passes replayed through
// the real bridge against rotorsim with rotors of several ranges, the
// targets the controller took read from its state file; offsets, the
// deadband, the far side of the zenith, and a range changed while the
// bridge runs. Loopback only; a pass is replayed as fast as the bridge
// answers, since its choices come from the order of targets, not their
// times.
#include "ctl_harness.h"
#include "pointing.h"
#include "passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace {

using namespace ctltest;
using support::AzEl;
using support::run;

long requests_of(const Sim &sim) {
    const State s = sim.state();
    const auto it = s.find("requests");
    return it == s.end() ? -1 : std::stol(it->second);
}

std::string deg(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%g", v);
    return s;
}

// Sets the rotors' ranges before a bridge takes the controller.
void set_ranges(const Sim &sim, double az_min, double az_max, double el_min, double el_max) {
    const std::vector<std::string> link = {"--tcp", sim.tcp(), "--app-id", "1,2"};
    auto as = [&](std::vector<std::string> args) {
        args.insert(args.begin(), link.begin(), link.end());
        return run(ctl(args)).exit_status;
    };
    ASSERT_EQ(as({"logon"}), 0);
    ASSERT_EQ(as({"set-rotor-config", "0", "min_angle=" + deg(az_min), "max_angle=" + deg(az_max)}), 0);
    ASSERT_EQ(as({"set-rotor-config", "1", "min_angle=" + deg(el_min), "max_angle=" + deg(el_max)}), 0);
    ASSERT_EQ(as({"logout"}), 0);
}

AzEl targets_of(const Sim &sim) {
    const State s = sim.state();
    return {std::stod(s.at("rotor0_target")), std::stod(s.at("rotor1_target"))};
}

// The values of \dump_state's limits: "min_az max_az min_el max_el rot_type".
std::string limits_of(Client &c) {
    c.send_text("\\dump_state\n");
    const std::string dump = c.lines(9);
    std::string got;
    for (const char *key : {"min_az=", "max_az=", "min_el=", "max_el=", "rot_type="}) {
        const auto at = dump.find(key);
        if (at == std::string::npos) return "no " + std::string(key) + " in " + dump;
        const auto start = at + std::strlen(key);
        got += (got.empty() ? "" : " ") + dump.substr(start, dump.find('\n', at) - start);
    }
    return got;
}

std::string set(double az, double el) { return "P " + deg(az) + " " + deg(el) + "\n"; }

// Waits for the rotors to stand at their targets, then asks where they are.
bool settled_position(const Sim &sim, Client &c, double &az, double &el) {
    if (!sim.until([](const State &s) { return s.at("rotor0_moving") == "0" && s.at("rotor1_moving") == "0"; }))
        return false;
    return position_of(c.ask("p\n"), az, el);
}

bool same_direction(const AzEl &a, const AzEl &b, double tol) {
    const auto turns_apart = [&](double x, double y) {
        const double d = std::fmod(std::fabs(x - y), 360.0);
        return d < tol || d > 360 - tol;
    };
    return (turns_apart(a.az, b.az) && std::fabs(a.el - b.el) < tol) ||
           (turns_apart(a.az, b.az + 180) && std::fabs(a.el - (180 - b.el)) < tol);
}

std::string text(const AzEl &p) {
    char s[48];
    std::snprintf(s, sizeof s, "(%.3f, %.3f)", p.az, p.el);
    return s;
}

const char *const kPasses[] = {"low-no-crossing", "low-north-anticlockwise", "low-north-clockwise",
                               "mid-north-clockwise", "near-overhead"};
const std::string kKeyhole = "near-overhead";  // exact pointing cannot avoid its steps: not judged

struct RangeRow {
    double az_min, az_max, el_max;
    bool flip;
    const char *id;  // the case's name
};

std::string row_name(const RangeRow &row) {
    return deg(row.az_min) + ".." + deg(row.az_max) + "/0.." + deg(row.el_max) + (row.flip ? " flip" : "");
}

void PrintTo(const RangeRow &row, std::ostream *os) { *os << row_name(row); }

}  // namespace


// The table of the pointing's own tests, end to end for every azimuth range
// and the far side where it matters most (the full table of ranges, with
// and without flip, is the pointing's own test); a row a case, as each
// replays every pass (some 2700 targets).
const RangeRow kRows[] = {
    {0, 360, 90, false, "Az0to360"},          {0, 450, 90, false, "Az0to450"},
    {-180, 180, 90, false, "AzM180to180"},    {-180, 540, 90, false, "AzM180to540"},
    {0, 360, 180, true, "Az0to360Flip"},      {-180, 540, 180, true, "AzM180to540Flip"},
};

class PassReplay : public testing::TestWithParam<RangeRow> {};

// Each pass from a client of its own, as a tracker starts one. The
// controller takes what the pointing on its own would send for the same
// targets, every command points where the tracker asked within the
// rotors' ranges, and no pass has more large steps than the best plan.
TEST_P(PassReplay, FollowsEveryPassAsThePointingAlone) {
    std::vector<std::vector<AzEl>> passes;
    for (const char *file : kPasses) {
        passes.push_back(support::read_pass(std::string(PASSES_DIR) + "/" + file + ".csv"));
        ASSERT_GT(passes.back().size(), 100u) << file;
    }
    const RangeRow &row = GetParam();
    const std::string name = row_name(row);
    Sim sim({"--speed", "720"});
    set_ranges(sim, row.az_min, row.az_max, 0, row.el_max);
    std::vector<std::string> extra;
    if (row.flip) extra.push_back("--flip");
    Bridge bridge({"--tcp", sim.tcp()}, extra);
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();

    rotorctl::RotorRanges ranges;
    ranges.az = {row.az_min, row.az_max};
    ranges.el = {0, row.el_max};
    rotorctl::PointingOptions options;
    options.flip = row.flip;
    rotorctl::Pointing alone(options);
    alone.set_ranges(ranges);
    {
        // Where the rotors stand decides the very first command.
        Client c(bridge.port);
        double az = 0, el = 0;
        ASSERT_TRUE(position_of(c.ask("p\n"), az, el));
        alone.position(az, el);
    }
    for (std::size_t k = 0; k < passes.size(); ++k) {
        SCOPED_TRACE(kPasses[k]);
        const std::vector<AzEl> &pass = passes[k];
        Client c(bridge.port);
        alone.new_client();
        std::vector<AzEl> taken;
        std::vector<std::vector<AzEl>> choices;
        for (const AzEl &t : pass) {
            ASSERT_EQ(c.ask(set(t.az, t.el)), "RPRT 0\n") << text(t);
            const AzEl got = targets_of(sim);
            const rotorctl::Aim a = alone.target(t.az, t.el);
            ASSERT_EQ(a.kind, rotorctl::Aim::Send);
            // The state file has the float sent to three places.
            ASSERT_NEAR(got.az, a.az, 2e-3) << text(t);
            ASSERT_NEAR(got.el, a.el, 2e-3) << text(t);
            ASSERT_TRUE(same_direction(got, t, 2e-3)) << text(got) << " for " << text(t);
            ASSERT_TRUE(got.az >= row.az_min && got.az <= row.az_max && got.el >= 0 && got.el <= row.el_max)
                << text(got);
            taken.push_back(got);
            const rotorctl::Candidates cand = rotorctl::candidates_for(ranges, options, t.az, t.el);
            choices.emplace_back();
            for (std::size_t i = 0; i < cand.count; ++i) choices.back().push_back({cand.at[i].az, cand.at[i].el});
        }
        const std::size_t from = support::judged_from(pass);
        const int ours = support::large_steps(taken, from);
        const int fewest = support::large_steps(support::best_plan(choices, from), from);
        if (kPasses[k] == kKeyhole)
            std::printf("%s on %s: %d large steps, best plan %d\n", kPasses[k], name.c_str(), ours, fewest);
        else
            EXPECT_LE(ours, fewest);
    }
    EXPECT_EQ(bridge.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(PointingThroughTheBridge, PassReplay, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<RangeRow> &p) { return std::string(p.param.id); });

// A monitor that connects every other target (every 2 s of a pass at a
// target a second), reads the position and goes, changes nothing: the
// controller takes the same commands as for the tracker alone. Only a
// client that sets targets begins a pass.
TEST(PointingThroughTheBridge, AMonitorChangesNoCommand) {
    const struct {
        double az_min, az_max;
        const char *pass;
    } cases[] = {
        {0, 450, "low-north-clockwise"},
        {0, 450, "mid-north-clockwise"},
        {0, 450, "low-north-anticlockwise"},
        {-180, 540, "low-north-clockwise"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(deg(k.az_min) + ".." + deg(k.az_max) + " " + k.pass);
        const std::vector<AzEl> pass = support::read_pass(std::string(PASSES_DIR) + "/" + k.pass + ".csv");
        ASSERT_GT(pass.size(), 100u);
        Sim sim({"--speed", "720"});
        set_ranges(sim, k.az_min, k.az_max, 0, 90);
        Bridge bridge({"--tcp", sim.tcp()});
        ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
        rotorctl::RotorRanges ranges;
        ranges.az = {k.az_min, k.az_max};
        rotorctl::Pointing alone;
        alone.set_ranges(ranges);
        Client tracker(bridge.port);
        double az = 0, el = 0;
        ASSERT_TRUE(position_of(tracker.ask("p\n"), az, el));
        alone.position(az, el);
        std::size_t monitors = 0;
        for (std::size_t i = 0; i < pass.size(); ++i) {
            const AzEl &t = pass[i];
            ASSERT_EQ(tracker.ask(set(t.az, t.el)), "RPRT 0\n") << text(t);
            const rotorctl::Aim a = alone.target(t.az, t.el);
            ASSERT_EQ(a.kind, rotorctl::Aim::Send);
            const AzEl got = targets_of(sim);
            ASSERT_NEAR(got.az, a.az, 2e-3) << "target " << i << " " << text(t) << " after " << monitors
                                            << " monitors";
            ASSERT_NEAR(got.el, a.el, 2e-3) << "target " << i << " " << text(t);
            if (i % 2 == 1) {
                Client monitor(bridge.port);
                ASSERT_TRUE(position_of(monitor.ask("p\n"), az, el));
                ++monitors;
            }
        }
        EXPECT_EQ(bridge.stop(), 0);
    }
}

// The offsets are added to every target and taken off every position and
// limit reported; past the zenith a client is told where the antenna
// looks.
TEST(PointingThroughTheBridge, ClientsSeeTheirOwnDegrees) {
    Sim sim({"--speed", "720"});
    set_ranges(sim, 0, 450, 0, 180);
    {
        Bridge bridge({"--tcp", sim.tcp()}, {"--az-offset", "10", "--el-offset", "-2"});
        ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
        Client c(bridge.port);
        // Without --flip the rotor's 182 is past the zenith: 90 at most.
        EXPECT_EQ(limits_of(c), "-10.000000 440.000000 2.000000 90.000000 AzEl");
        EXPECT_EQ(c.ask(set(100, 30)), "RPRT 0\n");
        const AzEl got = targets_of(sim);
        EXPECT_EQ(got.az, 110);
        EXPECT_EQ(got.el, 28);
        double az = 0, el = 0;
        ASSERT_TRUE(settled_position(sim, c, az, el));
        EXPECT_TRUE(near(az, 100, 0.05) && near(el, 30, 0.05)) << az << " " << el;
        EXPECT_EQ(c.ask(set(100, 1)), "RPRT -21\n");  // the rotor would read -1
        EXPECT_EQ(c.ask(set(100, 181)), "RPRT -1\n");  // no target at all
        EXPECT_EQ(c.ask(set(200, 170)), "RPRT -21\n");  // the rotor reaches 168, over the zenith
        EXPECT_EQ(targets_of(sim).el, 28);
        EXPECT_EQ(bridge.stop(), 0);
    }
    {
        Bridge bridge({"--tcp", sim.tcp()}, {"--flip"});
        ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
        Client c(bridge.port);
        EXPECT_EQ(limits_of(c), "0.000000 450.000000 0.000000 180.000000 AzEl");
        // Clockwise from 10 the plain turn has the room for a pass.
        EXPECT_EQ(c.ask(set(10, 20)), "RPRT 0\n");
        EXPECT_EQ(c.ask(set(11, 21)), "RPRT 0\n");
        AzEl got = targets_of(sim);
        EXPECT_EQ(got.az, 11);
        EXPECT_EQ(got.el, 21);
        // Anticlockwise from 10 it has not: of the turns that have, the far
        // side is nearer than 370.
        EXPECT_EQ(c.ask("S\n"), "RPRT 0\n");
        EXPECT_EQ(c.ask(set(10, 20)), "RPRT 0\n");
        EXPECT_EQ(c.ask(set(9, 21)), "RPRT 0\n");
        got = targets_of(sim);
        EXPECT_EQ(got.az, 189);
        EXPECT_EQ(got.el, 159);
        double az = 0, el = 0;
        ASSERT_TRUE(settled_position(sim, c, az, el));
        EXPECT_TRUE(near(az, 9, 0.05) && near(el, 21, 0.05)) << az << " " << el;
        EXPECT_EQ(bridge.stop(), 0);
    }
}

// A target within the deadband of the last one sent is answered and not
// sent; a stop or a park clears it.
TEST(PointingThroughTheBridge, TheDeadbandSparesTheController) {
    Sim sim({"--speed", "720"});
    Bridge bridge({"--tcp", sim.tcp()}, {"--deadband", "1", "--park", "180,10"});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);
    const struct {
        const char *request;
        bool sent;        // an exchange with the controller
        const char *now;  // rotor targets afterwards
    } cases[] = {
        {"P 100 30\n", true, "100.000 30.000"},
        {"P 100.5 30.5\n", false, "100.000 30.000"},
        {"P 100.9 29.1\n", false, "100.000 30.000"},
        {"P 101.2 30\n", true, "101.200 30.000"},
        {"P 101.2 31.3\n", true, "101.200 31.300"},
        {"S\n", true, nullptr},
        {"P 101.2 31.3\n", true, "101.200 31.300"},
        {"K\n", true, "180.000 10.000"},
        {"P 180.5 10\n", true, "180.500 10.000"},
        {"+P 180.2 10.2\n", false, "180.500 10.000"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.request);
        const long before = requests_of(sim);
        const std::string reply = c.ask(k.request);
        EXPECT_NE(reply.find("RPRT 0\n"), std::string::npos) << reply;
        if (k.sent)
            EXPECT_GT(requests_of(sim), before);
        else
            EXPECT_EQ(requests_of(sim), before);
        if (k.now) {
            const State s = sim.state();
            EXPECT_EQ(s.at("rotor0_target") + " " + s.at("rotor1_target"), k.now);
        }
    }
    EXPECT_EQ(bridge.stop(), 0);
}

// A new client's targets begin a pass of their own: the turn is chosen
// for its direction, not kept from the last client's pass.
TEST(PointingThroughTheBridge, ANewClientBeginsAPass) {
    Sim sim({"--speed", "720"});
    set_ranges(sim, 0, 450, 0, 90);
    Bridge bridge({"--tcp", sim.tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    std::vector<double> taken;
    {
        Client a(bridge.port);
        for (const double az : {5, 4}) {
            EXPECT_EQ(a.ask(set(az, 20)), "RPRT 0\n");
            taken.push_back(targets_of(sim).az);
        }
    }
    Client b(bridge.port);
    for (const double az : {6, 7, 8}) {
        EXPECT_EQ(b.ask(set(az, 20)), "RPRT 0\n");
        taken.push_back(targets_of(sim).az);
    }
    // Kept from the first client's pass it would go on at 367, 368.
    EXPECT_EQ(taken, (std::vector<double>{5, 364, 366, 7, 8}));
    EXPECT_EQ(bridge.stop(), 0);
}

// A target on its own, a one-off P after the rotors have come to rest
// elsewhere, goes the nearest way inside the range on every azimuth range,
// from the client that put them there as from another; of two equally
// near, the one nearer the middle of the range.
TEST(PointingThroughTheBridge, ASingleTargetGoesTheNearestWay) {
    const struct {
        double az_min, az_max, from, to, want;
    } cases[] = {
        {0, 360, 10, 350, 350},      {0, 360, 300, 0, 360},       {0, 360, 100, 0, 0},
        {0, 450, 10, 350, 350},      {0, 450, 400, 60, 420},      {0, 450, 100, 60, 60},
        {0, 450, 300, 30, 390},      {-180, 180, 160, 180, 180},  {-180, 180, -160, 180, -180},
        {-180, 180, 90, 300, -60},   {-180, 540, 10, 350, -10},   {-180, 540, 90, 300, -60},
        {-180, 540, 350, 10, 370},   {-180, 540, 500, 100, 460},  {-180, 540, 0, 180, 180},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(deg(k.from) + " to " + deg(k.to) + " on " + deg(k.az_min) + ".." + deg(k.az_max));
        Sim sim({"--speed", "720"});
        set_ranges(sim, k.az_min, k.az_max, 0, 90);
        enum From { Read, SameClient, OtherClient };
        for (const From from : {Read, SameClient, OtherClient}) {
            SCOPED_TRACE(from == Read ? "as read" : from == SameClient ? "after the same client's" : "after another's");
            // The rotors stand at `from` before the bridge starts.
            for (const std::vector<std::string> &step :
                 {std::vector<std::string>{"logon"}, {"set-angles", deg(k.from), "20", "--wait"}, {"logout"}}) {
                std::vector<std::string> args = {"--tcp", sim.tcp(), "--app-id", "1,2"};
                args.insert(args.end(), step.begin(), step.end());
                ASSERT_EQ(run(ctl(args)).exit_status, 0) << step[0];
            }
            Bridge bridge({"--tcp", sim.tcp()});
            ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
            Client a(bridge.port);
            if (from != Read) {
                ASSERT_EQ(a.ask(set(k.from, 20)), "RPRT 0\n");
                ASSERT_EQ(targets_of(sim).az, k.from);
            }
            Client b(bridge.port);
            EXPECT_EQ((from == OtherClient ? b : a).ask(set(k.to, 20)), "RPRT 0\n");
            EXPECT_EQ(targets_of(sim).az, k.want);
            EXPECT_EQ(bridge.stop(), 0);
        }
    }
}

// The park position is the rotors' own angles, reached exactly whatever
// turn they stand on: a park unwinds. One outside the range is said once
// and refused.
TEST(PointingThroughTheBridge, AParkGoesToItsOwnAnglesExactly) {
    const struct {
        double az_min, az_max;
        const char *park;
        double from, want_az, want_el;
    } cases[] = {
        {0, 360, "360,0", 10, 360, 0},     {0, 450, "400,5", 30, 400, 5},
        {-180, 180, "-180,0", 170, -180, 0}, {-180, 540, "500,10", 100, 500, 10},
        {-180, 540, "-90,0", 300, -90, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.park) + " on " + deg(k.az_min) + ".." + deg(k.az_max));
        Sim sim({"--speed", "720"});
        set_ranges(sim, k.az_min, k.az_max, 0, 90);
        Bridge bridge({"--tcp", sim.tcp()}, {"--park", k.park});
        ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
        Client c(bridge.port);
        ASSERT_EQ(c.ask(set(k.from, 20)), "RPRT 0\n");
        EXPECT_EQ(c.ask("K\n"), "RPRT 0\n");
        const AzEl got = targets_of(sim);
        EXPECT_EQ(got.az, k.want_az);
        EXPECT_EQ(got.el, k.want_el);
        EXPECT_EQ(bridge.count_logged("park position"), 0u) << bridge.proc->err_text();
        EXPECT_EQ(bridge.stop(), 0);
    }
    Sim sim({"--speed", "720"});
    set_ranges(sim, 0, 360, 0, 90);
    Bridge bridge({"--tcp", sim.tcp()}, {"--park", "400,0"});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);
    ASSERT_EQ(c.ask(set(30, 20)), "RPRT 0\n");
    EXPECT_EQ(c.ask("K\n"), "RPRT -21\n");
    EXPECT_EQ(c.ask("+K\n"), "park:\nRPRT -21\n");
    EXPECT_EQ(targets_of(sim).az, 30);
    EXPECT_EQ(bridge.count_logged("the park position 400,0 is outside the rotors' range"), 1u)
        << bridge.proc->err_text();
    EXPECT_EQ(bridge.stop(), 0);
}

// --park-idle: no target from any client for that long, and the station
// parks, once, with one log line; targets that keep coming keep it from
// parking.
TEST(PointingThroughTheBridge, AnIdleStationParks) {
    Sim sim({"--speed", "720"});
    set_ranges(sim, 0, 450, 0, 90);
    const double idle = 1.0;
    Bridge bridge({"--tcp", sim.tcp()}, {"--park", "400,5", "--park-idle", "1"});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);
    // The bridge may have idled at its start already (a busy machine).
    const std::size_t before = bridge.count_logged("no target for");
    // Targets closer together than the idle time: no park between them.
    auto last = std::chrono::steady_clock::now();
    double longest = 0;
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(c.ask(set(100 + i, 20)), "RPRT 0\n");
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
        std::this_thread::sleep_for(150ms);
    }
    if (longest < idle * 0.8) {
        EXPECT_EQ(bridge.count_logged("no target for"), before) << bridge.proc->err_text();
        EXPECT_EQ(targets_of(sim).az, 111);
    }
    // Then none: it parks at the exact angles.
    ASSERT_TRUE(sim.until([](const State &s) { return s.at("rotor0_target") == "400.000"; }))
        << bridge.proc->err_text();
    EXPECT_EQ(sim.state().at("rotor1_target"), "5.000");
    for (int i = 0; i < 100 && bridge.count_logged("no target for 1 s: parked") == before; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(bridge.count_logged("no target for 1 s: parked"), before + 1) << bridge.proc->err_text();
    // Parked: no second park without a target in between.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(bridge.count_logged("no target for"), before + 1) << bridge.proc->err_text();
    // A target, and idle again: parked again.
    ASSERT_EQ(c.ask(set(200, 20)), "RPRT 0\n");
    EXPECT_EQ(targets_of(sim).az, 200);
    ASSERT_TRUE(sim.until([](const State &s) { return s.at("rotor0_target") == "400.000"; }))
        << bridge.proc->err_text();
    EXPECT_EQ(bridge.stop(), 0);
    EXPECT_EQ(bridge.count_logged("no target for 1 s: parked"), before + 2) << bridge.proc->err_text();
}

// A rotor's range changed while the bridge runs is used once the link has
// been reopened: the ranges are read again at every connect.
TEST(PointingThroughTheBridge, ARangeChangedWhileServingIsReadAtTheReconnect) {
    // Each TCP connection is dropped after 12 replies: the connect takes 4.
    Sim sim({"--speed", "720", "--drop-after", "12"}, 0, /*pty=*/true);
    ASSERT_FALSE(sim.pty().empty());
    set_ranges(sim, 0, 450, 0, 90);
    Bridge bridge({"--tcp", sim.tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);
    EXPECT_EQ(limits_of(c), "0.000000 450.000000 0.000000 90.000000 AzEl");
    EXPECT_EQ(c.ask(set(5, 20)), "RPRT 0\n");
    EXPECT_EQ(c.ask(set(4, 20)), "RPRT 0\n");
    EXPECT_EQ(targets_of(sim).az, 364);  // the turn with room anticlockwise

    // Over the pty, as the bridge's own identifier (which holds the controller).
    ASSERT_FALSE(bridge.app_id.empty());
    ASSERT_EQ(run(ctl({"--serial", sim.pty(), "--app-id", bridge.app_id, "set-rotor-config", "0",
                       "min_angle=-180", "max_angle=180"}))
                  .exit_status,
              0);
    EXPECT_EQ(limits_of(c), "0.000000 450.000000 0.000000 90.000000 AzEl");  // not read yet
    for (int i = 0; i < 40 && bridge.count_logged("reconnected to") == 0; ++i) {
        c.ask("p\n");
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(bridge.count_logged("reconnected to"), 1u) << bridge.proc->err_text();
    EXPECT_EQ(limits_of(c), "-180.000000 180.000000 0.000000 90.000000 AzEl");
    EXPECT_EQ(c.ask(set(3, 20)), "RPRT 0\n");
    EXPECT_EQ(targets_of(sim).az, 3);  // 363 is out of range now
    EXPECT_EQ(c.ask(set(270, 20)), "RPRT 0\n");
    EXPECT_EQ(targets_of(sim).az, -90);
    EXPECT_EQ(bridge.stop(), 0);
}
