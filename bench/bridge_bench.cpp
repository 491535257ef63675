// Position queries through rotorctl serve from many clients at once, against
// rotorsim over TCP on 127.0.0.1: `p` answered per second, their mean
// latency, and positions answered per controller exchange (from the
// simulator's request count, the figure that does not depend on the
// machine). Each client sends `p` and waits for its answer, as fast as it
// can. Rounds of each client count are interleaved, medians reported.
// Not a test: run by hand (build/bin/bridge_bench).
//
// Usage: bridge_bench [--seconds S] [--rounds R] [--delay MS] [--setters N] [CLIENTS...]
//   --delay MS: the simulator waits MS ms before each reply (a slow line)
//   --setters N: N more connections send `P` in a loop meanwhile (a crowd
//                of trackers setting), and the `p` median latency shows
//                what the crowd costs the others
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A child with its stdout on a pipe; SIGTERM at destruction.
struct Child {
    pid_t pid = -1;
    int out = -1;

    // quiet: stderr to /dev/null
    explicit Child(const std::vector<std::string> &argv, bool quiet = false) {
        int p[2];
        if (pipe(p) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(p[1], 1);
            if (quiet) {
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 2);
            }
            close(p[0]);
            close(p[1]);
            std::vector<char *> args;
            for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(p[1]);
        out = p[0];
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // The first line on stdout, within 10 s.
    std::string first_line() {
        std::string line;
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end) {
            pollfd f{out, POLLIN, 0};
            if (poll(&f, 1, 100) <= 0) continue;
            char c;
            if (read(out, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }
};

int port_of(const std::string &line) {
    const auto colon = line.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
}

// A client of the bridge, its requests sent without delay.
int connect_to(int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) return fd;
    close(fd);
    return -1;
}

// One `p` and its two-line answer; false on any error reply or failure.
bool ask_position(int fd) {
    if (send(fd, "p\n", 2, MSG_NOSIGNAL) != 2) return false;
    char buf[128];
    std::size_t got = 0;
    int lines = 0;
    while (lines < 2) {
        const ssize_t n = recv(fd, buf + got, sizeof buf - got, 0);
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i) lines += buf[got + static_cast<std::size_t>(i)] == '\n';
        got += static_cast<std::size_t>(n);
        if (std::strncmp(buf, "RPRT", 4) == 0 && lines >= 1) return false;
    }
    return true;
}

long requests_done(const std::string &state_file) {
    std::ifstream in(state_file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("requests=", 0) == 0) return std::atol(line.c_str() + 9);
    return -1;
}

struct Round {
    double per_second = 0, latency_ms = 0, per_exchange = 0, median_ms = 0;
};

// Connections that each send `P` and wait for its reply, in a loop, until
// stopped; one thread polls them all.
class Setters {
public:
    Setters(int port, int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = connect_to(port);
            if (fd >= 0) fds_.push_back(fd);
        }
        thread_ = std::thread([this] { loop(); });
    }
    ~Setters() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_) close(fd);
    }
    Setters(const Setters &) = delete;
    Setters &operator=(const Setters &) = delete;
    long answered() const { return answered_; }

private:
    void loop() {
        std::vector<bool> waiting(fds_.size(), false);
        std::vector<pollfd> p(fds_.size());
        while (!stop_) {
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                if (!waiting[i]) {
                    const std::string set = "P " + std::to_string(10 + i % 50) + " 10\n";
                    waiting[i] = send(fds_[i], set.data(), set.size(), MSG_NOSIGNAL) > 0;
                }
                p[i] = {fds_[i], POLLIN, 0};
            }
            if (poll(p.data(), p.size(), 50) <= 0) continue;
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                if (!(p[i].revents & POLLIN)) continue;
                char buf[64];
                if (recv(fds_[i], buf, sizeof buf, 0) > 0) {
                    waiting[i] = false;
                    ++answered_;
                }
            }
        }
    }
    std::vector<int> fds_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> answered_{0};
};

