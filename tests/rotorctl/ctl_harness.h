// What the rotorctl program tests share: rotorsim on loopback TCP (and a
// pty), rotorctl serve on an ephemeral port with its identifier file in a
// scratch folder, and a rotctld client that reads replies as Gpredict does.
#ifndef TESTS_ROTORCTL_CTL_HARNESS_H
#define TESTS_ROTORCTL_CTL_HARNESS_H

#include "support/ports.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace ctltest {

using namespace std::chrono_literals;
using Process = support::ChildProcess;
using Ran = support::RunResult;
using State = std::map<std::string, std::string>;

inline std::vector<std::string> ctl(std::vector<std::string> args) {
    args.insert(args.begin(), ROTORCTL_BIN);
    return args;
}

inline bool have_program(const char *name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A loopback address of this test process's own (127.x.y.z from its pid),
// for a controller restarted on the same port: an address no other test's
// sockets use, so no other connection can take the port in between.
inline std::string own_loopback() {
    const unsigned pid = static_cast<unsigned>(::getpid());
    return "127." + std::to_string(1 + pid / 65024 % 254) + "." + std::to_string(pid / 254 % 256) + "." +
           std::to_string(1 + pid % 254);
}

// rotorsim on loopback (127.0.0.1 unless a host is given), on a port of its
// choosing or the given one.
class Sim : public support::SimProcess {
public:
    // With pty, also a pseudo-terminal; with a link path, a symlink to it.
    explicit Sim(std::vector<std::string> flags, int port = 0, bool pty = false,
                 const std::string &link = {}, const std::string &host = "127.0.0.1")
        : SimProcess(arguments(std::move(flags), host, port, pty, link), pty ? 2 : 1), host_(host) {
        if (!started() || tcp_port() <= 0) ADD_FAILURE() << "rotorsim did not start: " << error_text();
    }

    int port() const { return tcp_port(); }
    std::string tcp() const { return host_ + ":" + std::to_string(tcp_port()); }
    std::string pty() const { return pty_path(); }

    double number(const std::string &key) const {
        const State s = state();
        const auto it = s.find(key);
        return it == s.end() ? NAN : std::stod(it->second);
    }

    // Polls the state file until the predicate holds (bounded).
    template <typename F>
    bool until(F pred) const {
        for (int i = 0; i < 200; ++i) {
            if (pred(state())) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

private:
    static std::vector<std::string> arguments(std::vector<std::string> flags, const std::string &host, int port,
                                              bool pty, const std::string &link) {
        std::vector<std::string> args = {"--tcp", host + ":" + std::to_string(port)};
        if (pty) {
            args.push_back("--pty");
            if (!link.empty()) args.push_back(link);
        }
        args.insert(args.end(), flags.begin(), flags.end());
        return args;
    }

    std::string host_;
};

// A rotctld client on one connection: each request is one send, each reply
// one receive of at most 128 bytes, as Gpredict reads them.
class Client {
public:
    explicit Client(int port, bool ipv6 = false) {
        fd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        if (ipv6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(static_cast<std::uint16_t>(port));
            a.sin6_addr = in6addr_loopback;
            connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        }
    }
    ~Client() { close(fd_); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;
    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    void send_text(const std::string &text) {
        ASSERT_EQ(send(fd_, text.data(), text.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.size()));
    }
    // One receive; "" on end of file, "<timeout>" when nothing came.
    std::string receive(int timeout_ms = support::kGuardMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return "<timeout>";
        char buf[128];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        return n <= 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
    }
    std::string ask(const std::string &request, int timeout_ms = support::kGuardMs) {
        send_text(request);
        return receive(timeout_ms);
    }
    // Reads until count lines have arrived (for pipelined requests).
    std::string lines(std::size_t count, int timeout_ms = support::kGuardMs) {
        std::string all;
        while (static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) < count) {
            const std::string part = receive(timeout_ms);
            if (part.empty() || part == "<timeout>") break;
            all += part;
        }
        return all;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

inline const std::regex &position_pattern() {
    static const std::regex p("^(-?[0-9]+\\.[0-9]{2})\n(-?[0-9]+\\.[0-9]{2})\n$");
    return p;
}

inline bool position_of(const std::string &reply, double &az, double &el) {
    std::smatch m;
    if (!std::regex_match(reply, m, position_pattern())) return false;
    az = std::stod(m[1]);
    el = std::stod(m[2]);
    return true;
}

inline bool near(double a, double b, double tol = 0.6) { return std::fabs(a - b) <= tol; }

// How a bridge is started.
struct BridgeOptions {
    std::vector<std::string> extra;         // more options of serve
    std::string listen = "127.0.0.1:0";
    std::string id_file;                    // empty: one in a scratch folder
    std::vector<std::string> env;           // NAME=VALUE set for it
    std::vector<std::string> wrapper;       // a command it runs under (prlimit ...)
    bool wait_connected = true;             // wait for "connected to"
};

// rotorctl serve on an ephemeral port, connected to the controller.
class Bridge {
public:
    explicit Bridge(std::vector<std::string> link, std::vector<std::string> extra = {},
                    const std::string &listen = "127.0.0.1:0")
        : Bridge(std::move(link), BridgeOptions{std::move(extra), listen, {}, {}, {}, true}) {}

    Bridge(std::vector<std::string> link, const BridgeOptions &o) {
        std::vector<std::string> argv = o.wrapper;
        if (!o.env.empty()) {
            argv.push_back("env");
            argv.insert(argv.end(), o.env.begin(), o.env.end());
        }
        argv.insert(argv.end(), {ROTORCTL_BIN, "serve", "--listen", o.listen});
        if (o.id_file != "-") argv.insert(argv.end(), {"--id-file", o.id_file.empty() ? dir.path("app-id") : o.id_file});
        argv.insert(argv.end(), link.begin(), link.end());
        argv.insert(argv.end(), o.extra.begin(), o.extra.end());
        proc = std::make_unique<Process>(argv);
        std::string line;
        if (!proc->wait_line(false, "^listening on (127\\.0\\.0\\.1|\\[::1\\]):[0-9]+$", &line)) {
            ADD_FAILURE() << "bridge did not start: " << proc->err_text();
            return;
        }
        port = std::stoi(line.substr(line.rfind(':') + 1));
        if (proc->wait_line(true, "identifier [0-9A-F]{8},[0-9A-F]{8}", &line)) {
            std::smatch m;
            if (std::regex_search(line, m, std::regex("[0-9A-F]{8},[0-9A-F]{8}"))) app_id = m[0];
        }
        if (o.wait_connected) connected = proc->wait_line(true, "connected to");
    }
    std::vector<std::string> rotctl(const std::vector<std::string> &cmd, bool ipv6 = false) const {
        std::vector<std::string> argv = {"rotctl", "-m", "2", "-r",
                                         (ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port)};
        argv.insert(argv.end(), cmd.begin(), cmd.end());
        return argv;
    }
    // SIGTERM (it logs out); the exit status.
    int stop() {
        kill(proc->pid(), SIGTERM);
        return proc->finish().exit_status;
    }
    // How often text appears in its stderr so far.
    std::size_t count_logged(const std::string &text) {
        const std::string &log = proc->err_text();
        std::size_t n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    support::TempDir dir;
    std::unique_ptr<Process> proc;
    int port = 0;
    bool connected = false;
    std::string app_id;
};

// A connection to 127.0.0.1:port under way, not waited for.
inline int connect_nonblocking(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    return fd;
}

// CPU time the process has used, in ms.
inline long cpu_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stol(field);  // utime, stime
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

// The descriptor limit at which a child of this process has exactly
// `free` descriptors left: the ones it inherits count against it.
inline int limit_leaving(int free) {
    std::vector<int> inherited;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(e.path().filename().string());
        const int flags = fcntl(fd, F_GETFD);
        if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC)) inherited.push_back(fd);
    }
    int limit = 3 + free;
    while (limit - static_cast<int>(std::count_if(inherited.begin(), inherited.end(),
                                                  [&](int fd) { return fd < limit; })) < 3 + free)
        ++limit;
    return limit;
}

}  // namespace ctltest

#endif
