// rotorctl as a program against rotorsim as the controller: the one-shot
// commands, their result codes and exit statuses, --wait, and the bridge
// driven by Hamlib's rotctl and by a client that talks like Gpredict,
// including a simulator that dies and comes back. Loopback only.
#include "results.h"
#include "rotorlink.h"
#include "ctl_harness.h"
#include "support/ports.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <fstream>
#include <memory>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

using support::BoundPort;
using support::ChildProcess;
using support::kGuardMs;
using support::run;
using support::TempDir;
using namespace ctltest;

// Runs a program with its stdout and stderr on a pseudo-terminal.
Ran run_on_terminal(const std::vector<std::string> &argv) {
    Ran r;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        std::vector<char *> args;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, kGuardMs) <= 0) break;
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the program has gone
        r.out.append(buf, static_cast<std::size_t>(n));
    }
    int st = 0;
    waitpid(pid, &st, 0);
    close(master);
    r.exit_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

std::string new_app_id() {
    const Ran r = run(ctl({"new-app-id"}));
    EXPECT_EQ(r.exit_status, 0);
    return r.out.substr(0, r.out.find('\n'));
}

std::vector<std::string> split_hex(const std::string &hex) {
    std::vector<std::string> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(hex.substr(i, 2));
    return bytes;
}

// Byte positions where two hex dumps differ, with the new values.
std::map<std::size_t, std::string> hex_diff(const std::string &a, const std::string &b) {
    std::map<std::size_t, std::string> d;
    const auto x = split_hex(a), y = split_hex(b);
    EXPECT_EQ(x.size(), y.size());
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
        if (x[i] != y[i]) d[i] = y[i];
    return d;
}

}  // namespace

// ---- one-shot commands ----------------------------------------------------------

