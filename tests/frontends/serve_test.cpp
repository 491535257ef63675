// rotorctl serve with its front ends, as processes: rotorsim behind it,
// Hamlib's rotctl backends on the pseudo-terminals it makes, raw trackers
// sending garbage, UDP heading datagrams, and rotctld clients polling all
// along.
#include "ctl_harness.h"
#include "sysio.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>

#include <atomic>
#include <functional>
#include <sstream>

namespace {

using namespace ctltest;
using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Bytes as C escapes, for messages about binary replies.
std::string shown(const std::string &bytes) {
    std::string s;
    for (unsigned char c : bytes) {
        char buf[8];
        std::snprintf(buf, sizeof buf, c >= 0x20 && c < 0x7f && c != '\\' ? "%c" : "\\x%02x", c);
        s += buf;
    }
    return s;
}

// A tracker's end of a port serve made: the link opened raw, as a serial
// program opens it.
class Tracker {
public:
    explicit Tracker(const std::string &path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~Tracker() {
        if (fd_ >= 0) ::close(fd_);
    }
    Tracker(const Tracker &) = delete;
    Tracker &operator=(const Tracker &) = delete;
    bool opened() const { return fd_ >= 0; }

    bool send(const std::string &bytes) {
        std::size_t done = 0;
        const auto t0 = Clock::now();
        while (done < bytes.size() && ms_since(t0) < 3000) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 20);
            }
        }
        return done == bytes.size();
    }
    // What comes until `done` holds of it, or timeout_ms passed.
    std::string read_until(const std::function<bool(const std::string &)> &done, int timeout_ms = 3000) {
        std::string got;
        const auto t0 = Clock::now();
        while (!done(got) && ms_since(t0) < timeout_ms) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    // What comes until nothing has come for quiet_ms (at most timeout_ms).
    std::string read_until_quiet(int quiet_ms, int timeout_ms = 20000) {
        std::string got;
        const auto t0 = Clock::now();
        auto heard = Clock::now();
        while (ms_since(heard) < quiet_ms && ms_since(t0) < timeout_ms) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, static_cast<std::size_t>(n));
                heard = Clock::now();
            }
        }
        return got;
    }
    std::string ask(const std::string &request, const std::function<bool(const std::string &)> &done) {
        if (!send(request)) return "<not sent>";
        return read_until(done);
    }

private:
    int fd_ = -1;
};

std::function<bool(const std::string &)> ends_with(const std::string &end) {
    return [end](const std::string &s) { return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0; };
}
std::function<bool(const std::string &)> bytes(std::size_t n) {
    return [n](const std::string &s) { return s.size() >= n; };
}

// The protocols, each with its option, its Hamlib backend and a query
// whose answer the test recognises.
struct Protocol {
    const char *name;     // as serve names it
    const char *option;
    const char *model;    // rotctl -m
    std::string query;    // a position query
    std::function<bool(const std::string &)> answered;  // the query's answer has come whole
    const char *answer;   // a regex the whole answer matches
};

std::string rot2prog_frame(unsigned char command) {
    std::string f(13, '\0');
    f[0] = 'W';
    f[11] = static_cast<char>(command);
    f[12] = ' ';
    return f;
}

const std::vector<Protocol> &protocols() {
    static const std::vector<Protocol> p = {
        {"gs232b", "--gs232", "603", "C2\r", ends_with("\r\n"), "^AZ=[0-9]{3}  EL=[0-9]{3}\r\n$"},
        {"gs232a", "--gs232a", "601", "C2\r", ends_with("\r\n"), "^\\+0[0-9]{3}\\+0[0-9]{3}\r\n$"},
        {"easycomm", "--easycomm", "202", "AZ EL\n", ends_with("\n"), "^AZ-?[0-9]+\\.[0-9] EL-?[0-9]+\\.[0-9]\n$"},
        {"rot2prog", "--rot2prog", "901", rot2prog_frame(0x1F), bytes(12), "^W[\\x00-\\x09]{4}\\x0a[\\x00-\\x09]{4}\\x0a $"},
    };
    return p;
}

