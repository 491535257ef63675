// Paired benchmark of rotorlink.so against the cheapest correct exchange of
// the same bytes without it (purge, send, a bounded read to the length
// word, the reply checks), over TCP on 127.0.0.1 and over a pseudo-terminal,
// each side with an in-process controller that blocks in read() and answers
// at once. Repetitions run library and baseline back to back in random
// order; each gives the ratios library/baseline of throughput and of the
// client thread's processor time per command, and the system calls per
// command of each side (counted on the raw_syscalls:sys_enter tracepoint
// where perf events allow it). Prints min/median/max of every ratio, then
// the cost of one command against a controller that never answers.
// Usage: rotorlink_bench [--repetitions=N] [--seconds=S] [--filter=TEXT] [--no-silent]
#include "rotorlink.h"
#include "wire.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <linux/perf_event.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kBuffer = rotorsim::kMaxMessage;
constexpr int kBoundMs = 1000;  // each wait for the reply, as the library's

// ---- The two commands ---------------------------------------------------------

Bytes sealed(Bytes m) {
    m.back() = rotorsim::xor_bytes(m.data(), m.size() - 1);
    return m;
}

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

// What the library sends and what the baseline checks and copies out, so
// that both do the same work.
struct Command {
    const char *name;
    std::uint16_t code;
    Bytes request;  // as the library builds it: rotor 1, frame words 1 and 1
    Bytes reply;    // what the controller answers
    std::size_t echo_at, echo_width;  // reply bytes that echo request bytes from 8
    std::size_t data_width;           // bytes copied out from reply byte 8
    std::function<std::int32_t()> library;
};

azel_config g_config;

std::vector<Command> commands() {
    std::vector<Command> c;
    c.push_back({"get_rotor_angle", AZEL_REQ_GET_ROTOR_ANGLE, sealed({1, 0, 1, 0, 0x0B, 0, 12, 0, 1, 0, 0, 0}),
                 reply_for(AZEL_REQ_GET_ROTOR_ANGLE, {0, 0, 0xB4, 0x42, 1, 0}), 12, 2, 4, [] {
                     azel_angle_args a{1, 1, 1, 0.0f, 0};
                     return azel_get_rotor_angle(&a);
                 }});
    c.push_back({"get_config", AZEL_REQ_GET_CONFIG, sealed({1, 0, 1, 0, 0x09, 0, 12, 0, 0, 0, 0, 0}),
                 reply_for(AZEL_REQ_GET_CONFIG, {3, 1, 0, 1, 0, 1, 0, 0, 3, 1, 0, 0, 1}), 0, 0, sizeof g_config, [] {
                     azel_config_args a{1, 1, &g_config};
                     return azel_get_config(&a);
                 }});
    return c;
}

// ---- Controllers ----------------------------------------------------------------

bool write_all(int fd, const Bytes &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (!(n < 0 && errno == EINTR)) return false;
    }
    return true;
}

