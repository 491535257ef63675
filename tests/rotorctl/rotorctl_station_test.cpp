// The serve loop in this process, in front of rotorsim on loopback through
// the real library: the station port called from other threads while a
// rotctld client polls, and a front end of another framing (a binary
// protocol on a pseudo-terminal) beside the rotctld listener, both served
// in the same turns.
#include "ctl_harness.h"
#include "link_keeper.h"
#include "locked_link.h"
#include "results.h"
#include "rotctld_session.h"
#include "serve_loop.h"
#include "station_core.h"
#include "station_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <set>

namespace {

using namespace ctltest;
using namespace rotorctl;
using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A tiny binary protocol with no line ends: 'T' and a 16-bit azimuth (the
// elevation left as it is), or 'p'; replies 'R' and the result code as a
// signed byte, or 'A' with the azimuth and elevation as 16-bit degrees.
// Any other byte is garbage, consumed without a reply.
class BinarySession final : public Session {
public:
    Next next(std::string &in, StationRequest &req, std::string &out) override {
        if (in.empty()) return Next::NeedMore;
        const char c = in[0];
        if (c == 'p') {
            in.erase(0, 1);
            req.kind = StationRequest::Position;
            position_ = true;
            return Next::Ask;
        }
        if (c != 'T') {
            in.erase(0, 1);
            out.clear();
            return Next::Refuse;
        }
        if (in.size() < 3) return Next::NeedMore;
        req.kind = StationRequest::Target;
        req.az = static_cast<unsigned char>(in[1]) | static_cast<unsigned char>(in[2]) << 8;
        req.el = NAN;
        in.erase(0, 3);
        position_ = false;
        return Next::Ask;
    }
    std::string reply(const StationResult &r) override {
        if (!position_ || r.outcome != Outcome::Done)
            return std::string{'R', static_cast<char>(rprt_code(r.outcome))};
        const auto az = static_cast<std::uint16_t>(std::lround(r.az));
        const auto el = static_cast<std::uint16_t>(std::lround(r.el));
        return std::string{'A', static_cast<char>(az & 0xFF), static_cast<char>(az >> 8),
                           static_cast<char>(el & 0xFF), static_cast<char>(el >> 8)};
    }

private:
    bool position_ = false;
};

class PtyChannel final : public Channel {
public:
    explicit PtyChannel(int fd) : fd_(fd) {}
    ~PtyChannel() override { close(fd_); }
    sysio::Socket pollable() const override { return fd_; }
    long read(char *into, std::size_t size) override { return ::read(fd_, into, size); }
    long write(const char *data, std::size_t size) override { return ::write(fd_, data, size); }

private:
    int fd_;
};

// The binary protocol on the master of a pseudo-terminal; the test speaks
// it on the slave.
class PtyFrontEnd final : public FrontEnd {
public:
    explicit PtyFrontEnd(int master) : master_(master) {}
    void start(Serving &serving) override {
        serving.clients.add_port(std::make_unique<PtyChannel>(master_), std::make_unique<BinarySession>(),
                                 "binary", "pty");
    }

private:
    int master_;
};

// rotorsim, and the bridge's loop on a thread of this process.
class InProcessBridge {
public:
    explicit InProcessBridge(std::vector<std::unique_ptr<FrontEnd>> front_ends = {})
        : sim_({"--speed", "90"}),
          keeper_(link_, LinkSpec{LinkSpec::Tcp, "127.0.0.1", sim_.port()}, azel_app_id{7, 8}),
          station_(keeper_, park_), port_(station_) {
        std::string why;
        listener_ = sysio::open_listener({"127.0.0.1", 0}, {16, true}, why);
        if (!listener_) ADD_FAILURE() << why;
        if (!stop_.open(why) || !port_.open(why)) ADD_FAILURE() << why;
        keeper_.set_interrupted([this] { return stopping_.load(); });
        keeper_.start();
        setup_.listener = listener_->fd;
        setup_.make_session = [] { return std::make_unique<RotctldSession>(); };
        setup_.frontend = "rotctld";
        setup_.stop_fd = stop_.fd();
        setup_.front_ends = std::move(front_ends);
        thread_ = std::thread([this] { serve(setup_, station_, port_); });
    }
    ~InProcessBridge() {
        stop();
        keeper_.shutdown();
        if (listener_) sysio::close_socket(listener_->fd);
    }
    void stop() {
        stopping_ = true;
        stop_.wake();
        if (thread_.joinable()) thread_.join();
    }
    bool up() {
        const auto t0 = Clock::now();
        while (port_.status().link != LinkState::Up && ms_since(t0) < 5000)
            std::this_thread::sleep_for(20ms);
        return port_.status().link == LinkState::Up;
    }
    StationPort &port() { return port_; }
    Sim &sim() { return sim_; }

private:
    const double park_[2] = {0, 0};
    Sim sim_;
    LockedLink link_;
    LinkKeeper keeper_;
    Station station_;
    StationQueue port_;
    std::optional<sysio::Listener> listener_;
    sysio::WakePipe stop_;
    std::atomic<bool> stopping_{false};
    ServeSetup setup_;
    std::thread thread_;
};

StationRequest target(double az, double el) {
    StationRequest r;
    r.kind = StationRequest::Target;
    r.az = az;
    r.el = el;
    return r;
}

StationRequest position() {
    StationRequest r;
    r.kind = StationRequest::Position;
    return r;
}

// Four threads set targets and read positions through the port at once:
// every call is answered from the turns, the controller holds a target one
// of them sent, and status() tells it without an exchange. After the loop
// has ended a call is answered -6 at once instead of waiting for ever.
TEST(StationPort, CallsFromOtherThreadsAreServedInTheTurns) {
    InProcessBridge bridge;
    ASSERT_TRUE(bridge.up());
    std::atomic<int> failures{0}, done{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                if (bridge.port().call(target(10 + t, 20), {"test", "thread"}).outcome != Outcome::Done) ++failures;
                const StationResult p = bridge.port().call(position(), {"test", "thread"});
                if (p.outcome != Outcome::Done || !std::isfinite(p.az)) ++failures;
            }
            ++done;
        });
    }
    // Bounded: a call the loop never serves is answered -6 once it stops.
    const auto t_calls = Clock::now();
    while (done < 4 && ms_since(t_calls) < 10000) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(done.load(), 4) << "calls not served";
    if (done < 4) bridge.stop();
    for (auto &c : callers) c.join();
    EXPECT_EQ(failures.load(), 0);
    const std::set<std::string> sent = {"10.000", "11.000", "12.000", "13.000"};
    EXPECT_EQ(sent.count(bridge.sim().state()["rotor0_target"]), 1u);
    const StationStatus s = bridge.port().status();
    EXPECT_EQ(s.link, LinkState::Up);
    EXPECT_TRUE(s.position_known);
    EXPECT_EQ(sent.count([&] {
                  char text[16];
                  std::snprintf(text, sizeof text, "%.3f", s.target_az);
                  return std::string(text);
              }()),
              1u);
    EXPECT_EQ(s.target_el, 20);

    bridge.stop();
    const auto t0 = Clock::now();
    EXPECT_EQ(bridge.port().call(position(), {"test", "late"}).outcome, Outcome::LinkDown);
    EXPECT_LT(ms_since(t0), 1000);
}

