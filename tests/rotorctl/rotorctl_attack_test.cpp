// rotorctl serve under attack from the same machine: connection floods and
// crowds that must not cost a tracker its place, a bridge out of file
// descriptors, and the signals that end it. The client set is driven in
// process for the rules that take seconds to show; everything else runs
// against real rotorsim and rotorctl processes on loopback.
#include "client_set.h"
#include "ctl_harness.h"
#include "rotctld_session.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace {

using namespace ctltest;
using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// The peer closed the connection within timeout_ms (end of file or reset).
bool closed_by_peer(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[256];
    return recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0;
}

// ---- the client set in process ---------------------------------------------------

// rotctld's framing and parsing with nothing answered, so a closed
// connection is all a client can see.
class SilentRotctld final : public rotorctl::Session {
public:
    Next next(std::string &in, rotorctl::StationRequest &req, std::string &out) override {
        const Next n = inner_.next(in, req, out);
        out.clear();
        return n;
    }
    std::string reply(const rotorctl::StationResult &) override { return {}; }
    void overflowed() override { inner_.overflowed(); }

private:
    rotorctl::RotctldSession inner_;
};

// A client set on a loopback listener, driven as the serve loop drives it,
// with every request parsed and nothing answered.
class SetRig {
public:
    SetRig(std::size_t max_clients, std::chrono::milliseconds grace) {
        std::string why;
        auto l = sysio::open_listener({"127.0.0.1", 0}, {64, true}, why);
        EXPECT_TRUE(l) << why;
        if (l) listener_ = *l;
        set = std::make_unique<rotorctl::ClientSet>(
            listener_.fd, [] { return std::make_unique<SilentRotctld>(); }, "rotctld", max_clients,
            grace);
    }
    ~SetRig() {
        set.reset();
        close(listener_.fd);
        for (int fd : clients) close(fd);
    }
    int port() const { return listener_.port; }

    // A connection, taken into the set before this returns.
    int join() {
        clients.push_back(connect_nonblocking(port()));
        run_for(50);
        return clients.back();
    }
    void run_for(int ms) {
        const auto t0 = Clock::now();
        while (ms_since(t0) < ms) {
            std::vector<pollfd> fds;
            const int timeout = set->descriptors(fds, 10);
            ASSERT_GE(poll(fds.data(), fds.size(), timeout), 0);
            set->polled(fds);
            set->accept_all();
            set->transfer();
            rotorctl::StationRequest req;
            for (std::size_t k = 0; k < set->size(); ++k)
                if (set->take(k, req)) set->reply(k, rotorctl::StationResult{});
            set->reap();
        }
    }

    std::unique_ptr<rotorctl::ClientSet> set;
    std::vector<int> clients;

private:
    sysio::Listener listener_;
};

