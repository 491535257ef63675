// rotorctl serve against what a station meets on a bad day, each case
// against the real bridge and rotorsim on loopback: a controller that
// takes every request but spoils its replies when the bridge ends, a
// rotor left past the zenith, heading queries in a datagram flood, and a
// position log that is a symlink, a pipe, on a full disk or written too
// often.
#include "ctl_harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>

namespace {

using namespace ctltest;
using Clock = std::chrono::steady_clock;

// How long since t, in ms.
long ms_since(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

BridgeOptions not_waiting(std::vector<std::string> extra = {}) {
    BridgeOptions o;
    o.extra = std::move(extra);
    o.wait_connected = false;
    return o;
}

// ---- logging out at the end ---------------------------------------------------------

// The controller carries out every request it reads, whatever becomes of
// its reply: the logon it took is logged out of at SIGTERM, and the bridge
// says in one line whether it saw that done.
TEST(Hardening, LogsOutThroughSpoiledReplies) {
    const struct {
        std::vector<std::string> faults;
        bool confirmed;  // some reply to a logout comes back whole
    } cases[] = {
        {{"--corrupt"}, false},     {{"--wrong-echo"}, false}, {{"--header-only"}, false},
        {{"--silent"}, false},      {{"--status", "5"}, false}, {{"--status", "2"}, false},
        {{"--drop-after", "3"}, true}, {{"--split", "5"}, true},  {{"--delay", "40"}, true},
    };
    for (const auto &k : cases) {
        std::string name;
        for (const auto &f : k.faults) name += f + " ";
        SCOPED_TRACE(name);
        Sim sim(k.faults);
        Bridge bridge({"--tcp", sim.tcp()}, not_waiting());
        ASSERT_FALSE(bridge.app_id.empty()) << bridge.proc->err_text();
        ASSERT_TRUE(sim.until([&](const State &s) { return s.count("owner") && s.at("owner") == bridge.app_id; }))
            << "the logon was never taken\n" << bridge.proc->err_text();
        const auto t0 = Clock::now();
        kill(bridge.proc->pid(), SIGTERM);
        EXPECT_EQ(bridge.proc->finish(10000).exit_status, 0);
        EXPECT_LT(ms_since(t0), 4000) << "SIGTERM took long";
        EXPECT_EQ(sim.state()["owner"], "none") << bridge.proc->err_text();
        const std::size_t said = bridge.count_logged("logged out") + bridge.count_logged("could not log out");
        EXPECT_EQ(said, 1u) << bridge.proc->err_text();
        if (k.confirmed) {
            EXPECT_EQ(bridge.count_logged("logged out"), 1u) << bridge.proc->err_text();
        }
    }
}

// A controller gone before the end cannot be logged out of: one line says so.
TEST(Hardening, SaysWhenItCannotLogOut) {
    auto sim = std::make_unique<Sim>(std::vector<std::string>{});
    Bridge bridge({"--tcp", sim->tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    sim->stop(SIGKILL);
    kill(bridge.proc->pid(), SIGTERM);
    EXPECT_EQ(bridge.proc->finish(10000).exit_status, 0);
    EXPECT_EQ(bridge.count_logged("could not log out"), 1u) << bridge.proc->err_text();
    EXPECT_EQ(bridge.count_logged("logged out"), 0u) << bridge.proc->err_text();
    EXPECT_NE(bridge.proc->err_text().find("may still hold this bridge's identifier"), std::string::npos)
        << bridge.proc->err_text();
}

// ---- the far side of the zenith --------------------------------------------------------

// Without --flip no target past the zenith reaches the controller, though
// the rotor's range would take it; a rotor someone else left there is told
// as the direction it looks in, with --flip or without.
TEST(Hardening, NothingPastTheZenithWithoutFlip) {
    Sim sim({"--speed", "720"});  // elevation rotor -15..195
    const std::vector<std::string> direct = {"--tcp", sim.tcp(), "--app-id", "7,8"};
    auto as = [&](std::vector<std::string> args) {
        args.insert(args.begin(), direct.begin(), direct.end());
        return support::run(ctl(args)).exit_status;
    };
    ASSERT_EQ(as({"logon"}), 0);
    ASSERT_EQ(as({"set-angles", "190", "160", "--wait"}), 0);
    ASSERT_EQ(as({"logout"}), 0);
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "--flip" : "no --flip");
        Bridge bridge({"--tcp", sim.tcp()}, flip ? std::vector<std::string>{"--flip"} : std::vector<std::string>{});
        ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
        Client c(bridge.port);
        EXPECT_EQ(c.ask("p\n"), "10.00\n20.00\n");
        const long before = std::stol(sim.state()["requests"]);
        EXPECT_EQ(c.ask("P 200 170\n"), flip ? "RPRT 0\n" : "RPRT -21\n");
        if (!flip) {
            EXPECT_EQ(std::stol(sim.state()["requests"]), before) << "sent to the controller";
        }
        EXPECT_LE(std::stod(sim.state()["rotor1_target"]), flip ? 180 : 160.001);
        EXPECT_EQ(bridge.stop(), 0);
    }
}

// ---- heading queries in a flood ------------------------------------------------------------

using Datagrams = support::LoopbackDatagrams;

// Two senders flood the socket with headings as fast as they can; a
// logger's 24 position queries, each given a second, are all answered.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The flood keeps the socket's buffer full, where the kernel drops a
// datagram now and then as it may drop any: the logger asks again every
// quarter of a second until its second is up.
TEST(Hardening, UdpQueriesAreAnsweredInAFlood) {
    Sim sim({"--speed", "90"});
    Bridge bridge({"--tcp", sim.tcp()}, {"--udp", "127.0.0.1:0"});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    std::string line;
    ASSERT_TRUE(bridge.proc->wait_line(false, "^udp on 127\\.0\\.0\\.1:[0-9]+$", &line));
    const int port = std::stoi(line.substr(line.rfind(':') + 1));
    std::atomic<bool> running{true};
    std::atomic<long> sent{0};
    std::vector<std::thread> flood;
    for (int f = 0; f < 2; ++f) {
        flood.emplace_back([&, f] {
            Datagrams d(port);
            for (long i = 0; running; ++i) {
                d.send("<N1MMRotor><goazi>" + std::to_string(100 + (i + f) % 50) + "</goazi></N1MMRotor>");
                ++sent;
                // A sanitizer's bridge reads several times slower than these
                // threads can send: past what it can read at all, the kernel
                // drops datagrams before anyone sees them, whatever the bridge
                // does. There the flood is held to some 100,000 a second each.
                if (kSanitized && i % 100 == 99) std::this_thread::sleep_for(1ms);
            }
        });
    }
    Datagrams logger(port);
    int answered = 0;
    for (int q = 0; q < 24; ++q) {
        while (logger.receive(0) != "<timeout>") {
        }  // late answers to the last query's asking again
        const auto t0 = Clock::now();
        long asked_at = -250;
        for (std::string got; ms_since(t0) < 1000;) {
            if (ms_since(t0) - asked_at >= 250) {
                logger.send("<PST>AZ?</PST>");
                asked_at = ms_since(t0);
            }
            got = logger.receive(static_cast<int>(std::clamp(asked_at + 250 - ms_since(t0), 1L, 250L)));
            if (got.rfind("AZ:", 0) == 0) {
                ++answered;
                break;
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    running = false;
    for (auto &t : flood) t.join();
    std::printf("udp: %d of 24 queries answered among %ld headings\n", answered, sent.load());
    EXPECT_EQ(answered, 24);
    EXPECT_GT(sent.load(), 10000);
    EXPECT_EQ(bridge.stop(), 0);
}

// ---- the position log -----------------------------------------------------------------

using nlohmann::json;

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every line of the file, each of which must be a whole JSON object.
std::vector<json> log_lines(const std::string &path) {
    const std::string text = slurp(path);
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "a line cut short at the end:\n" << text;
    std::vector<json> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const json j = json::parse(line, nullptr, false);
        EXPECT_TRUE(j.is_object()) << "not a whole line: " << line;
        out.push_back(j);
    }
    return out;
}

std::string target(int az) { return "P " + std::to_string(az) + " 10\n"; }

// Targets far enough apart in time for the log's ten lines a second.
void send_targets(Client &c, int first, int count) {
    for (int az = first; az < first + count; ++az) {
        ASSERT_EQ(c.ask(target(az)), "RPRT 0\n");
        std::this_thread::sleep_for(130ms);
    }
}

template <typename F>
bool within(int ms, F pred) {
    const auto t0 = Clock::now();
    while (!pred()) {
        if (ms_since(t0) > ms) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// What is at the log's path is never followed or waited on: a symbolic
// link or a pipe there at the start ends the bridge (status 3) at once, one
// put there later gets no line, and a new file is made with mode 0640.
TEST(Hardening, TheLogFollowsNoLink) {
    Sim sim({"--speed", "720"});
    support::TempDir dir;
    const std::string victim = dir.path("victim"), link = dir.path("link"), fifo = dir.path("fifo");
    std::ofstream(victim) << "precious\n";
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const std::string &path;
        const char *why;
    } refused[] = {{link, "is a symbolic link"}, {fifo, "is not a regular file"}};
    for (const auto &k : refused) {
        SCOPED_TRACE(k.path);
        const Ran r = support::run(ctl({"serve", "--listen", "127.0.0.1:0", "--id-file", dir.path("id"), "--tcp",
                                        sim.tcp(), "--log", k.path}),
                                   10000);
        EXPECT_EQ(r.exit_status, 3) << r.err;
        EXPECT_NE(r.err.find(k.why), std::string::npos) << r.err;
    }
    EXPECT_EQ(slurp(victim), "precious\n");

    const std::string path = dir.path("pointing.jsonl");
    Bridge bridge({"--tcp", sim.tcp()}, {"--log", path});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    Client c(bridge.port);
    send_targets(c, 100, 1);
    EXPECT_EQ(log_lines(path).size(), 1u);
    // Replaced by a link while the bridge runs.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    send_targets(c, 110, 3);
    EXPECT_TRUE(within(3000, [&] { return bridge.count_logged("is a symbolic link") == 1; }))
        << bridge.proc->err_text();
    EXPECT_EQ(slurp(victim), "precious\n");
    EXPECT_EQ(bridge.stop(), 0);
}

// A log with room for a few lines: each line is written whole or not at
// all, the reason is named as the system names it and said once, and the
// first line once there is room again starts clean.
TEST(Hardening, TheLogWritesWholeLinesOnAFullDisk) {
    const struct {
        const char *name;
        int err;  // what the write after a short one reports
        bool tmpfs;
    } cases[] = {{"file size limit", EFBIG, false}, {"full tmpfs", ENOSPC, true}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Sim sim({"--speed", "720"});
        support::TempDir dir;
        std::string folder = dir.path("logs");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        BridgeOptions o;
        const std::string filler = folder + "/filler";
        if (k.tmpfs) {
            if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k") != 0) {
                std::printf("%s: not mounted (%s): not tried\n", k.name, std::strerror(errno));
                continue;
            }
            // All but one page taken.
            std::ofstream(filler) << std::string(3 * 4096, 'x');
        } else {
            o.wrapper = {"prlimit", "--fsize=1500:unlimited", "--"};  // soft: raised again below
        }
        const std::string path = folder + "/pointing.jsonl";
        o.extra = {"--log", path};
        {
            Bridge bridge({"--tcp", sim.tcp()}, o);
            ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
            Client c(bridge.port);
            const std::string said = path + ": write: " + std::strerror(k.err);
            for (int az = 10; az < 60 && bridge.count_logged(said) == 0; ++az) send_targets(c, az, 1);
            ASSERT_EQ(bridge.count_logged(said), 1u) << bridge.proc->err_text();
            const std::size_t before = log_lines(path).size();
            EXPECT_GE(before, 2u);
            send_targets(c, 100, 3);
            EXPECT_EQ(bridge.count_logged("--log"), 1u) << "said once\n" << bridge.proc->err_text();
            // Room again.
            if (k.tmpfs) {
                ASSERT_EQ(unlink(filler.c_str()), 0);
            } else {
                const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
                ASSERT_EQ(prlimit(bridge.proc->pid(), RLIMIT_FSIZE, &unlimited, nullptr), 0) << std::strerror(errno);
            }
            send_targets(c, 200, 1);
            const std::vector<json> after = log_lines(path);
            ASSERT_EQ(after.size(), before + 1);
            EXPECT_DOUBLE_EQ(after.back()["target_az"].get<double>(), 200);
            EXPECT_EQ(bridge.stop(), 0);
        }
        if (k.tmpfs) umount(folder.c_str());
    }
}

// A client sending targets as fast as it is answered costs ten lines a
// second, and the last target is the last line.
TEST(Hardening, TheLogWritesTenLinesASecond) {
    Sim sim({"--speed", "720"});
    support::TempDir dir;
    const std::string path = dir.path("pointing.jsonl");
    Bridge bridge({"--tcp", sim.tcp()}, {"--log", path});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);
    const auto t0 = Clock::now();
    for (int i = 0; i < 200; ++i) ASSERT_EQ(c.ask("P " + std::to_string(100 + i % 100) + " 10\n"), "RPRT 0\n");
    const long took = ms_since(t0);
    std::this_thread::sleep_for(1200ms);
    const std::vector<json> lines = log_lines(path);
    std::printf("log: %zu lines for 200 targets in %ld ms\n", lines.size(), took);
    EXPECT_LE(lines.size(), static_cast<std::size_t>(10 * (took / 1000 + 3)));
    ASSERT_FALSE(lines.empty());
    json last;
    for (const json &l : lines)
        if (l["event"] == "target") last = l;
    ASSERT_FALSE(last.is_null());
    EXPECT_DOUBLE_EQ(last["target_az"].get<double>(), 199) << "the last target kept";
    EXPECT_EQ(bridge.stop(), 0);
}

// Past --log-max-size the file becomes PATH.1 and a new one begins; no
// line is split between them.
TEST(Hardening, TheLogRotates) {
    Sim sim({"--speed", "720"});
    support::TempDir dir;
    const std::string path = dir.path("pointing.jsonl");
    Bridge bridge({"--tcp", sim.tcp()}, {"--log", path, "--log-max-size", "1000"});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);
    send_targets(c, 100, 12);
    EXPECT_EQ(bridge.stop(), 0);
    const std::vector<json> now = log_lines(path), before = log_lines(path + ".1");
    ASSERT_FALSE(now.empty());
    ASSERT_FALSE(before.empty());
    EXPECT_LE(slurp(path).size(), 1000u);
    EXPECT_LE(slurp(path + ".1").size(), 1000u);
    EXPECT_LE(before.back()["time"].get<std::string>(), now.front()["time"].get<std::string>());
    EXPECT_DOUBLE_EQ(now.back()["target_az"].get<double>(), 111);
    EXPECT_EQ(bridge.count_logged("--log"), 0u) << bridge.proc->err_text();
}

}  // namespace