int open_master(std::string &slave) {
    const int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) return -1;
    slave = ptsname(m);
    return m;
}

std::string read_bytes(int fd, std::size_t count, int timeout_ms = 3000) {
    std::string got;
    const auto t0 = Clock::now();
    while (got.size() < count && ms_since(t0) < timeout_ms) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[64];
        const ssize_t n = read(fd, buf, std::min(sizeof buf, count - got.size()));
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// A session that frames by its own rules (binary, no line ends) on a port
// beside the station port: a request split across writes waits for its
// rest, garbage is consumed without a reply, frames sent together are
// answered one a turn in order, and an axis the protocol does not send
// keeps its target.
TEST(StationPort, APortFrontEndFramesItsOwnRequests) {
    std::string slave_path;
    const int master = open_master(slave_path);
    ASSERT_GE(master, 0);
    std::vector<std::unique_ptr<FrontEnd>> front_ends;
    front_ends.push_back(std::make_unique<PtyFrontEnd>(master));
    InProcessBridge bridge(std::move(front_ends));
    ASSERT_TRUE(bridge.up());
    const int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);

    ASSERT_EQ(bridge.port().call(target(5, 30), {"test", "port"}).outcome, Outcome::Done);
    ASSERT_EQ(write(slave, "T", 1), 1);
    EXPECT_EQ(read_bytes(slave, 1, 300), "");  // half a request: nothing yet
    const char rest[] = {static_cast<char>(300 & 0xFF), static_cast<char>(300 >> 8)};
    ASSERT_EQ(write(slave, rest, 2), 2);
    EXPECT_EQ(read_bytes(slave, 2), std::string("R\0", 2));
    EXPECT_EQ(bridge.sim().state()["rotor0_target"], "-60.000");  // 300 the nearest way from 5
    EXPECT_EQ(bridge.sim().state()["rotor1_target"], "30.000");    // kept

    const char frames[] = {'x', 'x', 'T', 40, 0, 'p', 'T', 50, 0};
    ASSERT_EQ(write(slave, frames, sizeof frames), static_cast<ssize_t>(sizeof frames));
    const std::string replies = read_bytes(slave, 2 + 5 + 2);
    ASSERT_EQ(replies.size(), 9u);
    EXPECT_EQ(replies.substr(0, 2), std::string("R\0", 2));
    EXPECT_EQ(replies[2], 'A');
    EXPECT_EQ(replies.substr(7), std::string("R\0", 2));
    EXPECT_EQ(bridge.sim().state()["rotor0_target"], "50.000");
    close(slave);
}

}  // namespace