void send_all(int fd, const std::string &text) {
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// In a full set, a newcomer takes the place of a client that has sent no
// valid command for the grace time; only a complete line naming a known
// command with its arguments counts as one.
TEST(ClientSetCrowd, OnlyValidCommandsKeepAPlace) {
    const struct {
        const char *name;
        std::string sent;
        bool active;
    } cases[] = {
        {"get_pos", "p\n", true},
        {"extended long name", "+\\get_pos\n", true},
        {"set_pos", "P 10 20\n", true},
        {"dump_state", "\\dump_state\n", true},
        {"get_info with CRLF", "_\r\n", true},
        {"blank line", "\n", false},
        {"white space", " \t\r\n", false},
        {"unknown command", "xyzzy\n", false},
        {"set_pos short of an argument", "P 10\n", false},
        {"no end of line yet", "p", false},
        {"binary junk", std::string("\x01\xff\x00\x7f\n", 5), false},
        {"too long", "p" + std::string(rotorctl::kMaxRequest + 10, ' ') + "\n", false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        SetRig rig(2, 150ms);
        const int a = rig.join(), b = rig.join();
        rig.run_for(200);  // both past the grace
        send_all(b, "p\n");  // first, so a is the one heard last
        rig.run_for(20);
        send_all(a, k.sent);
        rig.run_for(50);
        const int c = rig.join();
        EXPECT_EQ(rig.set->size(), 2u);
        EXPECT_FALSE(closed_by_peer(b, 0)) << "an active client was dropped";
        if (k.active) {
            EXPECT_TRUE(closed_by_peer(c, 200)) << "the newcomer was not refused";
            EXPECT_FALSE(closed_by_peer(a, 0)) << "an active client was dropped";
        } else {
            EXPECT_TRUE(closed_by_peer(a, 200)) << "the idle client kept its place";
            EXPECT_FALSE(closed_by_peer(c, 0)) << "the newcomer was refused";
        }
    }
}

// Within the grace nobody is dropped, however idle; past it, the client
// idle longest goes first.
TEST(ClientSetCrowd, GraceThenLongestIdleFirst) {
    SetRig rig(2, 400ms);
    const int a = rig.join();
    rig.run_for(150);
    const int b = rig.join();
    const int early = rig.join();
    EXPECT_TRUE(closed_by_peer(early, 200)) << "a newcomer displaced a client inside its grace";
    EXPECT_FALSE(closed_by_peer(a, 0));
    EXPECT_FALSE(closed_by_peer(b, 0));
    rig.run_for(300);  // a past the grace, b not yet
    const int late = rig.join();
    EXPECT_TRUE(closed_by_peer(a, 200));
    EXPECT_FALSE(closed_by_peer(b, 0));
    EXPECT_FALSE(closed_by_peer(late, 0));
    EXPECT_EQ(rig.set->size(), 2u);
}

// ---- a tracker under attack --------------------------------------------------------

// A tracker on one connection that never reconnects, as Hamlib's rotctl:
// `polls` times `p`, one every interval_ms; a poll is lost when its
// position does not come before the next one is due.
int polls_answered(Client &tracker, int polls, int interval_ms) {
    int answered = 0;
    auto next = Clock::now();
    for (int i = 0; i < polls; ++i) {
        next += std::chrono::milliseconds(interval_ms);
        double az = 0, el = 0;
        if (send(tracker.fd(), "p\n", 2, MSG_NOSIGNAL) == 2 &&
            position_of(tracker.receive(interval_ms), az, el))
            ++answered;
        std::this_thread::sleep_until(next);
    }
    return answered;
}

// Connections opened at `per_second`, the newest `held` kept open, the
// older ones closed.
class Flood {
public:
    Flood(int port, int per_second, std::size_t held)
        : worker_([this, port, per_second, held] { run(port, per_second, held); }) {}
    ~Flood() {
        stop_ = true;
        worker_.join();
    }
    long opened() const { return opened_; }

private:
    void run(int port, int per_second, std::size_t held) {
        std::deque<int> open;
        const auto step = std::chrono::microseconds(1000000 / per_second);
        auto next = Clock::now();
        while (!stop_) {
            next += step;
            open.push_back(connect_nonblocking(port));
            ++opened_;
            while (open.size() > held) {
                close(open.front());
                open.pop_front();
            }
            std::this_thread::sleep_until(next);
        }
        for (int fd : open) close(fd);
    }
    std::atomic<bool> stop_{false};
    std::atomic<long> opened_{0};
    std::thread worker_;
};

// `count` connections each sending a blank line every period_ms; one the
// bridge closes is opened again.
class BlankCrowd {
public:
    BlankCrowd(int port, int count, int period_ms)
        : worker_([this, port, count, period_ms] { run(port, count, period_ms); }) {}
    ~BlankCrowd() {
        stop_ = true;
        worker_.join();
    }
    long reopened() const { return reopened_; }

private:
    void run(int port, int count, int period_ms) {
        std::vector<int> fds;
        for (int i = 0; i < count; ++i) fds.push_back(connect_nonblocking(port));
        auto next = Clock::now();
        while (!stop_) {
            next += std::chrono::milliseconds(period_ms);
            for (int &fd : fds) {
                char buf[64];
                const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                const bool gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK &&
                                             errno != ENOTCONN && errno != EINPROGRESS);
                if (gone || send(fd, "\n", 1, MSG_NOSIGNAL) < 0) {
                    if (!gone && (errno == EAGAIN || errno == ENOTCONN)) continue;  // still connecting
                    close(fd);
                    fd = connect_nonblocking(port);
                    ++reopened_;
                }
            }
            std::this_thread::sleep_until(next);
        }
        for (int fd : fds) close(fd);
    }
    std::atomic<bool> stop_{false};
    std::atomic<long> reopened_{0};
    std::thread worker_;
};

// Log lines that name a drop or a refusal.
std::size_t crowd_lines(Bridge &bridge) {
    std::istringstream log(bridge.proc->err_text());
    std::size_t n = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find("dropped") != std::string::npos || line.find("refused") != std::string::npos) ++n;
    return n;
}