bool matches(const std::string &s, const char *pattern) { return std::regex_match(s, std::regex(pattern)); }

std::string field(const State &s, const std::string &key) {
    const auto it = s.find(key);
    return it == s.end() ? "" : it->second;
}

bool standing(const State &s) { return field(s, "rotor0_moving") == "0" && field(s, "rotor1_moving") == "0"; }
bool turning(const State &s) { return field(s, "rotor0_moving") == "1"; }

// rotorsim, and serve in front of it with every front end: the four
// serial protocols on pseudo-terminals in a scratch folder and UDP on a
// loopback port of its choosing.
class ServeAll : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> extra;
        for (const Protocol &p : protocols()) {
            links[p.name] = scratch.path(p.name);
            extra.insert(extra.end(), {p.option, links[p.name]});
        }
        extra.insert(extra.end(), {"--udp", "127.0.0.1:0"});
        bridge = std::make_unique<Bridge>(std::vector<std::string>{"--tcp", sim.tcp()}, extra);
        ASSERT_TRUE(bridge->connected) << bridge->proc->err_text();
        // After the listening line, one line each, in the order given.
        for (const Protocol &p : protocols()) {
            std::string line;
            ASSERT_TRUE(bridge->proc->wait_line(false, "", &line));
            EXPECT_EQ(line, std::string(p.name) + " on " + links[p.name]);
        }
        std::string line;
        ASSERT_TRUE(bridge->proc->wait_line(false, "", &line));
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, std::regex("^udp on 127\\.0\\.0\\.1:([0-9]+)$"))) << line;
        udp_port = std::stoi(m[1]);
    }

    // rotctl with its backend on a protocol's port.
    Ran rotctl(const Protocol &p, std::vector<std::string> commands) {
        std::vector<std::string> argv = {"rotctl", "-m", p.model, "-r", links[p.name]};
        argv.insert(argv.end(), commands.begin(), commands.end());
        return support::run(argv, 20000);
    }

    bool sim_target(double az, double el) {
        return sim.until([&](const State &s) {
            return s.count("rotor0_target") && near(std::stod(s.at("rotor0_target")), az, 0.05) &&
                   near(std::stod(s.at("rotor1_target")), el, 0.05);
        });
    }

    Sim sim{{"--speed", "90"}};
    support::TempDir scratch;
    std::map<std::string, std::string> links;
    std::unique_ptr<Bridge> bridge;
    int udp_port = 0;
};

bool rotctl_position(const std::string &out, double &az, double &el) {
    std::istringstream in(out);
    return static_cast<bool>(in >> az >> el);
}

