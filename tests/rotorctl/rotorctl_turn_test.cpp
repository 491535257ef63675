// rotorctl serve's turns: what one turn sends the controller whatever the
// crowd (one get-all, one set, a stop kept in its place among the sets),
// positions read while another identifier holds the controller, the link
// watched in the background, and angles that are no numbers. Each case has
// its own simulator and bridge, on loopback only.
#include "ctl_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace {

using namespace ctltest;
using Clock = std::chrono::steady_clock;
using support::run;

long ms_since(Clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

long requests_of(const Sim &sim) {
    const State s = sim.state();
    const auto it = s.find("requests");
    return it == s.end() ? -1 : std::stol(it->second);
}

// Connections that each send their request once and gather one reply line.
class Crowd {
public:
    Crowd(int port, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) fds_.push_back(connect_nonblocking(port));
    }
    ~Crowd() {
        for (int fd : fds_) close(fd);
    }
    Crowd(const Crowd &) = delete;
    Crowd &operator=(const Crowd &) = delete;
    std::size_t size() const { return fds_.size(); }

    // Sends request(i) on connection i, again after each reply while
    // `again` holds, until each has its reply or timeout_ms passed; the last
    // reply of each ("" when none came).
    template <typename Request, typename Again>
    std::vector<std::string> ask(Request request, Again again, int timeout_ms) {
        std::vector<std::string> got(fds_.size()), last(fds_.size());
        std::vector<bool> sent(fds_.size(), false), done(fds_.size(), false);
        const auto t0 = Clock::now();
        std::size_t finished = 0;
        while (finished < fds_.size() && ms_since(t0) < timeout_ms) {
            std::vector<pollfd> p;
            for (std::size_t i = 0; i < fds_.size(); ++i)
                p.push_back({fds_[i], static_cast<short>(done[i] ? 0 : sent[i] ? POLLIN : POLLOUT), 0});
            poll(p.data(), p.size(), 20);
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                if (done[i]) continue;
                if (!sent[i] && (p[i].revents & POLLOUT)) {
                    const std::string text = request(i);
                    sent[i] = send(fds_[i], text.data(), text.size(), MSG_NOSIGNAL) ==
                              static_cast<ssize_t>(text.size());
                }
                if (sent[i] && (p[i].revents & POLLIN)) {
                    char buf[128];
                    const ssize_t n = recv(fds_[i], buf, sizeof buf, 0);
                    if (n <= 0) {
                        done[i] = true;
                        ++finished;
                        continue;
                    }
                    got[i].append(buf, static_cast<std::size_t>(n));
                    if (got[i].find('\n') == std::string::npos) continue;
                    last[i] = got[i];
                    got[i].clear();
                    sent[i] = false;
                    if (!again()) {
                        done[i] = true;
                        ++finished;
                    }
                }
            }
        }
        return last;
    }

private:
    std::vector<int> fds_;
};

// ---- sets coalesced per turn ------------------------------------------------

