// rotorctl serve through what a station meets: a controller that forgets
// its logon, a bridge killed and started again, a controller not reached
// yet or back within a second, a stale pty link, a client's burst, many
// clients, long lines and absurd targets; and the one-shot set commands
// with values no 32-bit float holds. Each case has its own simulator,
// bridge and ports, on loopback only.
#include "ctl_harness.h"
#include "results.h"
#include "rotorlink.h"
#include "support/ports.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace ctltest;
using Clock = std::chrono::steady_clock;
using support::run;
using support::TempDir;

long ms_since(Clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

bool logged(support::SimProcess &sim, const std::string &text, int timeout_ms = 3000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (sim.error_text().find(text) == std::string::npos) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Asks until the reply is the wanted one or the time is up; the time it took.
long ask_until(Client &c, const std::string &request, const std::string &want, int limit_ms) {
    const auto t0 = Clock::now();
    while (ms_since(t0) < limit_ms) {
        if (c.ask(request, 2000) == want) return ms_since(t0);
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

std::string requests_of(const Sim &sim) { return sim.state()["requests"]; }

// The names of the entries of a folder.
std::set<std::string> names_in(const std::string &folder) {
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

std::string read_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- recovery ------------------------------------------------------------------

// A controller reset behind a link that stays up: the next set finds the
// logon gone, and the bridge logs on again and repeats it; another owner
// that took the controller meanwhile keeps it.
TEST(Bridge, ControllerResetIsLoggedOnAgain) {
    Sim sim({"--speed", "90"}, 0, /*pty=*/true);
    Bridge bridge({"--tcp", sim.tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);
    ASSERT_EQ(c.ask("P 10 10\n"), "RPRT 0\n");

    kill(sim.pid(), SIGUSR1);
    ASSERT_TRUE(logged(sim, "reset (SIGUSR1)"));
    const auto t0 = Clock::now();
    EXPECT_EQ(c.ask("P 20 15\n", 3000), "RPRT 0\n");
    EXPECT_LT(ms_since(t0), 3000);
    EXPECT_EQ(sim.state()["owner"], bridge.app_id);
    EXPECT_EQ(sim.state()["rotor0_target"], "20.000");
    EXPECT_EQ(c.ask("P 25 15\n"), "RPRT 0\n");
    EXPECT_EQ(bridge.count_logged("logged on again"), 1u) << bridge.proc->err_text();

    // Another identifier took the controller after the reset: refused, not taken.
    kill(sim.pid(), SIGUSR1);
    ASSERT_TRUE(logged(sim, "reset (SIGUSR1)"));
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(run(ctl({"--serial", sim.pty(), "--app-id", "1,2", "logon"})).exit_status, 0);
    EXPECT_EQ(c.ask("P 30 15\n"), "RPRT -9\n");
    EXPECT_EQ(sim.state()["owner"], "00000001,00000002");
    // The identifier, the controller's ownership token, is logged at start only.
    EXPECT_EQ(bridge.count_logged(bridge.app_id), 1u) << bridge.proc->err_text();
}

// The identifier is kept in a file and used again by the next bridge, so a
// bridge killed with SIGKILL does not lock its successor out.
TEST(Bridge, IdentifierFileSurvivesSigkill) {
    Sim sim({"--speed", "90"});
    TempDir dir;
    const std::string state_home = dir.path("state");
    const std::string file = state_home + "/rotorctl/app-id";
    BridgeOptions o;
    o.id_file = "-";  // the default place
    o.env = {"XDG_STATE_HOME=" + state_home};
    std::string id;
    {
        Bridge first({"--tcp", sim.tcp()}, o);
        ASSERT_TRUE(first.connected) << first.proc->err_text();
        id = first.app_id;
        ASSERT_FALSE(id.empty());
        struct stat st{};
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(read_text(file), id + "\n");
        // Written through a temporary file renamed over it: nothing else
        // left but the lock file the bridge holds while it runs.
        EXPECT_EQ(names_in(state_home + "/rotorctl"), (std::set<std::string>{"app-id", "app-id.lock"}));
        kill(first.proc->pid(), SIGKILL);
        first.proc->finish();
    }
    ASSERT_EQ(sim.state()["owner"], id);  // killed: no logout

    const auto t0 = Clock::now();
    Bridge second({"--tcp", sim.tcp()}, o);
    ASSERT_TRUE(second.connected) << second.proc->err_text();
    EXPECT_EQ(second.app_id, id);
    Client c(second.port);
    EXPECT_EQ(c.ask("P 40 20\n"), "RPRT 0\n");
    EXPECT_LT(ms_since(t0), 3000);
    EXPECT_EQ(sim.state()["rotor0_target"], "40.000");
    EXPECT_EQ(second.stop(), 0);

    // --app-id wins and leaves the file alone.
    o.extra = {"--app-id", "A,B"};
    {
        Bridge given({"--tcp", sim.tcp()}, o);
        ASSERT_TRUE(given.connected) << given.proc->err_text();
        EXPECT_EQ(given.app_id, "0000000A,0000000B");
        EXPECT_EQ(read_text(file), id + "\n");
        EXPECT_EQ(given.stop(), 0);
    }

    // Without XDG_STATE_HOME: under HOME; an explicit --id-file is used as given.
    const std::string home = dir.path("home");
    BridgeOptions h;
    h.id_file = "-";
    h.env = {"-u", "XDG_STATE_HOME", "HOME=" + home};
    {
        Bridge b({"--tcp", sim.tcp()}, h);
        ASSERT_TRUE(b.connected) << b.proc->err_text();
        EXPECT_EQ(read_text(home + "/.local/state/rotorctl/app-id"), b.app_id + "\n");
        EXPECT_EQ(b.stop(), 0);
    }
    BridgeOptions f;
    f.id_file = dir.path("deep/er/id");
    {
        Bridge b({"--tcp", sim.tcp()}, f);
        ASSERT_TRUE(b.connected) << b.proc->err_text();
        EXPECT_EQ(read_text(f.id_file), b.app_id + "\n");
    }
}

// An identifier file that cannot be read may still hold the identifier
// that owns the controller: the bridge runs with a new one, says why, and
// leaves the file as it is.
TEST(Bridge, UnreadableIdentifierFileIsLeftAlone) {
    const support::BoundPort refusing;
    const std::vector<std::string> link = {"--tcp", "127.0.0.1:" + std::to_string(refusing.port())};
    TempDir dir;
    const std::string folder = dir.path("folder"), symlink = dir.path("symlink");
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory_symlink(folder, symlink);
    std::set<std::string> names = {"folder", "symlink"};
    for (const std::string &path : {folder, symlink}) {
        SCOPED_TRACE(path);
        BridgeOptions o;
        o.id_file = path;
        o.wait_connected = false;
        Bridge bridge(link, o);
        ASSERT_GT(bridge.port, 0);
        EXPECT_EQ(bridge.stop(), 0);
        const std::string &log = bridge.proc->err_text();
        EXPECT_NE(log.find(path + ": read: Is a directory; using a new identifier, not kept"),
                  std::string::npos) << log;
        EXPECT_NE(log.find("(new, not kept)"), std::string::npos) << log;
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        EXPECT_TRUE(std::filesystem::is_symlink(symlink));
        // No temporary file left; only the lock file beside the path.
        names.insert(std::filesystem::path(path).filename().string() + ".lock");
        EXPECT_EQ(names_in(dir.path("")), names);
    }
}

// Before the controller has ever answered, positions are an I/O error and
// \dump_state reports the widest targets the bridge takes, so a client
// that reads the limits once refuses nothing the controller may accept.
TEST(Bridge, BeforeTheControllerAnswers) {
    const support::BoundPort refusing;
    BridgeOptions o;
    o.wait_connected = false;
    Bridge bridge({"--tcp", "127.0.0.1:" + std::to_string(refusing.port())}, o);
    ASSERT_GT(bridge.port, 0);
    Client c(bridge.port);
    EXPECT_EQ(c.ask("P 10 100\n"), "RPRT -6\n");
    EXPECT_EQ(c.ask("P 10 10\n"), "RPRT -6\n");
    EXPECT_EQ(c.ask("p\n"), "RPRT -6\n");
    c.send_text("\\dump_state\n");
    EXPECT_EQ(c.lines(9),
              "1\n1\nmin_az=-360.000000\nmax_az=720.000000\nmin_el=-90.000000\n"
              "max_el=180.000000\nsouth_zero=0\nrot_type=AzEl\ndone\n");
}

// A controller back within a second of the failure is used again within a
// second: the first attempt is at once, the next ones close together.
TEST(Bridge, LinkBackWithinASecond) {
    auto sim = std::make_unique<Sim>(std::vector<std::string>{}, 0, false, "", own_loopback());
    const int port = sim->port();
    Bridge bridge({"--tcp", sim->tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);
    double az = 0, el = 0;
    ASSERT_TRUE(position_of(c.ask("p\n"), az, el));
    sim->stop(SIGKILL);
    const std::string failed = c.ask("p\n");
    EXPECT_TRUE(failed == "RPRT -5\n" || failed == "RPRT -6\n") << failed;
    std::this_thread::sleep_for(800ms);
    sim = std::make_unique<Sim>(std::vector<std::string>{}, port, false, "", own_loopback());
    ASSERT_EQ(sim->port(), port);
    const long took = ask_until(c, "P 30 20\n", "RPRT 0\n", 5000);
    EXPECT_GE(took, 0);
    EXPECT_LT(took, 600) << bridge.proc->err_text();
}

int open_pty_master(std::string &slave) {
    const int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) return -1;
    slave = ptsname(m);
    return m;
}

// A simulator killed with SIGKILL leaves its link to a pty that someone
// else may get next: on reconnect the bridge opens no other pty than the
// one it first opened, says so once and goes on trying.
TEST(Bridge, StalePtyLinkIsNotReopened) {
    TempDir dir;
    const std::string link = dir.path("controller");
    auto sim = std::make_unique<Sim>(std::vector<std::string>{}, 0, true, link);
    const std::string first = sim->pty();
    Bridge bridge({"--serial", link});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);
    double az = 0, el = 0;
    ASSERT_TRUE(position_of(c.ask("p\n"), az, el));
    sim->stop(SIGKILL);
    sim.reset();

    // Someone's terminal: the same pty number if it comes, else the link
    // is pointed at the one given.
    std::vector<int> held;
    std::string slave;
    int master = -1;
    for (int i = 0; i < 32 && master < 0; ++i) {
        const int m = open_pty_master(slave);
        ASSERT_GE(m, 0);
        if (slave == first)
            master = m;
        else
            held.push_back(m);
    }
    if (master < 0) {
        master = held.back();
        held.pop_back();
        slave = ptsname(master);
        std::filesystem::remove(link);
        std::filesystem::create_symlink(slave, link);
    }
    for (int fd : held) close(fd);
    const int terminal = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(terminal, &before), 0);

    const std::string failed = c.ask("p\n");
    EXPECT_TRUE(failed == "RPRT -5\n" || failed == "RPRT -6\n") << failed;
    std::this_thread::sleep_for(2000ms);  // several attempts
    char buf[64];
    EXPECT_EQ(read(master, buf, sizeof buf), -1) << "bytes written into someone's terminal";
    termios after{};
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(c.ask("P 10 10\n"), "RPRT -6\n");
    EXPECT_EQ(bridge.count_logged("not the pseudo-terminal first opened"), 1u)
        << bridge.proc->err_text();
    close(terminal);
    close(master);
}

// SIGTERM while the bridge is still connecting to a slow controller ends
// it within one exchange plus the logout, and what it logged on is logged
// out.
TEST(Bridge, StopWhileConnecting) {
    Sim sim({"--delay", "900"});
    BridgeOptions o;
    o.wait_connected = false;
    Bridge bridge({"--tcp", sim.tcp()}, o);
    ASSERT_GT(bridge.port, 0);
    std::this_thread::sleep_for(300ms);  // inside the logon
    const auto t0 = Clock::now();
    kill(bridge.proc->pid(), SIGTERM);
    EXPECT_EQ(bridge.proc->finish(8000).exit_status, 0);
    EXPECT_LT(ms_since(t0), 2500) << bridge.proc->err_text();
    EXPECT_TRUE(sim.until([](const State &s) { return s.at("owner") == "none"; }))
        << sim.state()["owner"] << "\n" << bridge.proc->err_text();
}

// ---- fairness and crowds -----------------------------------------------------------

// One client's burst against a 20 ms controller: another client's p is
// answered within a few exchanges, and SIGTERM ends the bridge within one
// exchange plus the logout.
TEST(Bridge, BurstDoesNotHoldOthers) {
    Sim sim({"--delay", "20"});
    Bridge bridge({"--tcp", sim.tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client greedy(bridge.port), other(bridge.port);
    std::string burst;
    while (burst.size() < 4096) burst += "p\n";
    greedy.send_text(burst);
    std::this_thread::sleep_for(100ms);
    auto t0 = Clock::now();
    double az = 0, el = 0;
    EXPECT_TRUE(position_of(other.ask("p\n", 5000), az, el));
    EXPECT_LT(ms_since(t0), 500);

    greedy.send_text(burst);
    std::this_thread::sleep_for(100ms);
    t0 = Clock::now();
    kill(bridge.proc->pid(), SIGTERM);
    EXPECT_EQ(bridge.proc->finish(5000).exit_status, 0);
    EXPECT_LT(ms_since(t0), 1000);
    EXPECT_EQ(sim.state()["owner"], "none");  // logged out
}

// The p of every client waiting in one turn comes from one get-all-angles
// exchange; one client's p after another each get their own.
TEST(Bridge, PositionsShareOneExchange) {
    Sim sim({"--delay", "20"});
    Bridge bridge({"--tcp", sim.tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    constexpr int kClients = 16;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<Client>(bridge.port));
    Client &one = *clients[0];
    double az = 0, el = 0;
    ASSERT_TRUE(position_of(one.ask("p\n"), az, el));

    int before = std::stoi(requests_of(sim));
    for (auto &c : clients) c->send_text("p\n");
    for (auto &c : clients) EXPECT_TRUE(position_of(c->lines(2), az, el));
    EXPECT_LE(std::stoi(requests_of(sim)) - before, 3);

    before = std::stoi(requests_of(sim));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(position_of(one.ask("p\n"), az, el));
    EXPECT_EQ(std::stoi(requests_of(sim)) - before, 5);  // no answer outlives its turn
}

// A client that sends its requests and then its end (shutdown) gets every
// reply, then the bridge closes the connection.
TEST(Bridge, RequestsBeforeTheEndAreAnswered) {
    Sim sim({"--delay", "20"});
    Bridge bridge({"--tcp", sim.tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);
    c.send_text("p\np\np\n_\n");
    ASSERT_EQ(shutdown(c.fd(), SHUT_WR), 0);
    std::string all, part;
    while (!(part = c.receive(3000)).empty() && part != "<timeout>") all += part;
    EXPECT_EQ(part, "") << "not closed";
    const std::regex replies("((-?[0-9]+\\.[0-9]{2}\n){2}){3}rotorctl bridge \\([^)]*\\)\n");
    EXPECT_TRUE(std::regex_match(all, replies)) << all;
}

// Sends "p\n" on every socket and waits for every answer; true when all came.
bool all_answered(const std::vector<int> &fds, int timeout_ms) {
    std::vector<std::string> got(fds.size());
    std::vector<bool> sent(fds.size(), false);
    const auto t0 = Clock::now();
    std::size_t done = 0;
    while (done < fds.size() && ms_since(t0) < timeout_ms) {
        std::vector<pollfd> p;
        for (std::size_t i = 0; i < fds.size(); ++i)
            p.push_back({fds[i], static_cast<short>(sent[i] ? POLLIN : POLLOUT), 0});
        poll(p.data(), p.size(), 50);
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!sent[i] && (p[i].revents & POLLOUT))
                sent[i] = send(fds[i], "p\n", 2, MSG_NOSIGNAL) == 2;
            if (sent[i] && (p[i].revents & POLLIN)) {
                char buf[64];
                const ssize_t n = recv(fds[i], buf, sizeof buf, 0);
                if (n <= 0) return false;
                got[i].append(buf, static_cast<std::size_t>(n));
                if (std::count(got[i].begin(), got[i].end(), '\n') == 2) ++done;
            }
        }
    }
    return done == fds.size();
}

// 200 clients connecting at once are all served promptly; past the limit,
// with every client's last command under 10 s old, a newcomer is closed at
// once and the clients keep their places, with a log line.
TEST(Bridge, CrowdsAreServed) {
    Sim sim({});
    Bridge bridge({"--tcp", sim.tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    std::vector<int> crowd;
    for (int i = 0; i < 200; ++i) crowd.push_back(connect_nonblocking(bridge.port));
    const auto t0 = Clock::now();
    EXPECT_TRUE(all_answered(crowd, 5000));
    EXPECT_LT(ms_since(t0), 900);

    // 56 more fill the set (256); a later one is refused.
    for (int i = 0; i < 56; ++i) crowd.push_back(connect_nonblocking(bridge.port));
    EXPECT_TRUE(all_answered({crowd.begin() + 200, crowd.end()}, 5000));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(bridge.count_logged("dropped"), 0u) << bridge.proc->err_text();
    EXPECT_EQ(bridge.count_logged("refused"), 0u) << bridge.proc->err_text();
    Client late(bridge.port);
    const auto t1 = Clock::now();
    EXPECT_EQ(late.receive(2000), "") << "the newcomer was not closed";
    EXPECT_LT(ms_since(t1), 500);
    EXPECT_TRUE(all_answered(crowd, 5000));
    std::this_thread::sleep_for(1100ms);  // the summary line
    EXPECT_EQ(bridge.count_logged("refused 1 connection"), 1u) << bridge.proc->err_text();
    EXPECT_EQ(bridge.count_logged("dropped"), 0u) << bridge.proc->err_text();
    for (int fd : crowd) close(fd);
}

// Out of descriptors with none to spare for refusing, a waiting connection
// does not set the bridge spinning, and a stop still ends it at once.
TEST(Bridge, NoSpareDescriptorDoesNotSpin) {
    if (!have_program("prlimit")) GTEST_SKIP() << "prlimit (util-linux) is not installed";
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's runtime opens descriptors of its own while the bridge
    // runs, so a limit counted to the last descriptor ends the process.
    GTEST_SKIP() << "an exact descriptor limit leaves AddressSanitizer's runtime no room";
#endif
    const support::BoundPort refusing;
    BridgeOptions o;
    // Room for the listener and the stop pipe, none for the spare or a client.
    o.wrapper = {"prlimit", "--nofile=" + std::to_string(limit_leaving(3)), "--"};
    o.extra = {"--app-id", "1,2"};
    o.wait_connected = false;
    Bridge bridge({"--tcp", "127.0.0.1:" + std::to_string(refusing.port())}, o);
    ASSERT_GT(bridge.port, 0);
    Client waiting(bridge.port);
    ASSERT_TRUE(waiting.connected());
    waiting.send_text("p\n");
    std::this_thread::sleep_for(100ms);
    const long before = cpu_ms(bridge.proc->pid());
    std::this_thread::sleep_for(1000ms);
    EXPECT_LT(cpu_ms(bridge.proc->pid()) - before, 200) << "spinning";
    const auto t0 = Clock::now();
    EXPECT_EQ(bridge.stop(), 0);
    EXPECT_LT(ms_since(t0), 1000);
}

// A line longer than 4096 bytes gets RPRT -1 and is thrown away, whether
// it comes whole or in parts; the connection stays.
TEST(Bridge, LongLinesAreRefused) {
    Sim sim({});
    Bridge bridge({"--tcp", sim.tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);
    double az = 0, el = 0;
    EXPECT_TRUE(position_of(c.ask("p" + std::string(4095, ' ') + "\n"), az, el));  // 4096: served
    EXPECT_EQ(c.ask("p" + std::string(4096, ' ') + "\n"), "RPRT -1\n");
    EXPECT_EQ(c.ask(std::string(5000, 'x') + "\n"), "RPRT -1\n");
    c.send_text(std::string(5000, 'p'));
    std::this_thread::sleep_for(100ms);
    c.send_text(std::string(5000, ' '));
    EXPECT_EQ(c.receive(300), "<timeout>");  // nothing until the line ends
    EXPECT_EQ(c.ask("\n"), "RPRT -1\n");
    EXPECT_TRUE(position_of(c.ask("p\n"), az, el));
}

// ---- values -----------------------------------------------------------------------------

// Targets outside -360..720 and -90..180 are refused before any mapping,
// and nothing is sent.
TEST(Bridge, AbsurdTargetsAreRefused) {
    Sim sim({});
    Bridge bridge({"--tcp", sim.tcp()});
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Client c(bridge.port);
    const struct {
        const char *request, *reply;
    } cases[] = {
        {"P 1e308 45\n", "RPRT -1\n"},  {"P 1e17 45\n", "RPRT -1\n"},
        {"P 720.01 10\n", "RPRT -1\n"}, {"P -360.01 10\n", "RPRT -1\n"},
        {"P 10 180.01\n", "RPRT -1\n"}, {"P 10 -90.01\n", "RPRT -1\n"},
        {"P nan 10\n", "RPRT -1\n"},    {"P 10 inf\n", "RPRT -1\n"},
        {"+P 1e308 45\n", "set_pos: 1e308 45\nRPRT -1\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.request);
        const std::string requests = requests_of(sim);
        EXPECT_EQ(c.ask(k.request), k.reply);
        EXPECT_EQ(requests_of(sim), requests);
    }
    // The bounds themselves are targets like any other.
    // 720 is north: the nearest way from where the rotor stands (0).
    EXPECT_EQ(c.ask("P 720 10\n"), "RPRT 0\n");
    EXPECT_EQ(sim.state()["rotor0_target"], "0.000");
    EXPECT_EQ(sim.state()["rotor1_target"], "10.000");
    EXPECT_EQ(c.ask("P -360 -15\n"), "RPRT 0\n");
    // The same direction at the turn nearest the last command.
    EXPECT_EQ(sim.state()["rotor0_target"], "0.000");
    EXPECT_EQ(sim.state()["rotor1_target"], "-15.000");
}

// One-shot set commands refuse what no 32-bit float holds, sending nothing.
TEST(Bridge, SetAngleRefusesNonFiniteFloats) {
    Sim sim({});
    const std::vector<std::string> link = {"--tcp", sim.tcp(), "--app-id", "1,2"};
    auto as = [&](std::vector<std::string> args) {
        args.insert(args.begin(), link.begin(), link.end());
        return run(ctl(args));
    };
    ASSERT_EQ(as({"logon"}).exit_status, 0);
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"set-angle", "0", "1e39"}, rotorctl::kExitBadValue},
        {{"set-angle", "0", "-1e300"}, rotorctl::kExitBadValue},
        {{"set-angle", "0", "3.5e38"}, rotorctl::kExitBadValue},
        {{"set-angles", "10", "-3.5e38"}, rotorctl::kExitBadValue},
        {{"set-angles", "1e39", "10"}, rotorctl::kExitBadValue},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.args[0] + " " + k.args[1] + " " + k.args[2]);
        const std::string requests = requests_of(sim);
        const Ran r = as(k.args);
        EXPECT_EQ(r.exit_status, k.status) << r.err;
        EXPECT_NE(r.err.find("not an angle"), std::string::npos) << r.err;
        EXPECT_EQ(requests_of(sim), requests);
    }
    // The largest float is sent (and refused by the controller's range).
    const std::string requests = requests_of(sim);
    EXPECT_EQ(as({"set-angle", "0", "3.4e38"}).exit_status,
              rotorctl::exit_status_for(AZEL_BAD_PARAM));
    EXPECT_NE(requests_of(sim), requests);
}

// Hamlib's rotctl over the IPv6 loopback.
TEST(Bridge, RotctlOverIpv6) {
    if (!support::has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    if (!have_program("rotctl")) GTEST_SKIP() << "rotctl (libhamlib-utils) is not installed";
    Sim sim({"--speed", "90"});
    Bridge bridge({"--tcp", sim.tcp()}, {}, "[::1]:0");
    ASSERT_TRUE(bridge.connected) << bridge.proc->err_text();
    Ran r = run(bridge.rotctl({"P", "45", "10"}, true));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(sim.state()["rotor0_target"], "45.000");
    EXPECT_EQ(sim.state()["rotor1_target"], "10.000");
    r = run(bridge.rotctl({"p"}, true));
    double az = 0, el = 0;
    EXPECT_TRUE(position_of(r.out, az, el)) << r.out << r.err;
    r = run(bridge.rotctl({"dump_state"}, true));
    EXPECT_NE(r.out.find("max_el=90.000000"), std::string::npos) << r.out;
}

// ---- the identifier file ---------------------------------------------------------

// A bridge on a controller that refuses connections: it starts, says its
// identifier, and runs until stopped.
BridgeOptions id_file_bridge(const std::string &id_file) {
    BridgeOptions o;
    o.id_file = id_file;
    o.wait_connected = false;
    return o;
}

std::vector<std::string> serve_argv(int refusing_port, const std::string &id_file) {
    return {ROTORCTL_BIN, "serve", "--listen", "127.0.0.1:0", "--id-file", id_file,
            "--tcp", "127.0.0.1:" + std::to_string(refusing_port)};
}

// An identifier written by hand or by another tool: a CRLF line end,
// blanks and blank lines around it are not garbage; the bridge uses it and
// leaves the file as it is. Blanks inside it still are.
TEST(BridgeIdFile, WhiteSpaceAroundTheIdentifierIsAccepted) {
    const support::BoundPort refusing;
    TempDir dir;
    const struct {
        const char *text;
        bool used;
    } cases[] = {
        {"0000A1B2,00C3D4E5\r\n", true},
        {"  A1B2,C3D4E5  \n", true},
        {"\n\n\t0000A1B2,00C3D4E5\n\n\n", true},
        {"\r\n0000a1b2,00c3d4e5\r\n\r\n", true},
        {"0000A1B2,00C3D4E5", true},
        {"0000A1B2, 00C3D4E5\n", false},
        {"0000A1B2,00C3D4E5\nmore\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = dir.path("app-id");
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << c.text;
        }
        Bridge bridge({"--tcp", "127.0.0.1:" + std::to_string(refusing.port())}, id_file_bridge(file));
        ASSERT_GT(bridge.port, 0) << bridge.proc->err_text();
        EXPECT_EQ(bridge.stop(), 0);
        if (c.used) {
            EXPECT_EQ(bridge.app_id, "0000A1B2,00C3D4E5") << bridge.proc->err_text();
            EXPECT_EQ(read_text(file), c.text);
        } else {
            EXPECT_NE(bridge.app_id, "0000A1B2,00C3D4E5");
            EXPECT_EQ(read_text(file), bridge.app_id + "\n");
        }
    }
}

// While a bridge runs on an identifier file, a second one on the same file
// names the process that holds it and exits with its own status, touching
// nothing; once the first has gone, the file is free again.
TEST(BridgeIdFile, ASecondBridgeOnTheFileNamesTheHolderAndExits) {
    const support::BoundPort refusing;
    TempDir dir;
    const std::string file = dir.path("state/app-id");
    auto first = std::make_unique<Bridge>(std::vector<std::string>{"--tcp", "127.0.0.1:" + std::to_string(refusing.port())},
                                          id_file_bridge(file));
    ASSERT_GT(first->port, 0) << first->proc->err_text();
    const std::string kept = read_text(file);
    ASSERT_EQ(kept, first->app_id + "\n");

    const auto t0 = Clock::now();
    const Ran second = run(serve_argv(refusing.port(), file), 5000);
    EXPECT_LT(ms_since(t0), 3000);
    EXPECT_EQ(second.exit_status, rotorctl::kExitIdFileBusy) << second.err;
    EXPECT_NE(second.err.find(file), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("process " + std::to_string(first->proc->pid())), std::string::npos)
        << second.err;
    EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1) << second.err;
    EXPECT_EQ(second.out, "");  // it never listened
    EXPECT_EQ(read_text(file), kept);
    EXPECT_TRUE(first->proc->alive());

    // Killed without a word: the lock goes with the process.
    kill(first->proc->pid(), SIGKILL);
    first->proc->finish();
    first.reset();
    Bridge next({"--tcp", "127.0.0.1:" + std::to_string(refusing.port())}, id_file_bridge(file));
    ASSERT_GT(next.port, 0) << next.proc->err_text();
    EXPECT_EQ(next.app_id + "\n", kept);
    EXPECT_EQ(next.stop(), 0);
}

// Bridges started at once on a file not made yet: exactly one runs and
// makes the identifier, the others are refused, and the file holds the
// identifier the one that runs uses.
TEST(BridgeIdFile, BridgesStartedTogetherShareOneIdentifier) {
    const support::BoundPort refusing;
    TempDir dir;
    const std::string file = dir.path("app-id");
    std::vector<std::unique_ptr<support::ChildProcess>> bridges;
    for (int i = 0; i < 4; ++i)
        bridges.push_back(std::make_unique<support::ChildProcess>(serve_argv(refusing.port(), file)));
    int running = 0, refused = 0;
    std::string identifier;
    for (auto &b : bridges) {
        std::string line;
        if (b->wait_line(true, "identifier [0-9A-F]{8},[0-9A-F]{8}", &line, 3000)) {
            ++running;
            std::smatch m;
            ASSERT_TRUE(std::regex_search(line, m, std::regex("[0-9A-F]{8},[0-9A-F]{8}")));
            identifier = m[0];
            continue;
        }
        const Ran r = b->finish(3000);
        if (r.exit_status == rotorctl::kExitIdFileBusy) ++refused;
        else ADD_FAILURE() << "exit " << r.exit_status << ": " << r.err;
    }
    EXPECT_EQ(running, 1);
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(read_text(file), identifier + "\n");
}

// The millisecond the library's identifier formula reads from the local
// clock, decoded from an identifier it made.
std::uint64_t clock_of(const std::string &id) {
    const std::uint32_t w1 = static_cast<std::uint32_t>(std::stoul(id.substr(0, 8), nullptr, 16));
    const std::uint32_t w2 = static_cast<std::uint32_t>(std::stoul(id.substr(9, 8), nullptr, 16));
    const std::uint64_t b[8] = {w1 & 0xFF, (w1 >> 16) & 0xFF, (w2 >> 8) & 0xFF, w1 >> 24,
                                (w2 >> 16) & 0xFF, w2 & 0xFF, w2 >> 24, (w1 >> 8) & 0xFF};
    std::uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n |= b[i] << (8 * i);
    return n;
}

// Within two days of now, in milliseconds since 1899-12-30 (any time zone).
bool reads_as_now(const std::string &id) {
    const std::uint64_t now = (static_cast<std::uint64_t>(std::time(nullptr)) + 25569ull * 86400) * 1000;
    const std::uint64_t n = clock_of(id);
    return (n > now ? n - now : now - n) < 2ull * 86400 * 1000;
}

// The identifier of a new file is random, not the clock formula, which two
// bridges started in the same millisecond share; new-app-id stays the
// clock formula.
TEST(BridgeIdFile, ANewFileGetsARandomIdentifier) {
    const Ran made = run({ROTORCTL_BIN, "new-app-id"});
    ASSERT_EQ(made.exit_status, 0);
    EXPECT_TRUE(reads_as_now(made.out.substr(0, 17))) << made.out;

    const support::BoundPort refusing;
    TempDir dir;
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        Bridge b({"--tcp", "127.0.0.1:" + std::to_string(refusing.port())},
                 id_file_bridge(dir.path("app-id-" + std::to_string(i))));
        ASSERT_GT(b.port, 0) << b.proc->err_text();
        EXPECT_EQ(b.stop(), 0);
        EXPECT_FALSE(reads_as_now(b.app_id)) << b.app_id << " is the clock formula";
        EXPECT_EQ(std::count(seen.begin(), seen.end(), b.app_id), 0) << b.app_id;
        seen.push_back(b.app_id);
    }
}

}  // namespace