Round measure(int bridge_port, const std::string &state_file, int clients, double seconds) {
    std::vector<int> fds;
    for (int i = 0; i < clients; ++i) fds.push_back(connect_to(bridge_port));
    std::atomic<bool> go{false}, stop{false};
    std::atomic<long> answered{0}, failed{0};
    std::vector<std::thread> threads;
    std::vector<std::vector<double>> took(fds.size());
    for (std::size_t k = 0; k < fds.size(); ++k) {
        threads.emplace_back([&, k] {
            while (!go) std::this_thread::yield();
            long mine = 0;
            while (!stop) {
                const auto t = Clock::now();
                if (!ask_position(fds[k])) {
                    ++failed;
                    break;
                }
                took[k].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
                ++mine;
            }
            answered += mine;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long before = requests_done(state_file);
    const auto t0 = Clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto &t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    const long exchanges = requests_done(state_file) - before;
    for (int fd : fds) close(fd);
    if (failed) std::fprintf(stderr, "bridge_bench: %ld clients failed\n", failed.load());
    Round r;
    r.per_second = static_cast<double>(answered) / elapsed;
    r.latency_ms = r.per_second > 0 ? 1000.0 * clients / r.per_second : 0;
    r.per_exchange = exchanges > 0 ? static_cast<double>(answered) / static_cast<double>(exchanges) : 0;
    std::vector<double> all;
    for (const auto &t : took) all.insert(all.end(), t.begin(), t.end());
    std::sort(all.begin(), all.end());
    r.median_ms = all.empty() ? 0 : all[all.size() / 2];
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = 2;
    int rounds = 3;
    std::string delay = "0";
    int setters = 0;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (a == "--delay" && i + 1 < argc)
            delay = argv[++i];
        else if (a == "--setters" && i + 1 < argc)
            setters = std::atoi(argv[++i]);
        else if (std::atoi(a.c_str()) > 0)
            counts.push_back(std::atoi(a.c_str()));
        else {
            std::fprintf(stderr, "usage: bridge_bench [--seconds S] [--rounds R] [--delay MS] [--setters N] [CLIENTS...]\n");
            return 2;
        }
    }
    if (counts.empty()) counts = {1, 8, 64};
    signal(SIGPIPE, SIG_IGN);

    char dir[] = "/tmp/bridge_bench.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string state_file = std::string(dir) + "/state";
    std::vector<std::string> sim_args = {ROTORSIM_BIN, "--tcp", "0", "--state-file", state_file};
    if (delay != "0") sim_args.insert(sim_args.end(), {"--delay", delay});
    int bridge_port = 0;
    {
        Child sim(sim_args);
        const int sim_port = port_of(sim.first_line());
        Child bridge({ROTORCTL_BIN, "serve", "--listen", "127.0.0.1:0", "--tcp",
                      "127.0.0.1:" + std::to_string(sim_port), "--app-id", "B,B"},
                     true);
        bridge_port = port_of(bridge.first_line());
        // Until the bridge has the controller.
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            const int fd = connect_to(bridge_port);
            up = fd >= 0 && ask_position(fd);
            if (fd >= 0) close(fd);
            if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!sim_port || !bridge_port || !up) {
            std::fprintf(stderr, "bridge_bench: simulator or bridge did not come up\n");
            return 1;
        }

        std::map<int, std::vector<double>> rate, latency, per_exchange, median_ms;
        const auto crowd = setters > 0 ? std::make_unique<Setters>(bridge_port, setters) : nullptr;
        const long set_before = crowd ? crowd->answered() : 0;
        const auto t0 = Clock::now();
        for (int r = 0; r < rounds; ++r) {
            for (int n : counts) {
                const Round m = measure(bridge_port, state_file, n, seconds);
                rate[n].push_back(m.per_second);
                latency[n].push_back(m.latency_ms);
                per_exchange[n].push_back(m.per_exchange);
                median_ms[n].push_back(m.median_ms);
            }
        }
        std::printf("controller delay %s ms, %d rounds of %.1f s, medians", delay.c_str(), rounds,
                    seconds);
        if (crowd) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
            std::printf("; %d connections setting meanwhile: %.0f P/s", setters,
                        static_cast<double>(crowd->answered() - set_before) / elapsed);
        }
        std::printf("\n%8s %12s %12s %12s %14s %10s\n", "clients", "p/s", "latency ms", "p median ms",
                    "p/exchange", "vs first");
        const double base = median(rate[counts.front()]);
        for (int n : counts)
            std::printf("%8d %12.0f %12.3f %12.3f %14.2f %10.2f\n", n, median(rate[n]), median(latency[n]),
                        median(median_ms[n]), median(per_exchange[n]),
                        base > 0 ? median(rate[n]) / base : 0);
    }
    std::remove(state_file.c_str());
    rmdir(dir);
    return 0;
}