// Many connections setting at once: every one gets RPRT 0 from the set of
// its turn, and the controller sees about one set a turn, not one each.
TEST(Turn, SetsOfOneTurnCostOneExchange) {
    Sim sim({"--delay", "20"});
    Bridge bridge({"--tcp", sim.tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Crowd crowd(bridge.port, 200);
    auto target = [](std::size_t i) { return 0.5 * static_cast<double>(i); };
    const long before = requests_of(sim);
    const auto t0 = Clock::now();
    const std::vector<std::string> replies = crowd.ask(
        [&](std::size_t i) { return "P " + std::to_string(target(i)) + " 10\n"; },
        [] { return false; }, 10000);
    for (std::size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i], "RPRT 0\n") << i;
    EXPECT_LE(requests_of(sim) - before, 20) << "one exchange a set; " << ms_since(t0) << " ms";
    // The target sent is one of those received.
    std::set<std::string> sent;
    for (std::size_t i = 0; i < crowd.size(); ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", target(i));
        sent.insert(text);
    }
    EXPECT_EQ(sent.count(sim.state()["rotor0_target"]), 1u) << sim.state()["rotor0_target"];
}

// A stop and sets in one turn keep their order: a set after the stop is
// sent after it, a set before it is dropped by it (and nothing else is sent).
TEST(Turn, AStopKeepsItsPlaceAmongTheSets) {
    const struct {
        const char *name;
        const char *first, *second;  // in client order, so in turn order
        const char *target;          // rotor 0's target after the turn
        bool moving;
        long exchanges;              // for the turn
    } cases[] = {
        {"set after stop", "S\n", "P 50 10\n", "50.000", true, 2},
        {"set before stop", "P 60 10\n", "S\n", "0.000", false, 1},
        {"sets around stop", "P 70 10\n", "S\n", nullptr, false, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Sim sim({"--delay", "150", "--speed", "90"});
        Bridge bridge({"--tcp", sim.tcp()});
        ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
        Client blocker(bridge.port), one(bridge.port), two(bridge.port), three(bridge.port);
        const bool around = k.target == nullptr;
        // The blocker's exchange holds the loop while the others' requests
        // arrive, so they meet in the next turn. The simulator counts a
        // request when it takes it, before its delayed reply.
        blocker.send_text("p\n");
        std::this_thread::sleep_for(50ms);
        const long before = requests_of(sim);
        one.send_text(k.first);
        two.send_text(k.second);
        if (around) three.send_text("P 80 10\n");
        EXPECT_EQ(one.receive(3000), "RPRT 0\n");
        EXPECT_EQ(two.receive(3000), "RPRT 0\n");
        if (around) {
            EXPECT_EQ(three.receive(3000), "RPRT 0\n");
        }
        double az = 0, el = 0;
        EXPECT_TRUE(position_of(blocker.lines(2), az, el));
        const State st = sim.state();
        if (around) {
            // stop, then the set after it: 80 is sent, 70 never.
            EXPECT_EQ(st.at("rotor0_target"), "80.000");
            EXPECT_EQ(requests_of(sim) - before, 2);  // stop, set
            continue;
        }
        EXPECT_EQ(st.at("rotor0_target"), k.target);
        EXPECT_EQ(st.at("rotor0_moving"), k.moving ? "1" : "0");
        EXPECT_EQ(requests_of(sim) - before, k.exchanges);
    }
}

// 255 connections setting in a loop against a controller that answers in
// 3 ms (a get-all's wire time at 115200 baud) leave another client's p
// answered within 100 ms (the median of its polls).
TEST(Turn, PositionsThroughACrowdOfSetters) {
    Sim sim({"--delay", "3"});
    Bridge bridge({"--tcp", sim.tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client poller(bridge.port);
    double az = 0, el = 0;
    ASSERT_TRUE(position_of(poller.ask("p\n"), az, el));
    Crowd crowd(bridge.port, 255);
    std::atomic<bool> running{true};
    std::thread setters([&] {
        crowd.ask([](std::size_t i) { return "P " + std::to_string(10 + i % 50) + " 10\n"; },
                  [&] { return running.load(); }, 30000);
    });
    std::this_thread::sleep_for(300ms);  // the crowd at full pace
    std::vector<long> took;
    const auto t0 = Clock::now();
    while (took.size() < 15 && ms_since(t0) < 8000) {
        const auto t = Clock::now();
        const std::string reply = poller.ask("p\n", 5000);
        took.push_back(ms_since(t));
        EXPECT_TRUE(position_of(reply, az, el)) << reply;
        std::this_thread::sleep_for(50ms);
    }
    running = false;
    setters.join();
    std::sort(took.begin(), took.end());
    ASSERT_FALSE(took.empty());
    EXPECT_LE(took[took.size() / 2], 100) << took.size() << " polls, slowest " << took.back() << " ms";
}

// ---- reading without the logon ----------------------------------------------

// While another identifier holds the controller, positions and limits are
// read (they need no logon) and sets are refused -9; once it lets go, the
// next set logs on and goes through.
TEST(Turn, PositionsWhileAnotherHoldsTheController) {
    Sim sim({"--speed", "90"}, 0, /*pty=*/true);
    // Over the pty, while the bridge holds the simulator's one TCP client.
    const std::vector<std::string> other = {"--serial", sim.pty(), "--app-id", "1,2"};
    auto as_other = [&](const char *command) {
        std::vector<std::string> args = other;
        args.push_back(command);
        return run(ctl(args)).exit_status;
    };
    ASSERT_EQ(as_other("logon"), 0);
    BridgeOptions o;
    o.wait_connected = false;
    Bridge bridge({"--tcp", sim.tcp()}, o);
    ASSERT_GT(bridge.port, 0);
    Client c(bridge.port);
    double az = 0, el = 0;
    std::string reply;
    const auto t0 = Clock::now();
    while (!position_of(reply = c.ask("p\n"), az, el) && ms_since(t0) < 3000)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(position_of(reply, az, el)) << reply << bridge.proc->err_text();
    EXPECT_NE(c.ask("+p\n").find("RPRT 0\n"), std::string::npos);
    EXPECT_EQ(c.ask("P 10 10\n"), "RPRT -9\n");
    EXPECT_EQ(c.ask("S\n"), "RPRT -9\n");
    c.send_text("\\dump_state\n");
    EXPECT_NE(c.lines(9).find("max_el=90.000000"), std::string::npos);  // the rotor reaches 195 only past the zenith
    EXPECT_EQ(sim.state()["owner"], "00000001,00000002");

    ASSERT_EQ(as_other("logout"), 0);
    EXPECT_EQ(c.ask("P 20 10\n"), "RPRT 0\n");
    EXPECT_EQ(sim.state()["owner"], bridge.app_id);
    EXPECT_EQ(sim.state()["rotor0_target"], "20.000");
    EXPECT_EQ(bridge.stop(), 0);
    EXPECT_EQ(sim.state()["owner"], "none");
}

// ---- the link watched in the background ------------------------------------------

// With nobody connected, a link the controller dropped (its idle time-out)
// is found and reopened without any request (read every 5 s; 2.5 s here,
// through ROTORCTL_IDLE_READ, still longer than the time-out); with a
// client connected, the link is read often enough that the time-out never
// comes.
TEST(Turn, AnIdleLinkIsWatched) {
    Sim sim({"--idle-timeout", "2"});
    BridgeOptions o;
    o.env = {"ROTORCTL_IDLE_READ=2.5"};
    Bridge bridge({"--tcp", sim.tcp()}, o);
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    EXPECT_TRUE(bridge.proc->wait_line(true, "reconnected to", nullptr, 8000))
        << bridge.proc->err_text();

    Client c(bridge.port);
    double az = 0, el = 0;
    ASSERT_TRUE(position_of(c.ask("p\n"), az, el));
    const std::size_t lost = bridge.count_logged("link lost");
    std::this_thread::sleep_for(3500ms);  // idle past the time-out
    EXPECT_EQ(c.ask("P 30 10\n"), "RPRT 0\n");
    EXPECT_TRUE(position_of(c.ask("p\n"), az, el));
    EXPECT_EQ(bridge.count_logged("link lost"), lost) << bridge.proc->err_text();
}

// A set that finds the link gone, or comes while it is being reopened,
// waits for the reopened link instead of failing.
TEST(Turn, ASetWaitsForTheLinkBeingReopened) {
    for (const int restart_after_ms : {0, 400}) {
        SCOPED_TRACE(restart_after_ms);
        auto sim = std::make_unique<Sim>(std::vector<std::string>{}, 0, false, "", own_loopback());
        const int port = sim->port();
        Bridge bridge({"--tcp", sim->tcp()});
        ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
        Client c(bridge.port);
        double az = 0, el = 0;
        ASSERT_TRUE(position_of(c.ask("p\n"), az, el));
        sim->stop(SIGKILL);
        sim.reset();
        std::unique_ptr<Sim> again;
        std::thread restart([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(restart_after_ms));
            again = std::make_unique<Sim>(std::vector<std::string>{}, port, false, "", own_loopback());
        });
        if (restart_after_ms == 0) restart.join();
        const auto t0 = Clock::now();
        EXPECT_EQ(c.ask("P 30 20\n", 5000), "RPRT 0\n") << bridge.proc->err_text();
        EXPECT_LT(ms_since(t0), 2000);
        if (restart.joinable()) restart.join();
        ASSERT_TRUE(again && again->port() == port);
        EXPECT_EQ(again->state()["rotor0_target"], "30.000");
    }
}

// ---- angles that are no numbers ------------------------------------------------------

// A controller that reports NaN or infinite angles: p gets RPRT -8 (a bad
// reply) in either form, one log line says so, and sets still work.
TEST(Turn, NonFiniteAnglesAreAProtocolError) {
    for (const char *fault : {"--nan-angles", "--inf-angles"}) {
        SCOPED_TRACE(fault);
        Sim sim({fault});
        Bridge bridge({"--tcp", sim.tcp()});
        ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
        Client c(bridge.port);
        EXPECT_EQ(c.ask("p\n"), "RPRT -8\n");
        EXPECT_EQ(c.ask("+p\n"), "get_pos:\nRPRT -8\n");
        EXPECT_EQ(c.ask("p\n"), "RPRT -8\n");
        EXPECT_EQ(c.ask("P 10 10\n"), "RPRT 0\n");
        EXPECT_EQ(bridge.count_logged("not a finite number"), 1u) << bridge.proc->err_text();
        EXPECT_EQ(bridge.count_logged("link lost"), 0u) << bridge.proc->err_text();
    }
}

}  // namespace
