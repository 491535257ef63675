// Commands per second through rotorlink.so against an in-process controller
// that answers at once (it spins on its descriptor rather than sleeping), over TCP on 127.0.0.1 and over a pseudo-terminal,
// next to a baseline that moves the same bytes with plain send/recv or
// write/read and no library. Prints the library/baseline ratios at the end,
// and the cost of one command against a controller that never answers.
#include "rotorlink.h"
#include "wire.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <ostream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes sealed(Bytes m) {
    std::uint8_t x = 0;
    for (std::size_t i = 0; i + 1 < m.size(); ++i) x ^= m[i];
    m.back() = x;
    return m;
}

// The two requests and their replies, as the library builds and expects
// them (rotor 1, frame words 1 and 1).
const Bytes kAngleRequest = sealed({1, 0, 1, 0, 0x0B, 0, 12, 0, 1, 0, 0, 0});
const Bytes kConfigRequest = sealed({1, 0, 1, 0, 0x09, 0, 12, 0, 0, 0, 0, 0});

// A status-0 reply laid out by the controller's command table: frame words
// 1 and 1, data from byte 8, sealed.
Bytes reply_for(std::uint16_t code, const Bytes &data) {
    const rotorsim::ReplyShape shape = rotorsim::find_command(code)->shape;
    const std::size_t length = rotorsim::reply_length(shape);
    Bytes r(length, 0);
    rotorsim::put_u16(&r[0], 1);
    rotorsim::put_u16(&r[2], 1);
    rotorsim::put_u16(&r[4], static_cast<std::uint16_t>(code | rotorsim::kReplyBit));
    rotorsim::put_u16(&r[6], static_cast<std::uint16_t>(length));
    std::copy(data.begin(), data.end(), r.begin() + static_cast<long>(rotorsim::kHeaderSize));
    r[rotorsim::status_offset(shape, length)] = 0;
    rotorsim::seal_reply(r.data(), length, shape);
    return r;
}

const Bytes kAngleReply = reply_for(AZEL_REQ_GET_ROTOR_ANGLE, {0, 0, 0xB4, 0x42, 1, 0});  // 90.0, rotor 1
const Bytes kConfigReply = reply_for(AZEL_REQ_GET_CONFIG, {3, 1, 0, 1, 0, 1, 0, 0, 3, 1, 0, 0, 1});

// Moves n bytes with op (a read or a write), again after EINTR, and after
// EAGAIN too when spinning on a non-blocking descriptor.
template <typename Op>
bool transfer(std::uint8_t *p, std::size_t n, bool spin, Op op) {
    while (n) {
        const ssize_t r = op(p, n);
        if (r > 0) {
            p += r;
            n -= static_cast<std::size_t>(r);
        } else if (r < 0 && (errno == EINTR || (spin && errno == EAGAIN))) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

bool read_full(int fd, std::uint8_t *p, std::size_t n) {
    return transfer(p, n, false, [fd](std::uint8_t *at, std::size_t k) { return ::read(fd, at, k); });
}

bool write_full(int fd, const std::uint8_t *p, std::size_t n) {
    return transfer(const_cast<std::uint8_t *>(p), n, false,
                    [fd](const std::uint8_t *at, std::size_t k) { return ::write(fd, at, k); });
}

// Reads n bytes from a non-blocking descriptor, spinning instead of
// sleeping, so the controller's own wake-up is not part of what is measured.
bool read_spinning(int fd, std::uint8_t *p, std::size_t n) {
    return transfer(p, n, true, [fd](std::uint8_t *at, std::size_t k) { return ::read(fd, at, k); });
}

// Answers each request on fd at once, until the peer goes away. A silent
// controller reads and never answers.
void serve(int fd, bool silent) {
    std::uint8_t req[600];
    if (!silent) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const auto take = silent ? read_full : read_spinning;
    for (;;) {
        if (!take(fd, req, 8)) return;
        const std::size_t len = req[6] | (req[7] << 8);
        if (len < 8 || len > sizeof req || !take(fd, req + 8, len - 8)) return;
        if (silent) continue;
        const Bytes &reply = req[4] == 0x0B ? kAngleReply : kConfigReply;
        if (!write_full(fd, reply.data(), reply.size())) return;
    }
}

// A controller on 127.0.0.1 that takes one connection.
class TcpController {
public:
    explicit TcpController(bool silent = false) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(listen_, 1);
        ::getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, silent] {
            const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            serve(c, silent);
            ::close(c);
        });
    }
    // The client must have closed its end (or never connected: then the
    // listening socket is shut down to end the accept).
    ~TcpController() {
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
    }
    int port() const { return port_; }

