// serve --track end to end: the real bridge on a fast station clock against
// rotorsim, a generated ISS-like set and skyfield as the oracle of where
// the satellite is. The rotors are to wait at the rise at AOS, every target
// of the pass is the satellite's direction at the log's time, the rotors
// take no large step the plan did not foresee, and they park after LOS.
// Loopback only.
#include "ctl_harness.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ctltest;
using nlohmann::json;

// A set whose pass over 48.1 N, 11.6 E rises at 2027-01-04T10:53:15Z in the
// west-south-west (260.6) and sets in the east (70.4) through the north, so
// that a rotor of 0..450 degrees follows it on one turn without an unwind.
const char *const kTle =
    "ISS\n"
    "1 25544U 98067A   27004.25000000  .00016717  00000-0  30000-3 0  9998\n"
    "2 25544  51.6400 208.9163 0006317  69.9862 290.1800 15.50000000 10006\n";
constexpr double kRiseAz = 260.63;

std::vector<json> log_lines(const std::string &path) {
    std::vector<json> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(json::parse(line, nullptr, false));
    return out;
}

bool has_event(const std::vector<json> &lines, const char *event) {
    for (const json &j : lines)
        if (j.value("event", "") == event) return true;
    return false;
}

double az_apart(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// Skyfield's az, el at each time.
std::vector<std::pair<double, double>> oracle(const std::string &tle, const std::vector<std::string> &times,
                                              const std::string &scratch) {
    const std::string in = scratch + "/times";
    std::ofstream(in) << [&] {
        std::string all;
        for (const std::string &t : times) all += t + "\n";
        return all;
    }();
    const Ran r = support::run({"sh", "-c", std::string("/usr/bin/python3 ") + TRACK_ORACLE + " " + tle +
                                                " 48.1 11.6 0 < " + in});
    std::vector<std::pair<double, double>> out;
    std::istringstream lines(r.out);
    for (double az, el; lines >> az >> el;) out.emplace_back(az, el);
    EXPECT_EQ(out.size(), times.size()) << r.err;
    return out;
}

TEST(TrackSim, WaitsAtTheRiseFollowsThePassAndParks) {
    Sim sim({"--speed", "30"});
    const std::vector<std::string> link = {"--tcp", sim.tcp(), "--app-id", "1,2"};
    auto as = [&](std::vector<std::string> args) {
        args.insert(args.begin(), link.begin(), link.end());
        return support::run(ctl(args)).exit_status;
    };
    ASSERT_EQ(as({"logon"}), 0);
    ASSERT_EQ(as({"set-rotor-config", "0", "min_angle=0", "max_angle=450"}), 0);
    ASSERT_EQ(as({"set-rotor-config", "1", "min_angle=0", "max_angle=90"}), 0);
    ASSERT_EQ(as({"logout"}), 0);

    support::TempDir scratch;
    const std::string tle = scratch.path("iss.tle"), log = scratch.path("log");
    std::ofstream(tle) << kTle;
    // 8 minutes before AOS at 20 times as fast: 25 s to the rise, 33 s of pass.
    Bridge bridge(link, {"--track", "25544", "--elements", tle, "--qth", "48.1,11.6", "--clock",
                         "2027-01-04T10:45:00Zx20", "--log", log, "--park", "0,0", "--park-after"});
    ASSERT_TRUE(bridge.connected);

    // Until LOS: the rotors' targets as they change, and whether they stood
    // at the rise before the log said AOS.
    bool waiting_at_aos = false, at_rise = false;
    std::vector<double> az_targets;
    std::vector<json> lines;
    for (int i = 0; i < 1800 && !has_event(lines, "los"); ++i) {
        const State s = sim.state();
        lines = log_lines(log);
        const bool aos = has_event(lines, "aos");
        if (s.count("rotor0_angle") && s.count("rotor1_angle") && s.count("rotor0_target")) {
            const bool standing = std::fabs(std::stod(s.at("rotor0_angle")) - kRiseAz) < 1 &&
                                  std::fabs(std::stod(s.at("rotor1_angle"))) < 1 && s.at("rotor0_moving") == "0";
            if (!aos && standing) at_rise = true;
            if (aos && !waiting_at_aos) waiting_at_aos = at_rise;
            const double target = std::stod(s.at("rotor0_target"));
            // The log is read after the state: a park seen there follows a LOS seen here.
            if (at_rise && !has_event(lines, "los") && (az_targets.empty() || az_targets.back() != target))
                az_targets.push_back(target);
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(has_event(lines, "los")) << "no LOS in the log; stderr: " << bridge.proc->err_text();
    EXPECT_TRUE(waiting_at_aos) << "the rotors were not standing at the rise when the pass began";

    // The plan: the one way to look at the rise, no large step foreseen.
    int planned_large = -1;
    for (const json &j : lines)
        if (j.value("event", "") == "track") {
            EXPECT_NEAR(j.value("turn_az", 0.0), kRiseAz, 0.1) << j.dump();
            planned_large = j.value("large_steps", -1);
            break;
        }
    EXPECT_EQ(planned_large, 0);
    // The state file is read every 50 ms, a second of sky at 20 times as
    // fast, in which this pass turns up to 4 degrees.
    int large = 0;
    for (std::size_t k = 1; k < az_targets.size(); ++k) large += std::fabs(az_targets[k] - az_targets[k - 1]) > 10;
    EXPECT_LE(large, planned_large) << "rotor 0's targets jumped beyond the plan:" << [&] {
        std::string all;
        for (double t : az_targets) all += " " + std::to_string(t);
        return all;
    }();
    ASSERT_GT(az_targets.size(), 5u) << "the rotors hardly followed the pass";
    // Past north on the same turn, not unwound to the set's 70 degrees.
    EXPECT_GT(az_targets.back(), 420) << "the pass ended on another turn";

    // Every target of the pass against skyfield at the log's time.
    std::vector<std::string> times;
    std::vector<json> targets;
    bool in_pass = false;
    for (const json &j : lines) {
        const std::string event = j.value("event", "");
        if (event == "aos") in_pass = true;
        if (event == "los") break;
        if (in_pass && event == "target" && j.value("frontend", "") == "track") {
            times.push_back(j.value("time", ""));
            targets.push_back(j);
        }
    }
    ASSERT_GT(targets.size(), 30u) << "fewer targets than a pass of 33 s wants";
    const auto truth = oracle(tle, times, scratch.path(""));
    for (std::size_t k = 0; k < truth.size() && k < targets.size(); ++k) {
        SCOPED_TRACE(targets[k].dump());
        // A target is computed a few ms of real time before the log stamps
        // it: at 20 times as fast, under a degree of the sky.
        EXPECT_LT(az_apart(targets[k].value("target_az", 0.0), truth[k].first), 1.5);
        EXPECT_NEAR(targets[k].value("target_el", 0.0), std::max(truth[k].second, 0.0), 1.5);
    }

    // Parked after LOS: at the park's own angles 0,0, 70 degrees past north
    // unwound back to the start of the range.
    EXPECT_TRUE(sim.until([](const State &s) {
        return s.count("rotor0_target") && std::fabs(std::stod(s.at("rotor0_target"))) < 0.01 &&
               std::fabs(std::stod(s.at("rotor1_target"))) < 0.01;
    })) << "not parked after LOS: rotor 0 to " << sim.number("rotor0_target") << ", rotor 1 to "
        << sim.number("rotor1_target");
}

// What serve --track refuses before it starts: exit 2 with the reason for
// bad input, 3 naming an element file it cannot use.
TEST(TrackServe, RefusesBadInputWithItsStatus) {
    support::TempDir scratch;
    const std::string tle = scratch.path("iss.tle"), empty = scratch.path("empty.tle");
    std::ofstream(tle) << kTle;
    std::ofstream(empty) << "# no sets\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--track", "99999", "--elements", tle, "--qth", "48,11"}, 2, "99999 is not in the element files"},
        {{"--track", "jupiter", "--elements", tle, "--qth", "48,11"}, 2, "jupiter is not in the element files"},
        {{"--track", "25544", "--elements", tle}, 2, "--track needs --qth or --locator"},
        {{"--track", "25544", "--qth", "48,11"}, 2, "--track 25544 needs --elements"},
        {{"--track", "25544", "--elements", tle, "--qth", "91,11"}, 2, "latitude"},
        {{"--track", "25544", "--elements", tle, "--qth", "48,181"}, 2, "longitude"},
        {{"--track", "25544", "--elements", tle, "--qth", "48,11,10001"}, 2, "height"},
        {{"--track", "25544", "--elements", tle, "--locator", "ZZ99"}, 2, "--locator"},
        {{"--track", "25544", "--elements", tle, "--qth", "48,11", "--park-after"}, 2, "--park"},
        {{"--track", "25544", "--elements", tle, "--qth", "48,11", "--clock", "yesterday"}, 2, "--clock"},
        {{"--track", "25544", "--elements", tle, "--qth", "48,11", "--clock", "2027-01-04T10:00:00Zx0"}, 2, "rate"},
        {{"--track", "25544,", "--elements", tle, "--qth", "48,11"}, 2, "an empty name"},
        {{"--track", "25544", "--elements", scratch.path("missing"), "--qth", "48,11"}, 3,
         "cannot read elements file " + scratch.path("missing")},
        {{"--track", "25544", "--elements", tle + "," + empty, "--qth", "48,11"}, 3, "no element sets in " + empty},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {"--tcp", "127.0.0.1:1", "--app-id", "1,2", "serve", "--listen", "127.0.0.1:0",
                                         "--id-file", scratch.path("id")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Ran r = support::run(ctl(argv));
        SCOPED_TRACE(c.says);
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

std::size_t track_targets_after_stop(const std::vector<json> &lines) {
    std::size_t n = 0;
    bool stopped = false;
    for (const json &j : lines) {
        if (j.value("event", "") == "stop") stopped = true;
        n += stopped && j.value("event", "") == "target" && j.value("frontend", "") == "track";
    }
    return n;
}

// A stop from another front end suspends the tracker in its pass; the web
// console's /api/passes says so, and POST /api/track takes the pass up again.
TEST(TrackSim, StopSuspendsUntilResumed) {
    Sim sim({"--speed", "30"});
    support::TempDir scratch;
    const std::string tle = scratch.path("iss.tle"), log = scratch.path("log");
    std::ofstream(tle) << kTle;
    // In the pass already, at ten times as fast.
    Bridge bridge({"--tcp", sim.tcp(), "--app-id", "1,2"},
                  {"--track", "25544", "--elements", tle, "--qth", "48.1,11.6", "--clock", "2027-01-04T10:55:00Zx10",
                   "--log", log, "--http", "127.0.0.1:0"});
    ASSERT_TRUE(bridge.connected);
    std::string url;
    ASSERT_TRUE(bridge.proc->wait_line(false, "^http://127\\.0\\.0\\.1:[0-9]+/$", &url));
    const auto curl = [&](const std::vector<std::string> &args) {
        std::vector<std::string> argv = {"curl", "-s", "--max-time", "10"};
        argv.insert(argv.end(), args.begin(), args.end());
        return support::run(argv).out;
    };
    std::vector<json> lines;
    const auto wait_log = [&](auto pred) {
        for (int i = 0; i < 600; ++i) {
            lines = log_lines(log);
            if (pred()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    ASSERT_TRUE(wait_log([&] { return has_event(lines, "aos"); })) << bridge.proc->err_text();
    const json during = json::parse(curl({url + "api/passes"}), nullptr, false);
    ASSERT_TRUE(during.is_object()) << during;
    EXPECT_EQ(during["current"].value("body", ""), "25544") << during;
    EXPECT_FALSE(during.value("suspended", true));
    EXPECT_GT(during["current"]["track"].size(), 50u) << "the pass every 10 s";

    Client c(bridge.port);
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.ask("S\n"), "RPRT 0\n");
    bool suspended = false;
    for (int i = 0; i < 100 && !suspended; ++i) {
        suspended = json::parse(curl({url + "api/passes"}), nullptr, false).value("suspended", false);
        if (!suspended) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(suspended) << "/api/passes never said the tracker was stopped";
    // Targets come 40 ms apart while tracking: none since the stop.
    EXPECT_EQ(track_targets_after_stop(log_lines(log)), 0u);

    EXPECT_NE(curl({"-X", "POST", url + "api/track"}).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(wait_log([&] { return track_targets_after_stop(lines) > 0; })) << "no target after the resume";
    EXPECT_FALSE(json::parse(curl({url + "api/passes"}), nullptr, false).value("suspended", true));
}

}  // namespace
