// The web console over the bridge's real link keeper, the library and
// rotorsim: every route moves (or reads) the simulated controller, the event
// stream follows the rotors, a hundred streams share one reading, the log
// records targets and motion, and a lost link shows.
#include "keeper_station.h"
#include "position_log.h"
#include "web_harness.h"

#include "support/process.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

using namespace webtest;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

double state_number(const support::SimProcess &sim, const std::string &key) {
    const auto s = sim.state();
    const auto it = s.find(key);
    return it == s.end() ? NAN : std::stod(it->second);
}

// Polls rotorsim's state file until the predicate holds (bounded).
template <typename F>
bool until(F pred, std::chrono::milliseconds limit = 10s) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return pred();
}

// rotorsim at 20 degrees a second, the station over it, a console on it.
class WebLink : public ::testing::Test {
protected:
    support::SimProcess sim{{"--tcp", "127.0.0.1:0", "--speed", "20"}};
    std::unique_ptr<KeeperStation> station;

    void SetUp() override {
        ASSERT_TRUE(sim.started()) << sim.error_text();
        station = std::make_unique<KeeperStation>(sim.tcp_port(), 10, 5);
        ASSERT_TRUE(station->wait_up()) << "the link keeper did not reach rotorsim";
    }

    double angle(int rotor) { return state_number(sim, "rotor" + std::to_string(rotor) + "_angle"); }
    double target(int rotor) { return state_number(sim, "rotor" + std::to_string(rotor) + "_target"); }
    bool moving() {
        return state_number(sim, "rotor0_moving") == 1 || state_number(sim, "rotor1_moving") == 1;
    }
};

int status_of(const Result &res) { return res ? res->status : -1; }

Result post(Client &c, const char *path, const std::string &body = "") {
    return c.Post(path, body, "application/json");
}

TEST_F(WebLink, EveryRouteReachesTheController) {
    Console web(*station, loopback_options());
    ASSERT_TRUE(web.started());
    const auto c = web.client();

    const auto first = c->Get("/api/position");
    ASSERT_TRUE(first);
    json p = json::parse(first->body);
    EXPECT_EQ(p["link"], "up");
    EXPECT_NEAR(p["az"].get<double>(), angle(0), 0.01);
    EXPECT_NEAR(p["el"].get<double>(), angle(1), 0.01);
    EXPECT_TRUE(p["target_az"].is_null());

    ASSERT_EQ(status_of(post(*c, "/api/target", R"({"az":40,"el":20})")), 200);
    EXPECT_TRUE(until([&] { return target(0) == 40 && target(1) == 20; }))
        << target(0) << " " << target(1);
    p = json::parse(c->Get("/api/position")->body);
    EXPECT_DOUBLE_EQ(p["target_az"].get<double>(), 40);
    EXPECT_DOUBLE_EQ(p["target_el"].get<double>(), 20);

    // One axis alone: the other keeps its target.
    ASSERT_EQ(status_of(post(*c, "/api/target", R"({"az":60})")), 200);
    EXPECT_TRUE(until([&] { return target(0) == 60; }));
    EXPECT_EQ(target(1), 20);

    // A bad value changes nothing.
    EXPECT_EQ(status_of(post(*c, "/api/target", R"({"az":800,"el":0})")), 400);
    EXPECT_EQ(status_of(post(*c, "/api/target", R"({"az":"east"})")), 400);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(target(0), 60);

    // The position follows the rotor.
    ASSERT_TRUE(until([&] { return angle(0) > 5; }));
    p = json::parse(c->Get("/api/position")->body);
    EXPECT_GT(p["az"].get<double>(), 5);

    ASSERT_EQ(status_of(post(*c, "/api/stop")), 200);
    EXPECT_TRUE(until([&] { return !moving(); }, 2s));
    const double stopped_at = angle(0);
    EXPECT_LT(stopped_at, 59);
    std::this_thread::sleep_for(300ms);
    EXPECT_NEAR(angle(0), stopped_at, 0.01) << "stopped";

    ASSERT_EQ(status_of(post(*c, "/api/park")), 200);
    EXPECT_TRUE(until([&] { return target(0) == 10 && target(1) == 5; }))
        << target(0) << " " << target(1);
    EXPECT_TRUE(until([&] { return std::fabs(angle(0) - 10) < 0.01; }));
}