private:
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A controller on the master side of a pseudo-terminal.
class PtyController {
public:
    PtyController() {
        char name[128];
        ::openpty(&master_, &slave_, name, nullptr, nullptr);
        name_ = name;
        termios tio{};
        ::tcgetattr(slave_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
        thread_ = std::thread([this] { serve(master_, false); });
    }
    // Closing the last slave descriptor makes the master's read fail, which
    // ends the controller; the client must have closed its own.
    ~PtyController() {
        ::close(slave_);
        thread_.join();
        ::close(master_);
    }
    const std::string &name() const { return name_; }

private:
    int master_ = -1, slave_ = -1;
    std::string name_;
    std::thread thread_;
};

int connect_tcp(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

enum class Command { angle, config };

std::int32_t library_command(Command c) {
    if (c == Command::angle) {
        azel_angle_args a{1, 1, 1, 0.0f, 0};
        return azel_get_rotor_angle(&a);
    }
    azel_config config;
    azel_config_args args{1, 1, &config};
    return azel_get_config(&args);
}

void run_library(benchmark::State &state, Command c) {
    for (auto _ : state) {
        const std::int32_t r = library_command(c);
        if (r != AZEL_OK) {
            state.SkipWithError("command failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The same exchange by hand: request out, header in, rest in.
void run_baseline(benchmark::State &state, int fd, Command c) {
    const Bytes &req = c == Command::angle ? kAngleRequest : kConfigRequest;
    std::uint8_t reply[528];
    for (auto _ : state) {
        if (!write_full(fd, req.data(), req.size()) || !read_full(fd, reply, 8)) {
            state.SkipWithError("exchange failed");
            break;
        }
        const std::size_t len = reply[6] | (reply[7] << 8);
        if (!read_full(fd, reply + 8, len - 8)) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
}

void library_tcp(benchmark::State &state, Command c) {
    TcpController ctl;
    if (azel_eth_init("127.0.0.1", ctl.port()) != AZEL_OK) {
        state.SkipWithError("azel_eth_init failed");
        for (auto _ : state) {
        }
        return;
    }
    run_library(state, c);
    azel_free();
}

void baseline_tcp(benchmark::State &state, Command c) {
    TcpController ctl;
    const int fd = connect_tcp(ctl.port());
    run_baseline(state, fd, c);
    ::close(fd);
}

void library_pty(benchmark::State &state, Command c) {
    PtyController ctl;
    if (azel_com_init(ctl.name().c_str(), 115200) != AZEL_OK) {
        state.SkipWithError("azel_com_init failed");
        for (auto _ : state) {
        }
        return;
    }
    run_library(state, c);
    azel_free();
}

void baseline_pty(benchmark::State &state, Command c) {
    PtyController ctl;
    const int fd = ::open(ctl.name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    run_baseline(state, fd, c);
    ::close(fd);
}

// One command against a controller that takes the request and never
// answers: the read's wait bounds it.
void silent_tcp(benchmark::State &state) {
    TcpController ctl(true);
    if (azel_eth_init("127.0.0.1", ctl.port()) != AZEL_OK) {
        state.SkipWithError("azel_eth_init failed");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        if (library_command(Command::angle) != AZEL_RECV_FAILED) state.SkipWithError("expected AZEL_RECV_FAILED");
    }
    azel_free();
}

// Collects the throughput of every run (the median when repeated) and
// prints library/baseline ratios after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median") continue;
            std::string name = run.run_name.function_name;
            const auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) {
                if (aggregate || !rates_.count(name)) rates_[name] = it->second.value;
            }
            if (name == "silent_tcp/get_rotor_angle")
                silent_ms_ = run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream &out = GetOutputStream();
        char line[160];
        out << "\nlibrary/baseline (commands per second):\n";
        for (const char *link : {"tcp", "pty"})
            for (const char *cmd : {"get_rotor_angle", "get_config"}) {
                const std::string tail = std::string(link) + "/" + cmd;
                const auto lib = rates_.find("library_" + tail);
                const auto base = rates_.find("baseline_" + tail);
                if (lib == rates_.end() || base == rates_.end()) continue;
                std::snprintf(line, sizeof line, "  %-22s library %9.0f/s  baseline %9.0f/s  ratio %.3f\n",
                              tail.c_str(), lib->second, base->second, lib->second / base->second);
                out << line;
            }
        if (silent_ms_ > 0) {
            std::snprintf(line, sizeof line, "silent controller: one command %.1f ms (bound 1000 ms per read)\n",
                          silent_ms_);
            out << line;
        }
        out.flush();
    }

private:
    std::map<std::string, double> rates_;
    double silent_ms_ = 0;
};

}  // namespace

int main(int argc, char **argv) {
    struct Case {
        const char *link;
        void (*library)(benchmark::State &, Command);
        void (*baseline)(benchmark::State &, Command);
    };
    // Library and baseline side by side, so both see the same machine state.
    for (const Case &k : {Case{"tcp", library_tcp, baseline_tcp}, Case{"pty", library_pty, baseline_pty}})
        for (Command c : {Command::angle, Command::config}) {
            const std::string cmd = c == Command::angle ? "get_rotor_angle" : "get_config";
            benchmark::RegisterBenchmark(("library_" + std::string(k.link) + "/" + cmd).c_str(), k.library, c)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("baseline_" + std::string(k.link) + "/" + cmd).c_str(), k.baseline, c)
                ->UseRealTime();
        }
    benchmark::RegisterBenchmark("silent_tcp/get_rotor_angle", silent_tcp)
        ->UseRealTime()
        ->Iterations(3)
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Colour only on a terminal (the default reporter would honour
    // --benchmark_color, this one keeps it simple).
    RatioReporter reporter(::isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