// 1000 connections a second, 400 of them held: the full set refuses the
// newcomers, and the tracker polling `p` (here every 0.4 s, longer than the
// flood takes to fill the set) keeps its place; drops and refusals come
// as one summary line a second at most.
TEST(Attack, ConnectionFloodKeepsTheTracker) {
    Sim sim({});
    Bridge bridge({"--tcp", sim.tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client tracker(bridge.port);
    ASSERT_EQ(polls_answered(tracker, 1, 400), 1);
    const auto t0 = Clock::now();
    int answered = 0;
    long opened = 0;
    {
        Flood flood(bridge.port, 1000, 400);
        answered = polls_answered(tracker, 15, 400);
        opened = flood.opened();
    }
    const long seconds = ms_since(t0) / 1000;
    std::printf("tracker: %d of 15 polls answered under %ld connections\n", answered, opened);
    EXPECT_GE(answered, 14) << opened << " connections\n" << bridge.proc->err_text().substr(0, 4000);
    EXPECT_GT(opened, 3000);
    std::this_thread::sleep_for(1100ms);  // the last summary
    EXPECT_GE(crowd_lines(bridge), 1u);
    EXPECT_LE(crowd_lines(bridge), static_cast<std::size_t>(seconds + 2))
        << bridge.proc->err_text().substr(0, 4000);
    EXPECT_EQ(bridge.stop(), 0);
}

// 256 connections sending a blank line every 0.1 s, a refused one opened
// again: the tracker polling every 0.8 s keeps its place, and once the
// crowd has sent nothing valid for the grace (10 s; 2 s here, through
// ROTORCTL_IDLE_GRACE) its members make room for each other.
TEST(Attack, BlankLineCrowdKeepsTheTracker) {
    Sim sim({});
    BridgeOptions o;
    o.env = {"ROTORCTL_IDLE_GRACE=2"};
    Bridge bridge({"--tcp", sim.tcp()}, o);
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client tracker(bridge.port);
    ASSERT_EQ(polls_answered(tracker, 1, 800), 1);
    constexpr int kPolls = 7;  // 5.6 s: the grace and more than as long again
    const auto t0 = Clock::now();
    int answered = 0;
    {
        BlankCrowd crowd(bridge.port, 256, 100);
        answered = polls_answered(tracker, kPolls, 800);
        std::printf("tracker: %d of %d polls answered, %ld connections opened again\n", answered, kPolls,
                    crowd.reopened());
    }
    const long seconds = ms_since(t0) / 1000;
    EXPECT_GE(answered, kPolls - 1) << bridge.proc->err_text().substr(0, 4000);
    std::this_thread::sleep_for(1100ms);
    EXPECT_GE(bridge.count_logged("refused"), 1u) << bridge.proc->err_text().substr(0, 4000);
    EXPECT_GE(bridge.count_logged("dropped"), 1u) << bridge.proc->err_text().substr(0, 4000);
    EXPECT_LE(crowd_lines(bridge), static_cast<std::size_t>(seconds + 3)) << bridge.proc->err_text().substr(0, 4000);
    EXPECT_EQ(bridge.stop(), 0);
}

// ---- out of descriptors ---------------------------------------------------------------

std::size_t open_descriptors(pid_t pid) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// At the descriptor limit (40, room for about 30 clients) with more
// connections waiting: the bridge does not spin, a client it holds is
// still served, a new one is served within a second once the crowd has
// gone, and SIGTERM ends it, logged out, in either state.
TEST(Attack, OutOfDescriptorsStillServes) {
    if (!have_program("prlimit")) GTEST_SKIP() << "prlimit (util-linux) is not installed";
    constexpr int kLimit = 40;
    Sim sim({});
    BridgeOptions o;
    o.wrapper = {"prlimit", "--nofile=" + std::to_string(limit_leaving(kLimit - 3)), "--"};
    Bridge bridge({"--tcp", sim.tcp()}, o);
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    const pid_t pid = bridge.proc->pid();
    Client tracker(bridge.port);
    double az = 0, el = 0;
    ASSERT_TRUE(position_of(tracker.ask("p\n"), az, el));

    const auto fill = [&](std::vector<int> &crowd) {
        for (int i = 0; i < kLimit; ++i) crowd.push_back(connect_nonblocking(bridge.port));
        const auto t0 = Clock::now();
        while (open_descriptors(pid) < static_cast<std::size_t>(kLimit) - 1 && ms_since(t0) < 3000)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(200ms);
    };
    std::vector<int> crowd;
    fill(crowd);
    const long before = cpu_ms(pid);
    std::this_thread::sleep_for(1000ms);
    EXPECT_LT(cpu_ms(pid) - before, 200) << "spinning";
    EXPECT_TRUE(position_of(tracker.ask("p\n", 1000), az, el)) << "the client held is not served";

    for (int fd : crowd) close(fd);
    crowd.clear();
    std::this_thread::sleep_for(100ms);
    const auto t0 = Clock::now();
    {
        Client fresh(bridge.port);
        EXPECT_TRUE(position_of(fresh.ask("p\n", 1000), az, el)) << "no new client served";
        EXPECT_LT(ms_since(t0), 1000);
    }

    fill(crowd);
    const auto t1 = Clock::now();
    kill(pid, SIGTERM);
    EXPECT_EQ(bridge.proc->finish(5000).exit_status, 0) << bridge.proc->err_text().substr(0, 4000);
    EXPECT_LT(ms_since(t1), 1500);
    EXPECT_EQ(sim.state()["owner"], "none");  // logged out
    for (int fd : crowd) close(fd);
}

// A descriptor limit lowered below what the bridge holds (prlimit on the
// running process) makes poll refuse the whole array: clients go, longest
// without a valid command first, until the rest fit, and the tracker keeps
// being served.
TEST(Attack, LoweredDescriptorLimitKeepsServing) {
    Sim sim({});
    Bridge bridge({"--tcp", sim.tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    const pid_t pid = bridge.proc->pid();
    Client tracker(bridge.port);
    double az = 0, el = 0;
    ASSERT_TRUE(position_of(tracker.ask("p\n"), az, el));
    std::vector<int> crowd;
    for (int i = 0; i < 100; ++i) crowd.push_back(connect_nonblocking(bridge.port));
    const auto t0 = Clock::now();
    while (open_descriptors(pid) < 100 && ms_since(t0) < 3000) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(position_of(tracker.ask("p\n"), az, el));

    rlimit was{};
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &was), 0);
    const rlimit low{40, was.rlim_max};
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &low, nullptr), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(position_of(tracker.ask("p\n", 1000), az, el)) << bridge.proc->err_text();
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(bridge.proc->alive());
    std::this_thread::sleep_for(1100ms);
    EXPECT_EQ(bridge.count_logged("(descriptor limit lowered below those open)"), 1u) << bridge.proc->err_text();
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &was, nullptr), 0);
    EXPECT_EQ(bridge.stop(), 0);
    EXPECT_EQ(sim.state()["owner"], "none");
    for (int fd : crowd) close(fd);
}

// ---- signals ------------------------------------------------------------------------

// Every signal that asks a process to end ends the bridge as SIGTERM
// does: it logs out first and exits 0.
TEST(Attack, StopSignalsLogOut) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        Sim sim({});
        Bridge bridge({"--tcp", sim.tcp()});
        ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
        ASSERT_EQ(sim.state()["owner"], bridge.app_id);
        Client c(bridge.port);
        ASSERT_EQ(c.ask("P 10 10\n"), "RPRT 0\n");
        kill(bridge.proc->pid(), sig);
        EXPECT_EQ(bridge.proc->finish(5000).exit_status, 0);
        EXPECT_EQ(sim.state()["owner"], "none");
    }
}

}  // namespace