// Events of one stream of the console, for up to for_how_long or until
// enough (0: no count limit) came.
EventStream read_events(const Console &web, std::chrono::milliseconds for_how_long, std::size_t enough = 0) {
    auto c = web.client();
    c->set_read_timeout(10);
    return read_events(*c, for_how_long, enough);
}

TEST_F(WebLink, EventsFollowTheRotorFastWhileItMovesAndSlowlyWhenStill) {
    Console web(*station, loopback_options());
    ASSERT_TRUE(web.started());
    ASSERT_EQ(status_of(post(*web.client(), "/api/target", R"({"az":70,"el":0})")), 200);
    ASSERT_TRUE(until([&] { return moving(); }, 2s));
    const EventStream moving_events = read_events(web, 2000ms);
    ASSERT_GE(moving_events.events.size(), 10u) << "at least 5 a second while moving";
    double before = -1;
    for (const json &e : moving_events.events) {
        const double az = e["az"].get<double>();
        EXPECT_GE(az, before) << "the rotor turns one way";
        before = az;
    }
    EXPECT_GT(moving_events.events.back()["az"].get<double>(),
              moving_events.events.front()["az"].get<double>() + 20);
    EXPECT_EQ(moving_events.events.back()["moving"], true);

    ASSERT_TRUE(until([&] { return !moving(); }));
    std::this_thread::sleep_for(300ms);
    const EventStream still = read_events(web, 3100ms);
    EXPECT_GE(still.events.size(), 3u);
    EXPECT_LE(still.events.size(), 5u) << "once a second when still";
    ASSERT_FALSE(still.events.empty());
    EXPECT_NEAR(still.events.back()["az"].get<double>(), 70, 0.01);
    EXPECT_NEAR(still.events.back()["az"].get<double>(), angle(0), 0.01);
}

// Counts the station's readings, whoever made them.
struct Readings final : rotorctl::StationObserver {
    std::atomic<std::size_t> n{0};
    void target_sent(rotorctl::StationRequest::Kind, const rotorctl::Origin &,
                     const rotorctl::StationStatus &) override {}
    void position_read(const rotorctl::StationStatus &) override { ++n; }
};

TEST_F(WebLink, AHundredStreamsAtOnceShareOneReading) {
    auto options = loopback_options();
    Console web(*station, options);
    ASSERT_TRUE(web.started());
    Readings readings;
    station->observe(readings);
    // Off the station whichever way the test ends.
    const std::unique_ptr<Readings, std::function<void(Readings *)>> observed(
        &readings, [&](Readings *r) { station->forget(*r); });
    constexpr int kStreams = 100;
    std::atomic<int> with_events{0};
    std::vector<std::size_t> counts(kStreams);
    std::vector<std::thread> readers;
    const auto t0 = Clock::now();
    for (int k = 0; k < kStreams; ++k) {
        readers.emplace_back([&, k] {
            // Open until every stream has had its first event, then 3 more.
            EventSplitter splitter;
            std::size_t events = 0;
            // Four from each address, as many as one address may open.
            auto c = web.client();
            c->set_bind_address("127.0.0." + std::to_string(2 + k / 4));
            c->set_read_timeout(15);
            c->Get("/api/events", [&](const char *data, std::size_t n) {
                splitter.feed(data, n, [&](const std::string &) {
                    if (++events == 1) ++with_events;
                });
                return (with_events < kStreams || events < 4) && Clock::now() - t0 < 20s;
            });
            counts[k] = events;
        });
    }
    // While all are open, the API answers without waiting for them.
    ASSERT_TRUE(until([&] { return with_events == kStreams; }, 15s)) << with_events;
    const auto asked = Clock::now();
    const auto c = web.client();
    EXPECT_EQ(status_of(c->Get("/api/position")), 200);
    EXPECT_EQ(status_of(post(*c, "/api/stop")), 200);
    EXPECT_LT(Clock::now() - asked, 2s);
    for (auto &t : readers) t.join();
    const auto took = Clock::now() - t0;
    for (int k = 0; k < kStreams; ++k) EXPECT_GE(counts[k], 4u) << "stream " << k;

    // One reading a period for all of them, not one per stream (and the
    // test's own).
    const auto periods = std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 125 + 2;
    EXPECT_LE(readings.n.load(), static_cast<std::size_t>(periods)) << "in " << took.count() / 1000000 << " ms";
}