TEST(OneShot, EveryCommandWorksAgainstTheSimulator) {
    Sim sim({"--speed", "60"});
    const std::string link = sim.tcp();
    const std::string id = new_app_id();
    ASSERT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8},[0-9A-F]{8}"))) << id;
    auto as = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--tcp", link, "--app-id", id});
        return run(ctl(args));
    };

    Ran r = as({"logon"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(sim.state()["owner"], id);

    r = as({"set-angle", "0", "12.5", "--calibration"});  // a calibration moves at once
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(sim.state()["rotor0_angle"], "12.500");
    r = as({"get-angle", "0"});
    EXPECT_EQ(r.out, "12.50\n");
    r = as({"--json", "get-angles"});
    EXPECT_EQ(r.out, "{\"ok\":true,\"command\":\"get-angles\",\"angles\":[12.5,0]}\n");

    r = as({"set-angles", "20", "-10", "--wait", "0.5"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    double a0 = 0, a1 = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%lf %lf", &a0, &a1), 2) << r.out;
    EXPECT_TRUE(near(a0, 20, 0.5) && near(a1, -10, 0.5)) << r.out;
    EXPECT_EQ(sim.state()["rotor0_target"], "20.000");
    EXPECT_EQ(sim.state()["rotor1_target"], "-10.000");

    r = as({"stop", "1"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(sim.state()["last_command"], "stop-rotor");
    r = as({"stop-all"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(sim.state()["last_command"], "stop-all-rotors");

    r = as({"get-config"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("template=1:AZ, 2:EL\nuse_short_way=OFF\n"), std::string::npos) << r.out;
    r = as({"get-rotor-config", "1"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string block = sim.state()["rotor1_config"];
    const std::string reserved = block.substr(68, 2) + " " + block.substr(70, 2);
    for (const std::string &want : std::vector<std::string>{"min_angle=-15\n", "max_angle=195\n", "kind=ELEVATION\n",
                                    "gear=0.09375\n", "reserved=" + reserved + "\n"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << " in " << r.out;
    r = as({"get-el-map", "0", "20"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "0: 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n16: 16 17 18 19 20\n");

    r = as({"logout"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(sim.state()["owner"], "none");
}

TEST(OneShot, SetConfigChangesOnlyTheNamedFields) {
    Sim sim({});
    const std::string id = new_app_id();
    auto as = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--tcp", sim.tcp(), "--app-id", id});
        return run(ctl(args));
    };
    ASSERT_EQ(as({"logon"}).exit_status, 0);

    std::string before = sim.state()["config"];
    Ran r = as({"set-config", "use_short_way=ON", "protocol2=yaesu"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(hex_diff(before, sim.state()["config"]),
              (std::map<std::size_t, std::string>{{1, "01"}, {11, "04"}}));

    before = sim.state()["rotor1_config"];
    ASSERT_EQ(before.substr(68), "A55A") << "the simulator's reserved bytes changed?";
    r = as({"set-rotor-config", "1", "max_angle=180", "input=MECHANIC"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // max_angle 195 (00 00 43 43) becomes 180 (00 00 34 43); input is byte
    // 19; reserved (34, 35) comes back as read.
    EXPECT_EQ(hex_diff(before, sim.state()["rotor1_config"]),
              (std::map<std::size_t, std::string>{{6, "34"}, {19, "00"}}));

    // A bad value is refused before any traffic.
    const std::string requests = sim.state()["requests"];
    r = as({"set-config", "template=1:AZ, 2:XX"});
    EXPECT_EQ(r.exit_status, rotorctl::kExitBadValue);
    EXPECT_NE(r.err.find("template"), std::string::npos);
    EXPECT_EQ(sim.state()["requests"], requests);
}

TEST(OneShot, EachResultCodeHasItsMessageAndExitStatus) {
    TempDir dir;
    const BoundPort refusing;  // bound, not listening: connections are refused
    const struct {
        std::vector<std::string> sim_flags;  // empty: no simulator
        std::vector<std::string> link;       // empty: the simulator's TCP address
        std::int32_t code;
    } cases[] = {
        {{"--silent"}, {}, AZEL_RECV_FAILED},
        {{"--corrupt"}, {}, AZEL_BAD_REPLY},
        {{"--wrong-echo"}, {}, AZEL_BAD_REPLY},
        {{"--status", "1"}, {}, AZEL_DEVICE_IN_USE},
        {{"--status", "3"}, {}, AZEL_BAD_PARAM},
        {{"--status", "200"}, {}, AZEL_ERROR},
        {{}, {"--tcp", "127.0.0.1:" + std::to_string(refusing.port())}, AZEL_SEND_FAILED},
        {{}, {"--serial", dir.path("no-such-port")}, AZEL_PORT_NOT_OPEN},
    };
    for (const auto &c : cases) {
        const rotorctl::ResultInfo *info = rotorctl::find_result(c.code);
        ASSERT_NE(info, nullptr);
        SCOPED_TRACE(info->name);
        std::unique_ptr<Sim> sim;
        std::vector<std::string> link = c.link;
        if (!c.sim_flags.empty()) {
            sim = std::make_unique<Sim>(c.sim_flags);
            link = {"--tcp", sim->tcp()};
        }
        std::vector<std::string> args = link;
        args.push_back("get-angles");
        Ran r = run(ctl(args));
        EXPECT_EQ(r.exit_status, info->exit_status);
        EXPECT_NE(r.err.find(info->message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(info->name), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");

        args.insert(args.begin(), "--json");
        r = run(ctl(args));
        EXPECT_EQ(r.exit_status, info->exit_status);
        EXPECT_NE(r.out.find("\"ok\":false"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"result\":" + std::to_string(c.code) + ","), std::string::npos)
            << r.out;
    }

    // A second identifier while the first holds the controller.
    Sim sim({});
    ASSERT_EQ(run(ctl({"--tcp", sim.tcp(), "--app-id", "1,2", "logon"})).exit_status, 0);
    const Ran r = run(ctl({"--tcp", sim.tcp(), "--app-id", "3,4", "set-angle", "0", "10"}));
    EXPECT_EQ(r.exit_status, rotorctl::exit_status_for(AZEL_DEVICE_IN_USE));
}

TEST(OneShot, UnreachableHostInAnIsolatedNetwork) {
    // A fresh network namespace has its loopback down: nothing answers.
    if (std::system("unshare -n true 2>/dev/null") != 0)
        GTEST_SKIP() << "cannot create a network namespace here";
    const Ran r = run({"unshare", "-n", ROTORCTL_BIN, "--tcp", "127.0.0.1:23", "get-angles"});
    EXPECT_EQ(r.exit_status, rotorctl::exit_status_for(AZEL_HOST_UNREACHABLE));
    EXPECT_NE(r.err.find("AZEL_HOST_UNREACHABLE"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("did not answer the reachability probe"), std::string::npos) << r.err;
}

// The library answers a name that does not resolve as an unreachable host
// (the same code and exit status); the report says which it was, on stderr
// and in --json. The name is under .invalid, which nothing resolves.
TEST(OneShot, NameThatDoesNotResolve) {
    Ran r = run(ctl({"--tcp", "nohost.invalid:23", "get-angles"}));
    EXPECT_EQ(r.exit_status, rotorctl::exit_status_for(AZEL_HOST_UNREACHABLE));
    EXPECT_NE(r.err.find("opening the TCP link: the name nohost.invalid does not resolve ("), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("(AZEL_HOST_UNREACHABLE)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("reachability probe"), std::string::npos) << r.err;
    r = run(ctl({"--json", "--tcp", "nohost.invalid:23", "get-angles"}));
    EXPECT_EQ(r.exit_status, rotorctl::exit_status_for(AZEL_HOST_UNREACHABLE));
    EXPECT_NE(r.out.find("\"message\":\"the name nohost.invalid does not resolve ("), std::string::npos) << r.out;
}

// serve keeps trying such a link, and its log line says the same.
TEST(OneShot, BridgeToANameThatDoesNotResolve) {
    BridgeOptions o;
    o.wait_connected = false;
    Bridge bridge({"--tcp", "nohost.invalid:23"}, o);
    EXPECT_TRUE(bridge.proc->wait_line(
        true, "cannot connect \\(opening the link: the name nohost\\.invalid does not resolve \\(.*\\)\\); retrying"))
        << bridge.proc->err_text();
    EXPECT_EQ(bridge.stop(), 0) << bridge.proc->err_text();
}

TEST(OneShot, UsageErrorsAndHelp) {
    Ran r = run(ctl({"frobnicate"}));
    EXPECT_EQ(r.exit_status, rotorctl::kExitUsage);
    EXPECT_NE(r.err.find("unknown command"), std::string::npos);
    r = run(ctl({"--tcp", "127.0.0.1", "get-angle", "first"}));
    EXPECT_EQ(r.exit_status, rotorctl::kExitBadValue);
    r = run(ctl({"--help"}));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.out.find(rotorctl::exit_status_table()), std::string::npos);
    r = run(ctl({"--version"}));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "rotorctl " ROTORLINK_VERSION "\n");
    r = run(ctl({"--json", "version"}));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.out.find("\"version\":\"" ROTORLINK_VERSION "\""), std::string::npos) << r.out;
}

// What rotorctl refuses, and output it cannot write, as a script sees it:
// the exit status, one line on stderr, and for a refusal nothing sent to
// the controller.
TEST(OneShot, RefusalsAndUnwritableOutputHaveTheirExitStatus) {
    Sim sim({});
    const std::string link = sim.tcp();
    ASSERT_EQ(run(ctl({"--tcp", link, "--app-id", "1,2", "logon"})).exit_status, 0);
    const struct {
        std::vector<std::string> args;
        bool to_full;  // stdout on /dev/full
        int status;
        const char *says;
        bool sends;  // the controller hears the request
    } cases[] = {
        {{"--tcp", link, "get-angles"}, true, rotorctl::kExitInternal, "cannot write", true},
        {{"--json", "--tcp", link, "get-angles"}, true, rotorctl::kExitInternal, "cannot write", true},
        {{"new-app-id"}, true, rotorctl::kExitInternal, "cannot write", false},
        {{"--help"}, true, rotorctl::kExitInternal, "cannot write", false},
        {{"--tcp", link, "--app-id", "0,0", "logon"}, false, rotorctl::kExitBadValue, "--app-id", false},
        {{"--tcp", link, "--tcp", link, "get-angles"}, false, rotorctl::kExitUsage, "twice", false},
        {{"--tcp", link, "--app-id", "1,2", "--app-id", "1,2", "stop-all"}, false, rotorctl::kExitUsage,
         "twice", false},
        {{"--tcp", link, "get-el-map", "0", "600"}, false, rotorctl::kExitBadValue, "514", false},
        {{"--tcp", link, "--app-id", "1,2", "set-rotor-config", "0", "gear=1e-50"}, false,
         rotorctl::kExitBadValue, "gear", false},
        {{"--tcp", link, "--app-id", "1,2", "set-angle", "0", "1e-50"}, false, rotorctl::kExitBadValue,
         "angle", false},
    };
    for (const auto &c : cases) {
        std::string command = "exec";
        for (const std::string &a : ctl(c.args)) command += " '" + a + "'";
        if (c.to_full) command += " >/dev/full";
        SCOPED_TRACE(command);
        const std::string before = sim.state()["requests"];
        const Ran r = run({"sh", "-c", command});
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(sim.state()["requests"] != before, c.sends);
    }
}

TEST(OneShot, WaitEndsAtTheTargetAtAStopOrOnCtrlC) {
    Sim sim({"--speed", "4"}, 0, /*pty=*/true);
    ASSERT_FALSE(sim.pty().empty());
    const std::string id = new_app_id();
    ASSERT_EQ(run(ctl({"--tcp", sim.tcp(), "--app-id", id, "logon"})).exit_status, 0);

    // Reached: within the tolerance of the target.
    Ran r = run(ctl({"--tcp", sim.tcp(), "--app-id", id, "set-angle", "1", "3", "--wait", "0.2"}));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // Not a terminal: the final angle and nothing else.
    ASSERT_TRUE(std::regex_match(r.out, std::regex("[0-9]+\\.[0-9]{2}\n"))) << r.out;
    EXPECT_TRUE(near(std::stod(r.out), 3, 0.2)) << r.out;
    EXPECT_TRUE(near(sim.number("rotor1_angle"), 3, 0.2));

    // On a terminal: a progress line rewritten in place, then the result.
    r = run_on_terminal(
        ctl({"--tcp", sim.tcp(), "--app-id", id, "set-angle", "1", "5", "--wait", "0.2"}));
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("^\rrotor 1: [0-9]+\\.[0-9]{2} -> 5\\.00 \\([0-9.]+ left\\)")))
        << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\r\n[0-9]+\\.[0-9]{2}\r\n$"))) << r.out;

    // Stopped by someone else (over the pty while the waiter holds TCP).
    {
        Process waiter(ctl({"--tcp", sim.tcp(), "--app-id", id, "set-angle", "0", "90", "--wait"}));
        ASSERT_TRUE(sim.until([](const State &s) { return s.at("rotor0_moving") == "1"; }));
        ASSERT_EQ(run(ctl({"--serial", sim.pty(), "--app-id", id, "stop-all"})).exit_status, 0);
        r = waiter.finish();
        EXPECT_EQ(r.exit_status, rotorctl::kExitNotReached) << r.err;
        EXPECT_NE(r.err.find("stopped at"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");  // not a terminal: no progress lines
    }

    // Ctrl-C: stop-all goes out before the exit.
    {
        Process waiter(ctl({"--tcp", sim.tcp(), "--app-id", id, "set-angle", "0", "-90", "--wait"}));
        ASSERT_TRUE(sim.until([](const State &s) {
            return s.at("rotor0_moving") == "1" && s.at("rotor0_target") == "-90.000";
        }));
        kill(waiter.pid(), SIGINT);
        r = waiter.finish();
        EXPECT_EQ(r.exit_status, rotorctl::kExitInterrupted) << r.err;
        EXPECT_EQ(sim.state()["last_command"], "stop-all-rotors");
        EXPECT_EQ(sim.state()["rotor0_moving"], "0");
    }
}

// A sensor that jitters by up to 0.05 degrees: --wait still reaches a
// target, follows a moving rotor, and sees a stop short of the target as a
// stop (exit 4) within a few seconds instead of taking the jitter for
// movement for ever.
TEST(OneShot, WaitSeesAStopThroughNoisyReadings) {
    Sim sim({"--speed", "4", "--angle-noise", "50"}, 0, /*pty=*/true);
    ASSERT_FALSE(sim.pty().empty());
    const std::string id = new_app_id();
    ASSERT_EQ(run(ctl({"--tcp", sim.tcp(), "--app-id", id, "logon"})).exit_status, 0);

    Ran r = run(ctl({"--tcp", sim.tcp(), "--app-id", id, "set-angle", "1", "6", "--wait", "0.2"}));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(near(sim.number("rotor1_angle"), 6, 0.3)) << r.out;

    Process waiter(ctl({"--tcp", sim.tcp(), "--app-id", id, "set-angle", "0", "90", "--wait"}));
    ASSERT_TRUE(sim.until([](const State &s) { return s.at("rotor0_angle") != "0.000"; }));
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(run(ctl({"--serial", sim.pty(), "--app-id", id, "stop-all"})).exit_status, 0);
    const auto stopped = std::chrono::steady_clock::now();
    r = waiter.finish(15000);
    const auto took = std::chrono::steady_clock::now() - stopped;
    EXPECT_EQ(r.exit_status, rotorctl::kExitNotReached) << r.err;
    EXPECT_NE(r.err.find("stopped at"), std::string::npos) << r.err;
    EXPECT_LT(took, 6s);
    EXPECT_GT(sim.number("rotor0_angle"), 1.0);  // it had moved: the stop came on the way
}

// ---- the bridge -------------------------------------------------------------------

TEST(Bridge, RotctlDrivesTheSimulator) {
    if (!have_program("rotctl")) GTEST_SKIP() << "rotctl (libhamlib-utils) is not installed";
    Sim sim({"--speed", "90"});
    Bridge bridge({"--tcp", sim.tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();

    // rotctl reads \dump_state at connect; it shows the limits it took from it.
    Ran r = run(bridge.rotctl({"dump_state"}));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    for (const char *want : {"min_az=-180.000000", "max_az=540.000000", "min_el=-15.000000",
                             "max_el=90.000000", "rot_type=AzEl"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << " in " << r.out;

    r = run(bridge.rotctl({"P", "90", "45"}));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(sim.state()["rotor0_target"], "90.000");
    EXPECT_EQ(sim.state()["rotor1_target"], "45.000");
    bool reached = false;
    for (int i = 0; i < 100 && !reached; ++i) {
        r = run(bridge.rotctl({"p"}));
        double az = 0, el = 0;
        ASSERT_TRUE(position_of(r.out, az, el)) << r.out << r.err;
        reached = near(az, 90, 0.01) && near(el, 45, 0.01);
        if (!reached) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(reached);
    EXPECT_TRUE(near(sim.number("rotor0_angle"), 90, 0.01) &&
                near(sim.number("rotor1_angle"), 45, 0.01));

    r = run(bridge.rotctl({"P", "300", "10"}));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    ASSERT_TRUE(sim.until([](const State &s) { return s.at("rotor0_moving") == "1"; }));
    r = run(bridge.rotctl({"S"}));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(sim.state()["last_command"], "stop-all-rotors");
    EXPECT_EQ(sim.state()["rotor0_moving"], "0");

    // Outside the limits the bridge reported: rotctl itself refuses it.
    const std::string requests = sim.state()["requests"];
    r = run(bridge.rotctl({"P", "600", "10"}));
    EXPECT_NE(r.exit_status, 0);
    EXPECT_EQ(sim.state()["requests"], requests);

    r = run(bridge.rotctl({"_"}));
    EXPECT_EQ(r.out.rfind("rotorctl bridge (1:AZ, 2:EL)\n", 0), 0u) << r.out;

    // SIGTERM: logout, then a clean exit.
    EXPECT_EQ(sim.state()["owner"], bridge.app_id);
    kill(bridge.proc->pid(), SIGTERM);
    EXPECT_EQ(bridge.proc->finish().exit_status, 0);
    EXPECT_EQ(sim.state()["owner"], "none");
}

TEST(Bridge, GpredictStyleClient) {
    Sim sim({"--speed", "90"});
    Bridge bridge({"--tcp", sim.tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);
    ASSERT_TRUE(c.connected());

    char request[64];
    std::snprintf(request, sizeof request, "P %.2f %.2f\n", 180.0, 30.0);
    EXPECT_EQ(c.ask(request), "RPRT 0\n");
    bool reached = false;
    for (int i = 0; i < 100 && !reached; ++i) {
        const std::string reply = c.ask("p\n");
        double az = 0, el = 0;
        ASSERT_TRUE(position_of(reply, az, el)) << reply;
        reached = az == 180.0 && el == 30.0;
        if (!reached) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(reached);
    EXPECT_EQ(c.ask("S\n"), "RPRT 0\n");
    // A comma locale's numbers.
    EXPECT_EQ(c.ask("P 10,50 20,25\n"), "RPRT 0\n");
    EXPECT_EQ(sim.state()["rotor0_target"], "10.500");
    EXPECT_EQ(sim.state()["rotor1_target"], "20.250");
    c.send_text("q\n");
    EXPECT_EQ(c.receive(), "");  // closed by the bridge
}

// The bracketed IPv6 form listens on the IPv6 loopback; the unbracketed one
// is refused before anything listens.
TEST(Bridge, ListensOnTheIpv6Loopback) {
    if (!support::has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    Sim sim({"--speed", "90"});
    Bridge bridge({"--tcp", sim.tcp()}, {}, "[::1]:0");
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port, true);
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.ask("P 45 10\n"), "RPRT 0\n");
    EXPECT_EQ(sim.state()["rotor0_target"], "45.000");
    double az = -1, el = -1;
    EXPECT_TRUE(position_of(c.ask("p\n"), az, el));
    Client v4(bridge.port);
    EXPECT_FALSE(v4.connected());  // bound to ::1 only

    const Ran refused = run({ROTORCTL_BIN, "serve", "--listen", "::1:4600", "--tcp", sim.tcp()});
    EXPECT_EQ(refused.exit_status, rotorctl::kExitBadValue);
    EXPECT_NE(refused.err.find("brackets"), std::string::npos) << refused.err;
}

// A controller on the IPv6 loopback: the log names the link as the endpoint
// text does, the address in brackets.
TEST(Bridge, LogsAnIpv6ControllerInBrackets) {
    if (!support::has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    support::SimProcess sim({"--tcp", "[::1]:0"});
    ASSERT_TRUE(sim.started() && sim.tcp_port() > 0) << sim.error_text();
    const std::string at = "[::1]:" + std::to_string(sim.tcp_port());
    Bridge bridge({"--tcp", at});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    EXPECT_EQ(bridge.count_logged("connected to " + at + ","), 1u) << bridge.proc->err_text();
    EXPECT_EQ(bridge.count_logged("::1:"), 0u) << bridge.proc->err_text();
}

TEST(Bridge, AnswersEveryRequestAndMapsAzimuthIntoTheRange) {
    Sim sim({});
    // Rotor 0 limited to 0..360, so a negative azimuth must be turned.
    ASSERT_EQ(run(ctl({"--tcp", sim.tcp(), "--app-id", "1,2", "logon"})).exit_status, 0);
    ASSERT_EQ(run(ctl({"--tcp", sim.tcp(), "--app-id", "1,2", "set-rotor-config", "0",
                       "min_angle=0", "max_angle=360"}))
                  .exit_status,
              0);
    ASSERT_EQ(run(ctl({"--tcp", sim.tcp(), "--app-id", "1,2", "logout"})).exit_status, 0);
    Bridge bridge({"--tcp", sim.tcp()}, {"--park", "100,20"});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);

    const struct {
        const char *request;
        const char *reply;     // exact reply, or a pattern when it starts with '^'
        const char *targets;   // rotor targets afterwards, or nullptr
    } cases[] = {
        {"P -90 10\n", "RPRT 0\n", "270.000 10.000"},
        {"\\set_pos 600 11\n", "RPRT 0\n", "240.000 11.000"},
        {"P 10 -16\n", "RPRT -21\n", "240.000 11.000"},          // elevation outside -15..195
        {"P 10 190\n", "RPRT -1\n", "240.000 11.000"},           // in the rotor's range, not a target
        {"P 200 170\n", "RPRT -21\n", "240.000 11.000"},         // past the zenith, and no --flip
        {"+P 10 -20\n", "set_pos: 10 -20\nRPRT -21\n", "240.000 11.000"},
        {"P 10\n", "RPRT -1\n", nullptr},
        {"P ten 10\n", "RPRT -1\n", nullptr},
        {"K\n", "RPRT 0\n", "100.000 20.000"},
        {"+\\park\n", "park:\nRPRT 0\n", nullptr},
        {"\n\r\n\\get_pos\r\n", "^-?[0-9]+\\.[0-9]{2}\n-?[0-9]+\\.[0-9]{2}\n$", nullptr},
        {"+p\n", "^get_pos:\nAzimuth: [0-9.-]+\nElevation: [0-9.-]+\nRPRT 0\n$", nullptr},
        {"\\dump_state\n",
         "1\n1\nmin_az=0.000000\nmax_az=360.000000\nmin_el=-15.000000\nmax_el=90.000000\n"
         "south_zero=0\nrot_type=AzEl\ndone\n",
         nullptr},
        {"\\get_info\n", "rotorctl bridge (1:AZ, 2:EL)\n", nullptr},
        {"+S\n", "stop:\nRPRT 0\n", nullptr},
        // Up to the end of the range (no higher than the zenith without --flip),
        // the azimuth where it was sent.
        {"M 2 5\n", "RPRT 0\n", "100.000 90.000"},
        {"+M 12 5\n", "move: 12 5\nRPRT 0\n", "0.000 -15.000"},
        {"M 6 5\n", "RPRT -1\n", "0.000 -15.000"},  // up and down at once
        {"R 0\n", "RPRT -4\n", nullptr},
        {"\\set_parm X 1\n", "RPRT -4\n", nullptr},
        {"x\n", "RPRT -4\n", nullptr},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.request);
        const std::string reply = c.ask(k.request);
        if (k.reply[0] == '^')
            EXPECT_TRUE(std::regex_match(reply, std::regex(k.reply))) << reply;
        else
            EXPECT_EQ(reply, k.reply);
        if (k.targets) {
            const State s = sim.state();
            EXPECT_EQ(s.at("rotor0_target") + " " + s.at("rotor1_target"), k.targets);
        }
    }
    // rotctld's layout of the capabilities, with the limits a client may send.
    c.send_text("\\dump_caps\n");
    const std::string caps = c.lines(48);
    EXPECT_TRUE(std::regex_match(caps, std::regex("^Caps dump for model:\t2\n[\\s\\S]*\nMin Azimuth:\t\t0.00\n"
                                                  "Max Azimuth:\t\t360.00\nMin Elevation:\t\t-15.00\n"
                                                  "Max Elevation:\t\t90.00\n[\\s\\S]*\nRPRT 0\n$")))
        << caps;
}

namespace {

// Hamlib's rotctld on a free loopback port, and a client of it once it
// listens.
struct Rotctld {
    explicit Rotctld(std::vector<std::string> model) {
        int free_port = 0;
        close(support::loopback_socket(-1, &free_port));
        port = free_port;
        std::vector<std::string> argv = {"rotctld"};
        argv.insert(argv.end(), model.begin(), model.end());
        argv.insert(argv.end(), {"-T", "127.0.0.1", "-t", std::to_string(port)});
        proc = std::make_unique<ChildProcess>(argv);
        for (int i = 0; i < 100 && !client; ++i) {
            auto c = std::make_unique<Client>(port);
            if (c->connected())
                client = std::move(c);
            else
                std::this_thread::sleep_for(50ms);
        }
    }
    ~Rotctld() { kill(proc->pid(), SIGTERM); }
    int port = 0;
    std::unique_ptr<ChildProcess> proc;
    std::unique_ptr<Client> client;
};

// The reply to one request: as many lines as `like` has.
std::string reply_like(Client &c, const std::string &request, const std::string &like) {
    c.send_text(request);
    return c.lines(static_cast<std::size_t>(std::count(like.begin(), like.end(), '\n')));
}

}  // namespace

// The rest of rotctld as Hamlib's own programs send and answer it: rotctl
// -m 2 moves the rotors to the ends of the ranges; levels and functions
// are answered as Hamlib's rotctld answers for a rotator that has none
// (its network rotator, here in front of the bridge itself), and the
// status of rotors at rest as its dummy rotator does.
TEST(Bridge, TheRestOfRotctldAsHamlibAnswersIt) {
    Sim sim({"--speed", "720"});  // rotor 0 -180..540, rotor 1 -15..195
    Bridge bridge({"--tcp", sim.tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);
    EXPECT_EQ(c.ask("+\\get_status\n"), "get_status:\nStatus flags: \nRPRT 0\n");
    {
        Rotctld dummy({"-m", "1"});
        ASSERT_TRUE(dummy.client) << "rotctld -m 1 does not listen";
        for (const char *request : {"+\\get_status\n", "+M 8 50\n", ";\\move 2 10\n", "M 16 1\n",
                                    "+\\set_conf min_az -180\n", "C max_el 90\n"}) {
            SCOPED_TRACE(request);
            const std::string ours = c.ask(request);
            EXPECT_EQ(reply_like(*dummy.client, request, ours), ours);
        }
    }
    {
        Rotctld none({"-m", "2", "-r", "127.0.0.1:" + std::to_string(bridge.port)});
        ASSERT_TRUE(none.client) << "rotctld -m 2 does not listen";
        for (const char *request :
             {"\\get_level SPEED\n", "+\\get_level SPEED\n", ";\\get_level SPEED\n", "v SPEED\n",
              "\\set_level SPEED 5\n", "+V SPEED 5\n", "\\get_func MGEF\n", "+u MGEF\n",
              "\\set_func MGEF 1\n", "|U MGEF 1\n", "\\get_level ?\n", "+\\get_level ?\n",
              "\\set_level ?\n", "+\\set_level ?\n", "\\get_func ?\n", "\\set_func ?\n", "+\\set_func ?\n"}) {
            SCOPED_TRACE(request);
            const std::string ours = c.ask(request);
            EXPECT_EQ(reply_like(*none.client, request, ours), ours);
        }
    }
    ASSERT_EQ(c.ask("S\n"), "RPRT 0\n");
    // Left to the end of the range, and up no higher than the zenith
    // (no --flip); SPEED is read and not used.
    Ran r = run(bridge.rotctl({"M", "8", "0"}));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(sim.state()["rotor0_target"], "-180.000");
    r = run(bridge.rotctl({"M", "2", "100"}));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(sim.state()["rotor0_target"], "-180.000");
    EXPECT_EQ(sim.state()["rotor1_target"], "90.000");
    // At rest at the end: the limit and the overlap.
    ASSERT_TRUE(sim.until([](const State &s) { return s.at("rotor0_moving") == "0" && s.at("rotor1_moving") == "0"; }));
    c.ask("p\n");
    // (max_el 90, set above, makes the zenith the end of the range)
    EXPECT_EQ(c.ask("s\n"), "LIMIT_UP LIMIT_LEFT OVERLAP_LEFT \n");
    // A new target ends the move.
    r = run(bridge.rotctl({"M", "16", "0"}));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(sim.state()["rotor0_target"], "540.000");
    // Moving (720 degrees take a second): which way.
    const std::string moving = c.ask("s\n");
    if (moving.find("MOVING ") != std::string::npos) {
        EXPECT_NE(moving.find("MOVING_AZ MOVING_RIGHT "), std::string::npos) << moving;
        EXPECT_EQ(moving.find("MOVING_LEFT"), std::string::npos) << moving;
    }
    EXPECT_EQ(c.ask("P 10 20\n"), "RPRT 0\n");
    EXPECT_EQ(std::fmod(std::stod(sim.state()["rotor0_target"]) + 360, 360.0), 10);
    EXPECT_EQ(c.ask("M 1 0\n"), "RPRT -1\n");
    EXPECT_EQ(c.ask("M 24 0\n"), "RPRT -1\n");  // left and right at once
    EXPECT_EQ(bridge.stop(), 0);
}

// Soft limits inside the controller's ranges, from --limits and from
// rotctld's set_conf, for every request: the limits reported, the targets
// taken, a move's ends. Outside the controller's range they are its own.
TEST(Bridge, SoftLimitsNarrowTheRanges) {
    Sim sim({"--speed", "720"});  // rotor 0 -180..540, rotor 1 -15..195
    Bridge bridge({"--tcp", sim.tcp()}, {"--limits", "-90,400,0,80", "--az-offset", "10"});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);
    const auto dump = [&] {
        c.send_text("\\dump_state\n");
        return c.lines(9);
    };
    EXPECT_NE(dump().find("min_az=-90.000000\nmax_az=400.000000\nmin_el=0.000000\nmax_el=80.000000\n"),
              std::string::npos);
    EXPECT_EQ(c.ask("\\get_conf max_el\n"), "80.000000\n");
    EXPECT_EQ(c.ask("+\\get_conf min_az\n"), "get_conf: min_az\n-90.000000\nRPRT 0\n");
    EXPECT_EQ(c.ask("P 10 85\n"), "RPRT -21\n");
    EXPECT_EQ(c.ask("+\\set_conf max_el 88\n"), "set_conf: max_el 88\nRPRT 0\n");
    EXPECT_EQ(c.ask("P 10 85\n"), "RPRT 0\n");
    EXPECT_EQ(c.ask("C min_az -300\n"), "RPRT 0\n");  // beyond the controller's -190: its own
    EXPECT_EQ(c.ask("\\get_conf min_az\n"), "-190.000000\n");
    EXPECT_EQ(c.ask("C min_az 10\n"), "RPRT 0\n");
    // Left to the soft end: the rotor reads 20 (the offset added).
    EXPECT_EQ(c.ask("M 8 0\n"), "RPRT 0\n");
    EXPECT_EQ(sim.state()["rotor0_target"], "20.000");
    EXPECT_EQ(c.ask("C min_az 500\n"), "RPRT -1\n");  // no room left
    EXPECT_EQ(c.ask("C min_azimuth 5\n"), "RPRT -1\n");
    EXPECT_EQ(c.ask("\\get_conf speed\n"), "RPRT -1\n");
    EXPECT_EQ(c.ask("C max_az x\n"), "RPRT -1\n");
    EXPECT_NE(dump().find("min_az=10.000000\nmax_az=400.000000\nmin_el=0.000000\nmax_el=88.000000\n"),
              std::string::npos);
    EXPECT_EQ(bridge.stop(), 0);
}

// --control-hold: the client that set the last target keeps control while
// it goes on setting them; another's targets, moves and parks are busy
// (-9) meanwhile, its reads and stops are served, and its status says so.
TEST(Bridge, TheLastSetterKeepsControl) {
    Sim sim({"--speed", "720"});
    Bridge bridge({"--tcp", sim.tcp()}, {"--control-hold", "2"});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client a(bridge.port), b(bridge.port);
    ASSERT_EQ(a.ask("P 10 20\n"), "RPRT 0\n");
    EXPECT_EQ(b.ask("P 30 20\n"), "RPRT -9\n");
    EXPECT_EQ(b.ask("+M 8 0\n"), "move: 8 0\nRPRT -9\n");
    EXPECT_EQ(b.ask("K\n"), "RPRT -9\n");
    EXPECT_EQ(sim.state()["rotor0_target"], "10.000");
    double az = 0, el = 0;
    EXPECT_TRUE(position_of(b.ask("p\n"), az, el));
    EXPECT_EQ(b.ask("s\n").rfind("BUSY ", 0), 0u);
    EXPECT_EQ(a.ask("s\n").find("BUSY"), std::string::npos);
    EXPECT_EQ(b.ask("S\n"), "RPRT 0\n");  // a stop from anyone
    ASSERT_EQ(a.ask("P 11 20\n"), "RPRT 0\n");
    EXPECT_EQ(sim.state()["rotor0_target"], "11.000");
    // Once the holder has set nothing for the hold, the other steers.
    std::string reply;
    for (int i = 0; i < 100 && (reply = b.ask("P 30 20\n")) != "RPRT 0\n"; ++i) {
        EXPECT_EQ(reply, "RPRT -9\n");
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(reply, "RPRT 0\n");
    EXPECT_EQ(sim.state()["rotor0_target"], "30.000");
    EXPECT_EQ(a.ask("P 12 20\n"), "RPRT -9\n");
    EXPECT_EQ(bridge.stop(), 0);
}

TEST(Bridge, MapsPositionsByTheControllersTemplate) {
    Sim sim({});  // rotor 0 -180..540, rotor 1 -15..195
    const struct {
        const char *tmpl;
        const char *request;
        const char *reply;
        const char *sent;     // last command the controller took
        const char *targets;  // rotor 0 and rotor 1 afterwards
        const char *limits;   // min_az max_az min_el max_el in \dump_state
    } cases[] = {
        {"1:AZ, 2:EL", "P -90 30\n", "RPRT 0\n", "set-all-rotor-angles", "-90.000 30.000",
         "-180.000000 540.000000 -15.000000 90.000000"},
        {"1:AZ, 2:NC", "P -80 30\n", "RPRT 0\n", "set-rotor-angle", "-80.000 30.000",
         "-180.000000 540.000000 0.000000 90.000000"},
        {"1:NC, 2:EL", "P -70 40\n", "RPRT 0\n", "set-rotor-angle", "-80.000 40.000",
         "0.000000 360.000000 -15.000000 90.000000"},
        {"1:AZ, 2:AZ", "P 100 40\n", "RPRT 0\n", "set-all-rotor-angles", "100.000 100.000",
         "-15.000000 195.000000 0.000000 90.000000"},
        {"1:AZ, 2:AZ", "P 300 40\n", "RPRT -21\n", nullptr, "100.000 100.000", nullptr},
        {"1:NC, 2:NC", "P 10 10\n", "RPRT -11\n", nullptr, "100.000 100.000", nullptr},
    };
    const std::string id = "5,6";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tmpl) + ": " + c.request);
        for (const auto &args : std::vector<std::vector<std::string>>{
                 {"logon"}, {"set-config", std::string("template=") + c.tmpl}, {"logout"}})
            ASSERT_EQ(run(ctl([&] {
                          std::vector<std::string> a = {"--tcp", sim.tcp(), "--app-id", id};
                          a.insert(a.end(), args.begin(), args.end());
                          return a;
                      }())).exit_status,
                      0);
        Bridge bridge({"--tcp", sim.tcp()});
        ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
        Client client(bridge.port);
        const std::string requests = sim.state()["requests"];
        EXPECT_EQ(client.ask(c.request), c.reply);
        const State st = sim.state();
        EXPECT_EQ(st.at("rotor0_target") + " " + st.at("rotor1_target"), c.targets);
        if (c.sent) {
            EXPECT_EQ(st.at("last_command"), c.sent);
        } else {
            EXPECT_EQ(st.at("requests"), requests);  // refused without sending
        }
        if (c.limits) {
            const std::string dump = client.ask("\\dump_state\n");
            std::string got;
            for (const char *key : {"min_az=", "max_az=", "min_el=", "max_el="}) {
                const auto at = dump.find(key);
                ASSERT_NE(at, std::string::npos) << dump;
                const auto start = at + std::strlen(key);
                got += (got.empty() ? "" : " ") + dump.substr(start, dump.find('\n', at) - start);
            }
            EXPECT_EQ(got, c.limits);
        }
        kill(bridge.proc->pid(), SIGTERM);  // logs out, frees the controller
        EXPECT_EQ(bridge.proc->finish().exit_status, 0);
    }
}

TEST(Bridge, ClientsAtOnceAreServedOneCommandAtATime) {
    Sim sim({});
    Bridge bridge({"--tcp", sim.tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    constexpr int kClients = 4, kRounds = 15;
    std::vector<std::string> replies(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            Client c(bridge.port);
            std::string burst;
            for (int k = 0; k < kRounds; ++k) burst += (k % 3 == 0) ? "P 10 10\n" : "p\n";
            c.send_text(burst);
            // P answers one line, p two.
            replies[static_cast<std::size_t>(i)] = c.lines(kRounds / 3 * 1 + (kRounds - kRounds / 3) * 2);
        });
    }
    for (auto &t : threads) t.join();
    for (const auto &r : replies) {
        EXPECT_EQ(r.find("RPRT -"), std::string::npos) << r;  // never busy, never failed
        EXPECT_EQ(std::count(r.begin(), r.end(), '\n'), kRounds / 3 + (kRounds - kRounds / 3) * 2);
    }
}

TEST(Bridge, ServesOverASerialLink) {
    Sim sim({"--speed", "90"}, 0, /*pty=*/true);
    ASSERT_FALSE(sim.pty().empty());
    Bridge bridge({"--serial", sim.pty()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);
    EXPECT_EQ(c.ask("P 45 30\n"), "RPRT 0\n");
    EXPECT_EQ(sim.state()["rotor0_target"], "45.000");
    double az = 0, el = 0;
    EXPECT_TRUE(position_of(c.ask("p\n"), az, el));
}

// The controller goes away and comes back: over TCP a simulator killed hard
// and a new one on the same port; over the pty the simulator stopped
// (SIGSTOP) and continued, behind the same pseudo-terminal (a new one
// behind the link is refused: the stale-link case of the bridge tests).
class BridgeReconnect : public testing::TestWithParam<bool> {};

TEST_P(BridgeReconnect, RecoversWithoutTheClientReconnecting) {
    const bool over_pty = GetParam();
    TempDir dir;
    const std::string link = dir.path("controller");
    auto sim = std::make_unique<Sim>(std::vector<std::string>{}, 0, over_pty, link, own_loopback());
    const int port = sim->port();
    Bridge bridge(over_pty ? std::vector<std::string>{"--serial", link}
                           : std::vector<std::string>{"--tcp", sim->tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);
    double az = 0, el = 0;
    ASSERT_TRUE(position_of(c.ask("p\n"), az, el));

    if (over_pty)
        kill(sim->pid(), SIGSTOP);
    else
        sim->stop(SIGKILL);
    const std::string failed = c.ask("p\n");
    EXPECT_TRUE(failed == "RPRT -5\n" || failed == "RPRT -6\n") << failed;
    EXPECT_TRUE(bridge.proc->wait_line(true, "link lost"));
    EXPECT_EQ(c.ask("P 10 10\n"), "RPRT -6\n");  // no link: answered at once

    if (over_pty) {
        kill(sim->pid(), SIGCONT);
    } else {
        sim = std::make_unique<Sim>(std::vector<std::string>{}, port, false, "", own_loopback());
        ASSERT_EQ(sim->port(), port);
    }
    EXPECT_TRUE(bridge.proc->wait_line(true, "reconnected to"));
    // Same client connection, nothing to redo on its side.
    EXPECT_EQ(c.ask("P 30 20\n"), "RPRT 0\n");
    EXPECT_EQ(sim->state()["rotor0_target"], "30.000");
    EXPECT_EQ(sim->state()["owner"], bridge.app_id);
    EXPECT_TRUE(position_of(c.ask("p\n"), az, el));
    // One line per state change: a single loss, a single recovery, and for
    // the failing attempts in between a line only when the reason changes
    // (a pty's controller that wakes in the middle of an attempt answers the
    // attempt before: a timeout, then one bad reply, is two changes).
    const std::string log = bridge.proc->err_text();
    EXPECT_EQ(bridge.count_logged("link lost"), 1u) << log;
    EXPECT_EQ(bridge.count_logged("reconnected to"), 1u) << log;
    std::vector<std::string> failures;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("cannot connect") != std::string::npos) failures.push_back(line);
    EXPECT_LE(failures.size(), 3u) << log;
    for (std::size_t i = 1; i < failures.size(); ++i) EXPECT_NE(failures[i], failures[i - 1]) << log;
}

INSTANTIATE_TEST_SUITE_P(Bridge, BridgeReconnect, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &param) {
                             return std::string(param.param ? "Pty" : "Tcp");
                         });