// Each backend sets a position, reads it back once the rotors are there,
// and stops a move it has just begun; rotorsim holds each target sent.
TEST_F(ServeAll, HamlibBackendsSetReadAndStop) {
    if (!have_program("rotctl")) GTEST_SKIP() << "rotctl (libhamlib-utils) is not installed";
    double az = 40, el = 10;
    for (const Protocol &p : protocols()) {
        SCOPED_TRACE(p.name);
        az += 37;
        el += 11;
        Ran r = rotctl(p, {"P", std::to_string(az), std::to_string(el)});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_TRUE(sim_target(az, el)) << sim.state()["rotor0_target"] << " " << sim.state()["rotor1_target"];
        ASSERT_TRUE(sim.until(standing));
        r = rotctl(p, {"p"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        double got_az = 0, got_el = 0;
        ASSERT_TRUE(rotctl_position(r.out, got_az, got_el)) << r.out;
        // GS-232 reports whole degrees, the others tenths.
        EXPECT_TRUE(near(got_az, az, 0.6) && near(got_el, el, 0.6)) << r.out;

        // A long move stopped at once: the rotors stand short of it.
        r = rotctl(p, {"P", std::to_string(az + 150), std::to_string(el), "S"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        // EasyComm answers neither a set nor a stop, so rotctl may be gone
        // before serve has passed them on; a query behind them on the same
        // port is answered only once they have gone to the controller.
        r = rotctl(p, {"p"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_TRUE(sim.until(standing));
        const double stood = sim.number("rotor0_angle");
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(sim.number("rotor0_angle"), stood) << "still moving";
        EXPECT_LT(stood, az + 140) << "the stop came after the move ended";
    }
}

// A table of malformed input per protocol against the running serve: each
// gets what its protocol does with it (an error reply or nothing), moves
// nothing, and the port answers the next query; the rotctld clients polling
// all along are answered every time.
TEST_F(ServeAll, MalformedInputLeavesThePortsUpAndTheRotctldClientsUndisturbed) {
    ASSERT_EQ(Client(bridge->port).ask("P 33 22\n"), "RPRT 0\n");
    ASSERT_TRUE(sim_target(33, 22));
    std::atomic<bool> polling{true};
    std::atomic<int> polled{0}, unanswered{0};
    std::thread poller([&] {
        Client c(bridge->port);
        while (polling) {
            double a, e;
            if (position_of(c.ask("p\n", 3000), a, e))
                ++polled;
            else
                ++unanswered;
        }
    });

    const std::string overlong(6000, 'W');
    const std::string rot2prog_set_bad = "W40a5\x0a" "3705\x0a\x2f ";
    const struct {
        const char *protocol;
        std::string bad;
        std::string reply;  // what the protocol answers it
    } cases[] = {
        {"gs232b", "Q\r", "?>\r"},
        {"gs232b", "W999 999\r", "?>\r"},
        {"gs232b", "W045\r", "?>\r"},
        {"gs232b", overlong + "\r", "?>\r"},
        {"gs232b", std::string("\x01\xff\x00\r", 4), "?>\r"},
        {"gs232a", "C3\r", "?>\r"},
        {"gs232a", "W-10 010\r", "?>\r"},
        {"gs232a", overlong + overlong + "\r", "?>\r"},
        {"easycomm", "FOO BAR\n", ""},
        {"easycomm", "AZ1e3 EL99999\n", ""},
        {"easycomm", overlong + "\n", ""},
        {"easycomm", std::string("\x01\xfe\x00\n", 4), ""},
        {"rot2prog", "xyzzy", ""},
        {"rot2prog", rot2prog_set_bad, ""},
        {"rot2prog", rot2prog_frame(0x3F), ""},
        {"rot2prog", std::string(300, '\x57'), ""},
    };
    for (const auto &c : cases) {
        const Protocol &p = *std::find_if(protocols().begin(), protocols().end(),
                                          [&](const Protocol &q) { return c.protocol == std::string(q.name); });
        SCOPED_TRACE(std::string(p.name) + " " + shown(c.bad.substr(0, 40)));
        Tracker t(links[p.name]);
        ASSERT_TRUE(t.opened());
        ASSERT_TRUE(t.send(c.bad));
        if (!c.reply.empty()) {
            EXPECT_EQ(shown(t.read_until(bytes(c.reply.size()))), shown(c.reply));
        }
        const std::string answer = t.ask(p.query, p.answered);
        EXPECT_TRUE(matches(answer, p.answer)) << shown(answer);
    }
    polling = false;
    poller.join();
    EXPECT_EQ(unanswered.load(), 0);
    EXPECT_GT(polled.load(), 0);
    const State s = sim.state();
    EXPECT_EQ(s.at("rotor0_target"), "33.000") << "a malformed set moved the rotor";
    EXPECT_EQ(s.at("rotor1_target"), "22.000");
    EXPECT_TRUE(bridge->proc->alive());
}

// A tracker that asks and never reads: past 64 KB of replies unread (and
// what the pseudo-terminal holds) the new ones are thrown away, once
// logged, and the port stays up; once it reads again it is answered.
TEST_F(ServeAll, RepliesNobodyReadsAreThrownAwayAndThePortStaysUp) {
    const auto t0 = Clock::now();
    Tracker t(links["gs232b"]);
    ASSERT_TRUE(t.opened());
    std::string queries;
    constexpr int kQueries = 8000;  // 16 bytes of reply each: 125 KB
    for (int i = 0; i < kQueries; ++i) queries += "C2\r";
    std::thread asker([&] {
        for (std::size_t done = 0; done < queries.size() && ms_since(t0) < 40000;) {
            const std::size_t n = std::min<std::size_t>(1024, queries.size() - done);
            if (t.send(queries.substr(done, n))) done += n;
        }
    });
    asker.join();
    EXPECT_TRUE(bridge->proc->wait_line(true, "gs232b: .*: [0-9]+ bytes of replies unread; new ones are thrown away",
                                        nullptr, 30000));
    // Every query read (the controller asked no more), what was kept
    // comes whole, reply after reply.
    // (An idle link is still read once a second.)
    for (int i = 0; i < 40; ++i) {
        const double before = sim.number("requests");
        std::this_thread::sleep_for(500ms);
        if (sim.number("requests") - before < 3) break;
    }
    const std::string kept = t.read_until_quiet(500);
    EXPECT_GT(kept.size(), 64u * 1024);
    EXPECT_LT(kept.size(), kQueries * 16u);
    EXPECT_EQ(kept.size() % 16, 0u);
    for (std::size_t at = 0; at + 16 <= kept.size(); at += 16)
        if (!matches(kept.substr(at, 16), "^AZ=[0-9]{3}  EL=[0-9]{3}\r\n$")) {
            ADD_FAILURE() << "a reply cut at byte " << at << ": " << shown(kept.substr(at, 16));
            break;
        }
    EXPECT_TRUE(matches(t.ask("C2\r", ends_with("\r\n")), "^AZ=[0-9]{3}  EL=[0-9]{3}\r\n$"));
    EXPECT_EQ(bridge->count_logged("replies unread"), 1u);
    std::printf("%zu bytes of replies kept, %ld ms\n", kept.size(), ms_since(t0));
}

// ---- UDP ------------------------------------------------------------------------

using Udp = support::LoopbackDatagrams;

// Datagrams of each format move the controller; a query is answered to
// the sender; a stop stops the move.
TEST_F(ServeAll, HeadingDatagramsOfEachFormatMoveTheController) {
    Udp logger(udp_port);
    logger.send("<PST><AZIMUTH>120</AZIMUTH><ELEVATION>35</ELEVATION></PST>");
    EXPECT_TRUE(sim_target(120, 35));
    logger.send("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<N1MMRotor>\r\n  <rotor>Yagi</rotor>\r\n"
                "  <goazi>200.0</goazi>\r\n  <offset>15.0</offset>\r\n  <bidirectional>0</bidirectional>\r\n"
                "  <freqband>14</freqband>\r\n</N1MMRotor>\r\n");
    EXPECT_TRUE(sim_target(215, 35)) << "N1MM's heading with its offset, the elevation kept";
    logger.send("<PST><ELEVATION>5</ELEVATION></PST>");
    EXPECT_TRUE(sim_target(215, 5));
    ASSERT_TRUE(sim.until(standing));
    logger.send("<PST>AZ?</PST>");
    EXPECT_EQ(logger.receive(), "AZ:215.0\r");
    logger.send("<PST>EL?</PST>");
    EXPECT_EQ(logger.receive(), "EL:5.0\r");

    // Stops: PstRotator's, then N1MM's.
    const struct {
        const char *go, *stop;
        double to;
    } stops[] = {
        {"<PST><AZIMUTH>20</AZIMUTH></PST>", "<PST><STOP>1</STOP></PST>", 20},
        {"<N1MMRotor><goazi>300</goazi></N1MMRotor>", "<N1MMRotor><stop><rotor>Yagi</rotor></stop></N1MMRotor>", 300},
    };
    for (const auto &s : stops) {
        SCOPED_TRACE(s.stop);
        logger.send(s.go);
        ASSERT_TRUE(sim.until(turning));
        logger.send(s.stop);
        EXPECT_TRUE(sim.until(standing));
        const double stood = sim.number("rotor0_angle");
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(sim.number("rotor0_angle"), stood);
        EXPECT_GT(std::fabs(stood - s.to), 5) << "stopped only at the target";
    }
}

// Malformed datagrams do nothing, are not answered, and however many come
// cost one log line.
TEST_F(ServeAll, MalformedDatagramsDoNothing) {
    Udp logger(udp_port);
    logger.send("<PST><AZIMUTH>77</AZIMUTH><ELEVATION>17</ELEVATION></PST>");
    ASSERT_TRUE(sim_target(77, 17));
    ASSERT_TRUE(sim.until(standing));
    const std::string cases[] = {
        "hello",
        "<PST></PST>",
        "<PST><AZIMUTH>abc</AZIMUTH></PST>",
        "<PST><AZIMUTH>900</AZIMUTH></PST>",
        "<PST><AZIMUTH>45.000000.2</AZIMUTH></PST>",
        "<PST><STOP>0</STOP></PST>",
        "<PST><AZIMUTH>85",
        "<N1MMRotor><goazi>north</goazi></N1MMRotor>",
        "<N1MMRotor><rotor>x</rotor></N1MMRotor>",
        "<PST><AZIMUTH>10</AZIMUTH>" + std::string(3000, ' ') + "</PST>",  // longer than a datagram may be
        std::string("\0\xff<", 3),
        "<PST>AZ</PST>",
    };
    for (int round = 0; round < 3; ++round)
        for (const std::string &c : cases) logger.send(c);
    logger.send("<PST>AZ?</PST>");
    EXPECT_EQ(logger.receive(), "AZ:77.0\r") << "the only answer is the query's";
    EXPECT_EQ(logger.receive(300), "<timeout>");
    const State s = sim.state();
    EXPECT_EQ(s.at("rotor0_target"), "77.000");
    EXPECT_EQ(s.at("rotor1_target"), "17.000");
    EXPECT_EQ(bridge->count_logged("malformed datagram"), 1u) << bridge->proc->err_text();
}

// ---- everyone at once -----------------------------------------------------------

// Every front end polls the position at once with three rotctld clients and
// a UDP sender flooding targets: each gets its answers (one request per
// client per turn), none is starved.
TEST_F(ServeAll, NobodyStarves) {
    std::atomic<bool> running{true};
    std::vector<std::atomic<int>> answered(protocols().size() + 4);
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < protocols().size(); ++i) {
        clients.emplace_back([&, i] {
            const Protocol &p = protocols()[i];
            Tracker t(links[p.name]);
            while (running)
                if (matches(t.ask(p.query, p.answered), p.answer)) ++answered[i];
        });
    }
    for (std::size_t i = protocols().size(); i < protocols().size() + 3; ++i) {
        clients.emplace_back([&, i] {
            Client c(bridge->port);
            double a, e;
            while (running)
                if (position_of(c.ask("p\n", 3000), a, e)) ++answered[i];
        });
    }
    clients.emplace_back([&] {
        Udp logger(udp_port);
        while (running) {
            // A datagram the flood crowds out of the socket's queue is lost,
            // as UDP loses it: ask again after a while, as a logger polls.
            logger.send("<PST>AZ?</PST>");
            if (logger.receive(200).rfind("AZ:", 0) == 0) ++answered[protocols().size() + 3];
        }
    });
    clients.emplace_back([&] {
        Udp flood(udp_port);
        int i = 0;
        for (; running; ++i) {
            flood.send("<N1MMRotor><goazi>" + std::to_string(100 + i % 50) + "</goazi></N1MMRotor>");
            if (i % 20 == 0) std::this_thread::sleep_for(1ms);
        }
        std::printf("udp flood: %d headings in 3 s\n", i);
    });
    std::this_thread::sleep_for(3s);
    running = false;
    for (auto &c : clients) c.join();
    const char *names[] = {"gs232b", "gs232a", "easycomm", "rot2prog", "rotctld 1", "rotctld 2", "rotctld 3", "udp"};
    int least = answered[0], most = answered[0];
    for (std::size_t i = 0; i < answered.size(); ++i) {
        least = std::min(least, answered[i].load());
        most = std::max(most, answered[i].load());
        EXPECT_GE(answered[i].load(), 20) << names[i];
        std::printf("%s: %d answers in 3 s\n", names[i], answered[i].load());
    }
    // Round-robin: the client served least still gets a tenth of the most.
    EXPECT_GE(least * 10, most);
    EXPECT_TRUE(bridge->proc->alive());
}

// An existing device (here one end of a pseudo-terminal pair, as socat's
// null-modem pair gives it) is served as it is; when it fails (its other end
// gone, as an unplugged adapter) it is closed with a log line, and the rest
// of the bridge goes on.
TEST(ServeFrontEnds, ADeviceIsServedUntilItFails) {
    Sim sim({});
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    // Not inherited by the bridge, or its own copy would keep the line up.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    termios t{};
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
    support::TempDir dir;
    const std::string link = dir.path("null-modem");
    ASSERT_EQ(::symlink(name, link.c_str()), 0);
    Bridge bridge({"--tcp", sim.tcp()}, {"--easycomm", link + "@19200"});
    ASSERT_TRUE(bridge.connected);
    EXPECT_EQ(bridge.count_logged("easycomm: serial port " + link + " at 19200 baud"), 1u);
    ASSERT_EQ(::write(master, "AZ55.0 EL5.0\n", 13), 13);
    EXPECT_TRUE(sim.until([](const State &s) { return field(s, "rotor0_target") == "55.000"; }));
    ::close(master);
    EXPECT_TRUE(bridge.proc->wait_line(true, "easycomm: " + link + " failed; it is served no more", nullptr, 5000))
        << bridge.proc->err_text();
    double az, el;
    EXPECT_TRUE(position_of(Client(bridge.port).ask("p\n"), az, el));
    EXPECT_TRUE(bridge.proc->alive());
    struct stat st {};
    EXPECT_EQ(lstat(link.c_str(), &st), 0) << "a link the bridge did not make is left alone";
}

// The links serve made are gone once it has stopped; a link that is not
// ours, or a port another front end holds, ends the start with status 5.
TEST(ServeFrontEnds, LinksAreRemovedAtExitAndAPortThatCannotBeOpenedEndsTheStart) {
    Sim sim({});
    support::TempDir dir;
    const std::string gs = dir.path("gs232");
    {
        Bridge bridge({"--tcp", sim.tcp()}, {"--gs232", gs, "--rot2prog", dir.path("r2")});
        ASSERT_TRUE(bridge.connected);
        struct stat st {};
        ASSERT_EQ(lstat(gs.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(bridge.stop(), 0);
        EXPECT_NE(lstat(gs.c_str(), &st), 0) << "the link is left behind";
        EXPECT_NE(lstat(dir.path("r2").c_str(), &st), 0) << "the link is left behind";
    }
    const std::string file = dir.path("notes");
    std::FILE *f = std::fopen(file.c_str(), "w");
    std::fputs("keep", f);
    std::fclose(f);
    Ran r = support::run({ROTORCTL_BIN, "--tcp", sim.tcp(), "serve", "--listen", "127.0.0.1:0", "--id-file",
                          dir.path("id"), "--easycomm", file});
    EXPECT_EQ(r.exit_status, 5);
    EXPECT_EQ(r.out, "") << "nothing said to be listening";
    EXPECT_NE(r.err.find("--easycomm: cannot create link " + file), std::string::npos) << r.err;

    // A UDP port another program holds.
    std::string why;
    const auto held = sysio::open_datagram_socket({"127.0.0.1", 0}, why);
    ASSERT_TRUE(held) << why;
    r = support::run({ROTORCTL_BIN, "--tcp", sim.tcp(), "serve", "--listen", "127.0.0.1:0", "--id-file",
                      dir.path("id"), "--gs232", gs, "--udp", held->address});
    EXPECT_EQ(r.exit_status, 5);
    EXPECT_NE(r.err.find("--udp: cannot listen on " + held->address), std::string::npos) << r.err;
    struct stat st {};
    EXPECT_NE(lstat(gs.c_str(), &st), 0) << "the link made before the failure is left behind";
    sysio::close_socket(held->fd);
}

}  // namespace