// The station core tells the log; the console is one front end of it.
TEST_F(WebLink, TheLogHoldsTargetsAndMotion) {
    support::TempDir dir;
    const std::string path = dir.path("pointing.jsonl");
    std::ofstream(path) << "{\"kept\":1}\n";
    rotorctl::PositionLog log(path);
    std::string why;
    ASSERT_TRUE(log.check(why)) << why;
    station.reset();
    station = std::make_unique<KeeperStation>(sim.tcp_port(), 10, 5, &log);
    ASSERT_TRUE(station->wait_up());
    {
        Console web(*station, loopback_options());
        ASSERT_TRUE(web.started());
        const auto c = web.client();
        ASSERT_EQ(status_of(post(*c, "/api/target", R"({"az":55,"el":10})")), 200);
        // A page open meanwhile keeps the position read.
        read_events(web, 2600ms);
        ASSERT_EQ(status_of(post(*c, "/api/stop")), 200);
        ASSERT_EQ(status_of(post(*c, "/api/park")), 200);
    }
    station.reset();

    std::ifstream in(path);
    std::vector<json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0]["kept"], 1) << "appended, never truncated";
    EXPECT_EQ(lines[1]["event"], "target");
    EXPECT_DOUBLE_EQ(lines[1]["target_az"].get<double>(), 55);
    EXPECT_EQ(lines[1]["frontend"], "http");
    EXPECT_EQ(lines[1]["client"].get<std::string>().rfind("127.0.0.1:", 0), 0u);
    std::size_t moving_lines = 0;
    for (const json &l : lines) {
        if (l.value("event", "") != "moving") continue;
        ++moving_lines;
        EXPECT_GT(l["az"].get<double>(), 0);
        EXPECT_EQ(l["client"], lines[1]["client"]) << "who set the target moved to";
    }
    EXPECT_GE(moving_lines, 2u) << "one a second while moving";
    EXPECT_LE(moving_lines, 4u);
    ASSERT_GE(lines.size(), 3u);
    const json &stop = lines[lines.size() - 2];
    EXPECT_EQ(stop["event"], "stop");
    EXPECT_TRUE(stop["target_az"].is_null());
    EXPECT_EQ(lines.back()["event"], "park");
    EXPECT_DOUBLE_EQ(lines.back()["target_az"].get<double>(), 10);
}

TEST_F(WebLink, ALostLinkShows) {
    Console web(*station, loopback_options());
    ASSERT_TRUE(web.started());
    const EventStream up = read_events(web, 3s, 1);
    ASSERT_EQ(up.events.size(), 1u);
    EXPECT_EQ(up.events[0]["link"], "up");
    sim.stop();
    const EventStream down = read_events(web, 8s, 3);
    ASSERT_FALSE(down.events.empty());
    EXPECT_EQ(down.events.back()["link"], "reconnecting") << "it was up before";
    EXPECT_FALSE(down.events.back()["az"].is_null()) << "the last known position stays";
    const auto c = web.client();
    EXPECT_EQ(status_of(post(*c, "/api/stop")), 503) << "no link to the controller";
}

}  // namespace