// One controller thread for both sides of a case, over TCP (one listener,
// a connection per side) or pseudo-terminals (a pair per side). It sleeps
// in poll() and answers each request as soon as it is whole, so library and
// baseline meet the same thread wherever the scheduler puts it. Reply null:
// a silent controller that never answers.
class Controller {
public:
    Controller(bool tcp, int ptys, const Bytes *reply) : reply_(reply) {
        if (::pipe2(wake_, O_CLOEXEC) != 0) return;
        if (tcp) {
            listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            ::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a);
            ::listen(listener_, 4);
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
            port_ = ntohs(a.sin_port);
        }
        for (int i = 0; i < ptys; ++i) {
            int master = -1, slave = -1;
            char name[128];
            if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) continue;
            termios tio{};
            ::tcgetattr(slave, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(slave, TCSANOW, &tio);
            // The slave stays open here, so the master never sees a hang-up.
            slaves_.push_back(slave);
            names_.push_back(name);
            peers_.push_back({master, {}, 0});
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Controller() {
        const char c = 'q';
        (void)!::write(wake_[1], &c, 1);
        if (thread_.joinable()) thread_.join();
        for (const Peer &p : peers_) ::close(p.fd);
        for (int fd : slaves_) ::close(fd);
        for (int fd : {listener_, wake_[0], wake_[1]})
            if (fd >= 0) ::close(fd);
    }
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    int port() const { return port_; }
    const std::string &pty_name(std::size_t i) const { return names_[i]; }

private:
    struct Peer {
        int fd;
        std::uint8_t buf[2 * kBuffer];
        std::size_t have;
    };

    void run() {
        for (;;) {
            std::vector<pollfd> pf{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const Peer &p : peers_) pf.push_back({p.fd, POLLIN, 0});
            if (::poll(pf.data(), pf.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (pf[0].revents) return;
            for (std::size_t i = 2; i < pf.size(); ++i)
                if (pf[i].revents && !serve(peers_[i - 2])) {
                    ::close(peers_[i - 2].fd);
                    peers_[i - 2].fd = -1;  // poll() skips it from now on
                }
            if (pf[1].revents & POLLIN) {
                const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                const int one = 1;
                ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                peers_.push_back({c, {}, 0});
            }
        }
    }

    // One read, then an answer to each whole request; false: the peer is gone.
    bool serve(Peer &p) {
        const ssize_t n = ::read(p.fd, p.buf + p.have, sizeof p.buf - p.have);
        if (n < 0 && errno == EINTR) return true;
        if (n <= 0) return false;
        p.have += static_cast<std::size_t>(n);
        while (p.have >= rotorsim::kHeaderSize) {
            const std::size_t length = rotorsim::get_u16(p.buf + 6);
            if (length < rotorsim::kHeaderSize || length > kBuffer) return false;
            if (p.have < length) break;
            if (reply_ && !write_all(p.fd, *reply_)) return false;
            std::memmove(p.buf, p.buf + length, p.have - length);
            p.have -= length;
        }
        return true;
    }

    const Bytes *reply_;
    int wake_[2] = {-1, -1};
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> slaves_;
    std::vector<std::string> names_;
    std::vector<Peer> peers_;  // only the controller thread touches them once it runs
    std::thread thread_;
};

// ---- The baseline -------------------------------------------------------------------

// The checks the library makes: command echo, the command's own echo, the
// XOR over the reply's length, status 0; then the copy-out.
bool check_and_copy(const Command &c, const std::uint8_t *reply, std::size_t length, std::uint8_t *out) {
    if (rotorsim::get_u16(reply + 4) != (c.code | rotorsim::kReplyBit)) return false;
    if (length < c.reply.size()) return false;
    if (std::memcmp(reply + c.echo_at, c.request.data() + 8, c.echo_width) != 0) return false;
    if (rotorsim::xor_bytes(reply, length) != 0) return false;
    const rotorsim::ReplyShape shape = rotorsim::find_command(c.code)->shape;
    if (reply[rotorsim::status_offset(shape, length)] != 0) return false;
    std::memcpy(out, reply + 8, c.data_width);
    return true;
}

// Reads until the length word's bytes are there, each call taking all that
// has come; wait(fd) blocks for input at most kBoundMs (false: it did not come).
template <class Wait>
std::size_t read_reply(int fd, std::uint8_t *reply, Wait wait) {
    std::size_t got = 0, want = rotorsim::kHeaderSize;
    while (got < want) {
        if (!wait(fd)) return 0;
        const ssize_t n = ::read(fd, reply + got, kBuffer - got);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return 0;
        got += static_cast<std::size_t>(n);
        if (got >= rotorsim::kHeaderSize) {
            want = rotorsim::get_u16(reply + 6);
            if (want < rotorsim::kHeaderSize || want > kBuffer) return 0;
        }
    }
    return want;
}

// The cheapest correct exchange on one descriptor of either kind.
class Baseline {
public:
    Baseline(int fd, bool tcp, const Command &c) : fd_(fd), tcp_(tcp), c_(c) {}
    ~Baseline() { ::close(fd_); }
    Baseline(const Baseline &) = delete;
    Baseline &operator=(const Baseline &) = delete;

    // TCP: a blocking socket whose receive time-out bounds each wait; purge
    // is one non-blocking receive. Pty: a non-blocking descriptor, the
    // queues flushed, poll() bounding each wait.
    bool exchange() {
        std::uint8_t reply[kBuffer];
        std::size_t length;
        if (tcp_) {
            std::uint8_t sink[kBuffer];
            while (::recv(fd_, sink, sizeof sink, MSG_DONTWAIT) > 0) {
            }
            if (::send(fd_, c_.request.data(), c_.request.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(c_.request.size()))
                return false;
            length = read_reply(fd_, reply, [](int) { return true; });
        } else {
            ::tcflush(fd_, TCIOFLUSH);
            if (::write(fd_, c_.request.data(), c_.request.size()) != static_cast<ssize_t>(c_.request.size()))
                return false;
            length = read_reply(fd_, reply, [](int fd) {
                pollfd p{fd, POLLIN, 0};
                return ::poll(&p, 1, kBoundMs) > 0;
            });
        }
        return length > 0 && check_and_copy(c_, reply, length, out_);
    }

private:
    int fd_;
    bool tcp_;
    const Command &c_;
    std::uint8_t out_[kBuffer];
};

int baseline_tcp_fd(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{kBoundMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

int baseline_pty_fd(const std::string &name) {
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// ---- Measuring ----------------------------------------------------------------------

// Counts the calling thread's system calls on the raw_syscalls:sys_enter
// tracepoint; the controller threads are not counted.
class SyscallCounter {
public:
    SyscallCounter() {
        long id = -1;
        for (const char *dir : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"}) {
            std::ifstream f(std::string(dir) + "/events/raw_syscalls/sys_enter/id");
            if (f >> id) break;
        }
        if (id < 0) {
            why_not_ = "no raw_syscalls:sys_enter tracepoint (tracefs not mounted or not readable)";
            return;
        }
        perf_event_attr attr{};
        attr.type = PERF_TYPE_TRACEPOINT;
        attr.size = sizeof attr;
        attr.config = static_cast<std::uint64_t>(id);
        attr.disabled = 1;
        fd_ = static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
        if (fd_ < 0) {
            why_not_ = std::string("perf_event_open: ") + std::strerror(errno);
            return;
        }
        own_ = 0;
        own_ = count([] { return true; });  // the enable and disable calls themselves
    }
    ~SyscallCounter() {
        if (fd_ >= 0) ::close(fd_);
    }
    SyscallCounter(const SyscallCounter &) = delete;
    SyscallCounter &operator=(const SyscallCounter &) = delete;

    bool usable() const { return fd_ >= 0; }
    const std::string &why_not() const { return why_not_; }

    // System calls made by f, or -1.
    template <class F>
    long count(F f) {
        if (fd_ < 0) return -1;
        ::ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
        ::ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
        const bool ok = f();
        ::ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
        std::uint64_t n = 0;
        if (!ok || ::read(fd_, &n, sizeof n) != sizeof n) return -1;
        return static_cast<long>(n) - own_;
    }

private:
    int fd_ = -1;
    long own_ = 0;
    std::string why_not_;
};

double thread_cpu_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

struct PerCommand {
    double wall_ns = 0, cpu_ns = 0;
    bool ok = false;
};

// Wall and processor time of this thread per command over n commands.
PerCommand timed(long n, const std::function<bool()> &command) {
    PerCommand r;
    const double cpu0 = thread_cpu_ns();
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i)
        if (!command()) return r;
    const auto t1 = std::chrono::steady_clock::now();
    const double cpu1 = thread_cpu_ns();
    r.wall_ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(n);
    r.cpu_ns = (cpu1 - cpu0) / static_cast<double>(n);
    r.ok = true;
    return r;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
}

struct Options {
    int repetitions = 9;
    double seconds = 0.3;  // per side and repetition
    std::string filter;
    bool silent = true;
};

struct CaseResult {
    std::string name;
    Spread throughput, cpu;              // library/baseline
    Spread lib_rate, base_rate;          // commands per second
    Spread lib_cpu_us, base_cpu_us;      // processor time per command
    double lib_calls = -1, base_calls = -1;  // system calls per command (medians)
};

constexpr long kCounted = 500;  // commands of each side counted per repetition
constexpr long kBurst = 5;      // commands of one side's turn

// One case: library and baseline, each against its own controller,
// repetitions in random order of the two sides.
bool run_case(const Options &o, bool tcp, const Command &c, SyscallCounter &counter, std::mt19937 &rng,
              CaseResult &out) {
    out.name = std::string(tcp ? "tcp/" : "pty/") + c.name;
    Controller controller(tcp, tcp ? 0 : 2, &c.reply);
    std::unique_ptr<Baseline> baseline;
    std::int32_t opened;
    if (tcp) {
        opened = azel_eth_init("127.0.0.1", controller.port());
        baseline = std::make_unique<Baseline>(baseline_tcp_fd(controller.port()), true, c);
    } else {
        opened = azel_com_init(controller.pty_name(0).c_str(), 115200);
        baseline = std::make_unique<Baseline>(baseline_pty_fd(controller.pty_name(1)), false, c);
    }
    const std::function<bool()> library = [&c] { return c.library() == AZEL_OK; };
    const std::function<bool()> base = [&baseline] { return baseline->exchange(); };
    bool ok = opened == AZEL_OK;
    if (!ok) std::printf("%s: the library's link did not open (result %d)\n", out.name.c_str(), opened);

    // Warm-up, and the number of commands that takes about o.seconds.
    long n = 0;
    if (ok) {
        const PerCommand lw = timed(500, library), bw = timed(500, base);
        ok = lw.ok && bw.ok;
        n = ok ? std::max(1000L, static_cast<long>(o.seconds * 1e9 / std::max(lw.wall_ns, bw.wall_ns))) : 0;
    }
    if (ok) {
        std::printf("\n%s: %ld commands per side and repetition\n", out.name.c_str(), n);
        std::printf("  rep  library/s  baseline/s  throughput | CPU us: library  baseline  ratio | syscalls: "
                    "library  baseline\n");
    }
    std::vector<double> thr, cpu, lrate, brate, lcpu, bcpu, lcalls, bcalls;
    for (int rep = 0; ok && rep < o.repetitions; ++rep) {
        // Short bursts of each side in turn, so that both meet the same
        // changes of the machine's load and of where the threads run.
        PerCommand l{0, 0, true}, b{0, 0, true};
        const long bursts = std::max(1L, n / kBurst);
        for (long i = 0; i < bursts && l.ok && b.ok; ++i) {
            const bool library_first = rng() & 1;
            for (int side = 0; side < 2; ++side) {
                const bool lib_now = (side == 0) == library_first;
                const PerCommand t = timed(kBurst, lib_now ? library : base);
                PerCommand &sum = lib_now ? l : b;
                sum.ok = sum.ok && t.ok;
                sum.wall_ns += t.wall_ns / static_cast<double>(bursts);
                sum.cpu_ns += t.cpu_ns / static_cast<double>(bursts);
            }
        }
        const auto calls = [&](const std::function<bool()> &f) {
            const long k = counter.count([&] { return timed(kCounted, f).ok; });
            return k < 0 ? -1.0 : static_cast<double>(k) / kCounted;
        };
        const double lc = counter.usable() ? calls(library) : -1, bc = counter.usable() ? calls(base) : -1;
        ok = l.ok && b.ok;
        if (!ok) break;
        thr.push_back(b.wall_ns / l.wall_ns);
        cpu.push_back(l.cpu_ns / b.cpu_ns);
        lrate.push_back(1e9 / l.wall_ns);
        brate.push_back(1e9 / b.wall_ns);
        lcpu.push_back(l.cpu_ns / 1e3);
        bcpu.push_back(b.cpu_ns / 1e3);
        lcalls.push_back(lc);
        bcalls.push_back(bc);
        std::printf("  %3d  %9.0f  %10.0f  %10.3f | %15.2f  %8.2f  %5.3f | %17.2f  %8.2f\n", rep + 1, lrate.back(),
                    brate.back(), thr.back(), lcpu.back(), bcpu.back(), cpu.back(), lc, bc);
    }
    azel_free();
    if (!ok) {
        std::printf("%s: a command failed\n", out.name.c_str());
        return false;
    }
    out.throughput = spread(thr);
    out.cpu = spread(cpu);
    out.lib_rate = spread(lrate);
    out.base_rate = spread(brate);
    out.lib_cpu_us = spread(lcpu);
    out.base_cpu_us = spread(bcpu);
    out.lib_calls = spread(lcalls).median;
    out.base_calls = spread(bcalls).median;
    return true;
}

// The goal: throughput at least 0.97 of the baseline's, processor time at
// most 1.03 of its, and no more system calls.
constexpr double kMinThroughput = 0.97, kMaxCpu = 1.03;

void print_summary(const Options &o, const std::vector<CaseResult> &results) {
    std::printf("\nlibrary/baseline, min / median / max over %d repetitions (goal: median throughput >= %.2f, "
                "CPU <= %.2f, equal system calls)\n",
                o.repetitions, kMinThroughput, kMaxCpu);
    std::printf("  %-20s %-23s %-23s %-19s %-19s %-15s %s\n", "case", "throughput", "CPU per command",
                "library/s (median)", "CPU us lib/base", "syscalls l/b", "goal");
    for (const CaseResult &r : results) {
        char thr[40], cpu[40], rate[40], us[40], calls[40];
        std::snprintf(thr, sizeof thr, "%.3f / %.3f / %.3f", r.throughput.min, r.throughput.median, r.throughput.max);
        std::snprintf(cpu, sizeof cpu, "%.3f / %.3f / %.3f", r.cpu.min, r.cpu.median, r.cpu.max);
        std::snprintf(rate, sizeof rate, "%.0f / %.0f", r.lib_rate.median, r.base_rate.median);
        std::snprintf(us, sizeof us, "%.2f / %.2f", r.lib_cpu_us.median, r.base_cpu_us.median);
        if (r.lib_calls < 0) std::snprintf(calls, sizeof calls, "n/a");
        else std::snprintf(calls, sizeof calls, "%.2f / %.2f", r.lib_calls, r.base_calls);
        const bool calls_ok = r.lib_calls < 0 || r.lib_calls <= r.base_calls;
        const bool met = r.throughput.median >= kMinThroughput && r.cpu.median <= kMaxCpu && calls_ok;
        std::printf("  %-20s %-23s %-23s %-19s %-19s %-15s %s\n", r.name.c_str(), thr, cpu, rate, us, calls,
                    met ? "met" : "missed");
    }
}

// One command against a controller that takes the request and never
// answers: the read's wait bounds it.
void silent_command(const Command &c) {
    Controller ctl(true, 0, nullptr);
    if (azel_eth_init("127.0.0.1", ctl.port()) != AZEL_OK) {
        std::printf("silent controller: the link did not open\n");
        return;
    }
    const double cpu0 = thread_cpu_ns();
    const auto t0 = std::chrono::steady_clock::now();
    const std::int32_t r = c.library();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double cpu_ms = (thread_cpu_ns() - cpu0) / 1e6;
    azel_free();
    std::printf("\nsilent controller: one %s gave %s after %.1f ms (bound 1000 ms per read), %.2f ms of CPU\n",
                c.name, r == AZEL_RECV_FAILED ? "AZEL_RECV_FAILED" : "an unexpected result", ms, cpu_ms);
}

bool parse(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](const char *prefix) { return a.substr(std::strlen(prefix)); };
        if (a.rfind("--repetitions=", 0) == 0) o.repetitions = std::atoi(value("--repetitions=").c_str());
        else if (a.rfind("--seconds=", 0) == 0) o.seconds = std::atof(value("--seconds=").c_str());
        else if (a.rfind("--filter=", 0) == 0) o.filter = value("--filter=");
        else if (a == "--no-silent") o.silent = false;
        else return false;
    }
    return o.repetitions >= 1 && o.seconds > 0;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: %s [--repetitions=N] [--seconds=S] [--filter=TEXT] [--no-silent]\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    SyscallCounter counter;
    if (!counter.usable()) std::printf("system calls are not counted: %s\n", counter.why_not().c_str());
    std::mt19937 rng(std::random_device{}());
    const std::vector<Command> cmds = commands();
    std::vector<CaseResult> results;
    bool ok = true;
    for (const bool tcp : {true, false})
        for (const Command &c : cmds) {
            const std::string name = std::string(tcp ? "tcp/" : "pty/") + c.name;
            if (name.find(o.filter) == std::string::npos) continue;
            CaseResult r;
            if (run_case(o, tcp, c, counter, rng, r)) results.push_back(r);
            else ok = false;
        }
    if (!results.empty()) print_summary(o, results);
    if (o.silent) silent_command(cmds.front());
    return ok ? 0 : 1;
}
