// Attacks rotorctl serve from the same machine for a while, with rotorsim
// behind it resetting, dropping the line, delaying, splitting and spoiling
// replies and coming back with other faults, and the bridge's descriptor
// limit now and then lowered to a few dozen: random and grammar-aware
// rotctld lines, binary junk, huge lines, half-closes, resets, clients
// that never read and connection floods; GS-232 (A and B), EasyComm and
// Rot2Prog commands, their near misses and junk on the serial front ends'
// pseudo-terminals, opened and closed again; heading datagrams, queries,
// junk and floods on the UDP front end. A well-behaved client polls all
// along and must keep being answered on its one connection; the bridge
// must stay alive, answer a query on every front end once the crowd has
// gone, and end on SIGTERM logged out, also from a controller that spoils
// its replies, with no sanitizer finding. Build it with the asan-ubsan
// preset (scripts/fuzz-bridge).
//
// Usage: rotorctl_bridge_fuzz [--seconds N] [--seed N]
// Exit status 0 when the bridge held, 1 with the reasons otherwise.
#include "support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Counters shared by the threads of the run. They are atomic so that no lock is needed, but only
// each one is consistent by itself: a sum over two of them can be off by the request under way.
// Most are printed at the end; main also judges the run by last_answer_ms, positions, dropped,
// wrong, failed and polls.
struct Figures {
    std::atomic<long> connections{0}, flood{0}, closed_by_bridge{0}, lines{0}, bytes_out{0},
        bytes_in{0}, half_closes{0}, resets{0}, never_read{0};
    // The well-behaved client.
    std::atomic<long> polls{0}, positions{0}, errors{0}, failed{0}, wrong{0}, dropped{0}, refused{0},
        slowest_ms{0};
    // It starts at 0, so until the first answer main's 30 s watchdog counts from the start of the
    // program.
    std::atomic<long> last_answer_ms{0};  // since the start
    // The serial and UDP front ends.
    std::atomic<long> serial_bytes_out{0}, serial_bytes_in{0}, serial_reopens{0}, datagrams{0},
        datagram_answers{0};
};

Figures g;
// Ends the crowd only. The tracker has a stop flag of its own, because it must go on polling after
// the crowd has left.
std::atomic<bool> g_stop{false};
// Set during static initialization, before main runs, so every thread measures from the same
// moment.
const Clock::time_point g_start = Clock::now();

long since_start_ms() {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_start).count());
}

// Every socket is close-on-exec: a simulator started again must not hold
// the attackers' connections open.
int connect_to(int port, bool nonblocking) {
    // Returns a descriptor the caller has to close, or -1. With nonblocking set the handshake may
    // still be under way on return, which is why EINPROGRESS counts as success below; a refusal
    // then shows up later, in poll or send.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// Closes with a reset: no TIME_WAIT left on this side, so a flood does not
// run out of ports.
void reset_close(int fd) {
    // Linger switched on with a time of 0 makes close throw away unsent data and send a reset
    // instead of the normal closing handshake.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
}

// ---- what the attackers send ---------------------------------------------------

class Garbage {
public:
    // The same seed gives the same sequence of choices, though not the same timing between
    // threads. There is no lock inside, so each thread needs an instance of its own.
    explicit Garbage(std::uint64_t seed) : rng_(seed) {}

    // Gives 0 to n - 1, so n must be at least 1; an empty range is undefined for the distribution.
    // Callers that need a length write 1 + pick(n).
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(double percent) { return std::uniform_real_distribution<double>(0, 100)(rng_) < percent; }
    template <std::size_t N>
    const char *one_of(const char *const (&words)[N]) {
        return words[pick(static_cast<int>(N))];
    }

    // One chunk for a connection to send.
    std::string next() {
        // Out of 100 chunks about 55 are bursts of commands, 15 junk, 2 huge lines, 18 blank lines
        // and 10 a command cut short.
        const int kind = pick(100);
        if (kind < 55) {
            std::string burst;
            // Four bursts in five hold 1 to 3 commands, the others 1 to 40.
            for (int n = 1 + (chance(20) ? pick(40) : pick(3)); n > 0; --n) burst += command_line();
            return burst;
        }
        if (kind < 70) return junk();
        if (kind < 72) return huge();
        if (kind < 90) return std::string(1 + pick(3), '\n');
        // Keeps 1 to 4 bytes, mostly without a line end, so whatever the connection sends next is
        // glued to them.
        return command_line().substr(0, 1 + pick(4));  // a line cut short
    }

    std::string number() {
        // Spellings a number parser may take differently: overflow, values that are not finite, a
        // hexadecimal float, a decimal comma, an empty word, a bare exponent, a doubled sign, and
        // angles at or just past the ends of a range.
        static const char *odd[] = {"1e308", "-1e308", "nan", "-nan", "inf", "-inf", "1e-320", "0x1p4",
                                    "1,5", "45,25", "+3", "-0", "0000000000000000000045", "", "1e",
                                    "--1", "4.5.6", "\xd9\xa1\xd9\xa2", "360", "720.0001", "-360", "90", "180.01"};
        // The four forms are equally likely: an odd spelling, a whole number from -1000 to 999,
        // one digit repeated 1 to 600 times, or a decimal between -800 and 800 with 0 to 7 places.
        switch (pick(4)) {
        case 0:
            return odd[pick(sizeof odd / sizeof *odd)];
        case 1:
            return std::to_string(pick(2000) - 1000);
        case 2:
            return std::string(1 + pick(600), static_cast<char>('0' + pick(10)));
        default: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*f", pick(8),
                          std::uniform_real_distribution<double>(-800, 800)(rng_));
            return buf;
        }
        }
    }
private:
    std::string command_line() {
        static const char *heads[] = {"p", "P", "S", "K", "_", "q", "Q", "\\get_pos", "\\set_pos",
                                      "\\stop", "\\park", "\\get_info", "\\dump_state", "\\quit",
                                      "\\set_conf", "\\get_conf", "M", "R", "C", "w", "\\dump_caps",
                                      "\\", "pp", "\\get_pos\\get_pos", "\\set_pos\xff", "1"};
        static const char *prefixes[] = {"+", ";", "|", ",", "+\\", " ", "\t"};
        static const char *gaps[] = {" ", "\t", "   ", "\v", "\f", ""};
        // Repeated entries are weights: six of the eleven are a plain newline. The last one begins
        // with a NUL byte, which is why its length gets special treatment below.
        static const char *ends[] = {"\n", "\n", "\n", "\n", "\n", "\n", "\r\n", "\r\n", "\r", "\n\n\n", "\0\n"};
        std::string line;
        if (chance(30)) line += prefixes[pick(sizeof prefixes / sizeof *prefixes)];
        // Mostly the commands trackers send, with their arguments.
        const int h = chance(60) ? pick(2) : pick(sizeof heads / sizeof *heads);
        line += heads[h];
        // A P gets its two arguments 70 % of the time. Otherwise the count is 0 to 4, so commands
        // also come with too few or too many.
        const int args = heads[h][0] == 'P' && chance(70) ? 2 : pick(5);
        for (int i = 0; i < args; ++i) {
            line += gaps[pick(sizeof gaps / sizeof *gaps)];
            line += number();
        }
        const char *end = ends[pick(sizeof ends / sizeof *ends)];
        // strlen would give 0 for the ending that starts with a NUL, so its two bytes are counted
        // by hand.
        line.append(end, end[0] == '\0' ? 2 : std::strlen(end));
        return line;
    }
public:
    std::string junk() {
        // Usually up to 256 bytes, one time in ten up to 8192. The bytes take any value, line ends
        // and NUL included, so junk can also finish or split a line.
        std::string s(1 + pick(chance(10) ? 8192 : 256), '\0');
        for (char &c : s) c = static_cast<char>(pick(256));
        return s;
    }
private:
    std::string huge() {
        // The first two cases stand on either side of a limit: p and 4095 spaces make 4096 bytes
        // before the newline, the next case 4097. The last case draws its character from the space
        // upwards, so it can never contain a line end.
        switch (pick(4)) {
        case 0:
            return "p" + std::string(4095, ' ') + "\n";  // the longest line taken
        case 1:
            return "p" + std::string(4096, ' ') + "\n";  // one too long
        case 2:
            return std::string(10000 + pick(100000), 'P') + "\n";
        default:
            return std::string(5000 + pick(20000), static_cast<char>(' ' + pick(90)));  // no end yet
        }
    }

    std::mt19937_64 rng_;
};

// Connections that each send chunks, some read what comes back and some
// never do, and now and then half-close, close or reset.
void attacker(int port, std::uint64_t seed) {
    Garbage gen(seed);
    // The entry owns fd but has no destructor, so moving or erasing it closes nothing: drop() or
    // the loop at the end of the thread has to.
    struct Conn {
        int fd = -1;
        // When false, poll is not asked for input until the connection is half-closed, so the
        // bridge's replies pile up in the socket buffers.
        bool reads = true;
        bool half_closed = false;
        std::string outbox;
        Clock::time_point half_closed_at{};
    };
    std::vector<Conn> conns;
    // Closes connection i and erases its entry. The entries after it move down and references into
    // the vector go stale, so a caller must leave the loop body at once and not touch c again.
    const auto drop = [&](std::size_t i, bool reset) {
        if (reset) {
            reset_close(conns[i].fd);
            ++g.resets;
        } else {
            close(conns[i].fd);
        }
        conns.erase(conns.begin() + static_cast<long>(i));
    };
    // Starts at 20 to 59 and is redrawn now and then as 5 to 64. A lower target closes nothing; it
    // only stops new connections until enough old ones have gone.
    std::size_t target = 20 + static_cast<std::size_t>(gen.pick(40));
    while (!g_stop) {
        const auto tick = Clock::now();
        if (gen.chance(0.5)) target = 5 + static_cast<std::size_t>(gen.pick(60));
        // A few new ones a turn: a refused connection is not retried in a tight loop.
        for (int opened = 0; conns.size() < target && opened < 2; ++opened) {
            const int fd = connect_to(port, true);
            if (fd < 0) break;
            ++g.connections;
            const bool reads = gen.chance(85);
            if (!reads) ++g.never_read;
            Conn c;
            c.fd = fd;
            c.reads = reads;
            conns.push_back(std::move(c));
        }
        // Built anew each turn in the order of conns, so p[i] belongs to conns[i]. Each revents
        // starts at 0, so a poll that times out needs no special case.
        std::vector<pollfd> p;
        for (const Conn &c : conns)
            p.push_back({c.fd, static_cast<short>((c.reads || c.half_closed ? POLLIN : 0) |
                                                  (c.outbox.empty() ? 0 : POLLOUT)),
                         0});
        poll(p.data(), p.size(), 10);
        // Runs from the back because drop() erases: only entries already handled move, and the
        // lower indices still match between p and conns.
        for (std::size_t i = conns.size(); i-- > 0;) {
            Conn &c = conns[i];
            if (p[i].revents & POLLIN) {
                char buf[65536];
                const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    g.bytes_in += n;
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    // After a half-close the bridge is expected to close too, so that is not
                    // counted.
                    if (!c.half_closed) ++g.closed_by_bridge;
                    drop(i, false);
                    continue;
                }
            }
            // poll reports these whether asked for or not, so a failed connect or a reset is
            // noticed even on a connection that never reads.
            if (p[i].revents & (POLLERR | POLLNVAL)) {
                ++g.closed_by_bridge;
                drop(i, false);
                continue;
            }
            // Its sending side is shut, so there is nothing left to do but read until the bridge
            // closes. After 5 s it is closed from here, so that it doesn't hold a place for ever.
            if (c.half_closed) {
                if (Clock::now() - c.half_closed_at > 5s) drop(i, false);
                continue;
            }
            if (c.outbox.empty() && gen.chance(20)) c.outbox = gen.next();
            if (!c.outbox.empty()) {
                // Sends a random first part of the outbox and leaves the rest for later turns, so
                // commands reach the bridge cut at arbitrary points. The cap of 1 << 20 keeps the
                // size within an int for pick().
                const std::size_t size = 1 + static_cast<std::size_t>(gen.pick(static_cast<int>(
                                                 std::min<std::size_t>(c.outbox.size(), 1 << 20))));
                const ssize_t n = send(c.fd, c.outbox.data(), size, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    g.bytes_out += n;
                    // Counted before the erase, and only over the n bytes that went out: a partial
                    // send must not count lines still waiting.
                    g.lines += std::count(c.outbox.begin(), c.outbox.begin() + n, '\n');
                    c.outbox.erase(0, static_cast<std::size_t>(n));
                } else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != ENOTCONN) {
                    ++g.closed_by_bridge;
                    drop(i, false);
                    continue;
                }
            }
            // Checked on every turn of each open connection. At 0.3 % and at most 100 turns a
            // second, a connection lasts some 3 s on average before it is half-closed.
            if (gen.chance(0.3)) {
                shutdown(c.fd, SHUT_WR);
                c.half_closed = true;
                c.half_closed_at = Clock::now();
                ++g.half_closes;
            } else if (gen.chance(0.3)) {
                drop(i, gen.chance(50));
            }
        }
        // This sleep sets the pace, not poll's timeout: poll returns at once whenever some socket
        // is ready.
        std::this_thread::sleep_until(tick + 10ms);  // 100 turns a second at most
    }
    for (const Conn &c : conns) close(c.fd);
}

// Bursts of connections, up to 1500 a second with 400 held, some sending a
// line before they go; pauses between.
void flooder(int port, std::uint64_t seed) {
    Garbage gen(seed);
    std::deque<int> held;
    while (!g_stop) {
        // 200 to 1499 connections a second; a rate of 500, for example, gives a step of 2000
        // microseconds.
        const int rate = 200 + gen.pick(1300);
        const auto burst_end = Clock::now() + std::chrono::milliseconds(1000 + gen.pick(3000));
        const auto step = std::chrono::microseconds(1000000 / rate);
        auto next = Clock::now();
        while (!g_stop && Clock::now() < burst_end) {
            // The schedule is absolute. A turn that runs late finds its time already past, doesn't
            // sleep, and so catches up with the rate.
            next += step;
            const int fd = connect_to(port, true);
            if (fd >= 0) {
                ++g.connections;
                ++g.flood;
                // The connection may not be established yet, in which case this send fails and the
                // newline is simply lost. The result is ignored on purpose: these connections are
                // there for their number.
                if (gen.chance(10)) send(fd, "\n", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                held.push_back(fd);
            }
            // Past 400 the oldest goes first, so each connection is held for a while even in the
            // fastest burst.
            while (held.size() > 400) {
                reset_close(held.front());
                held.pop_front();
            }
            std::this_thread::sleep_until(next);
        }
        for (int fd : held) reset_close(fd);
        held.clear();
        const auto pause_end = Clock::now() + std::chrono::milliseconds(1000 + gen.pick(3000));
        while (!g_stop && Clock::now() < pause_end) std::this_thread::sleep_for(50ms);
    }
    for (int fd : held) reset_close(fd);
}

// ---- the serial front ends -----------------------------------------------------------

enum class Serial { Gs232B, Gs232A, Easycomm, Rot2prog };

// One row for each serial protocol. kind selects the grammar the attacker uses, option goes on the
// bridge's command line with the path of the link, name is the link's file name, and query and
// answer serve the check at the end.
struct SerialFrontEnd {
    Serial kind;
    const char *option, *name;
    std::string query;  // a position query
    const char *answer;  // a regex its whole answer matches
    std::size_t answer_end;  // bytes of a Rot2Prog answer; 0: the answer ends in '\n'
};

// Builds a 13-byte frame. With valid set, each field is in its normal form; without it, each field
// is spoiled independently with a small chance, so most bad frames are wrong in only a few places.
std::string rot2prog_frame(Garbage &gen, bool valid) {
    std::string f(13, '\0');
    f[0] = 'W';
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9}) f[i] = static_cast<char>(valid || !gen.chance(10) ? '0' + gen.pick(10) : gen.pick(256));
    // One value goes into both bytes, so the two always agree. It is 10 in a valid frame;
    // otherwise one time in four an arbitrary byte, else 1 to 10.
    f[5] = f[10] = static_cast<char>(valid ? 10 : gen.pick(4) == 0 ? gen.pick(256) : 1 + gen.pick(10));
    static const unsigned char commands[] = {0x0F, 0x1F, 0x2F};
    f[11] = static_cast<char>(valid || gen.chance(80) ? commands[gen.pick(3)] : gen.pick(256));
    f[12] = valid || gen.chance(90) ? ' ' : static_cast<char>(gen.pick(256));
    return f;
}

// The rows live in a static that never changes, so the threads can hold references to them. main
// keeps its links in the same order and pairs the two by index.
const std::vector<SerialFrontEnd> &serial_front_ends() {
    // Assembled byte by byte because the frame contains NUL bytes, at which a string built from a
    // plain literal would end. It has to be declared before the table that copies it.
    static const std::string status = [] {
        std::string f(13, '\0');
        f[0] = 'W';
        f[11] = 0x1F;
        f[12] = ' ';
        return f;
    }();
    // The Rot2Prog answer is 1 + 4 + 1 + 4 + 1 + 1 = 12 bytes and holds the value of a newline in
    // the middle, so its end is found by length; the other three end at their first newline.
    static const std::vector<SerialFrontEnd> all = {
        {Serial::Gs232B, "--gs232", "gs232b", "C2\r", "^AZ=[0-9]{3}  EL=[0-9]{3}\r\n$", 0},
        {Serial::Gs232A, "--gs232a", "gs232a", "C2\r", "^\\+0[0-9]{3}\\+0[0-9]{3}\r\n$", 0},
        {Serial::Easycomm, "--easycomm", "easycomm", "AZ EL\n", "^AZ-?[0-9]+\\.[0-9] EL-?[0-9]+\\.[0-9]\n$", 0},
        {Serial::Rot2prog, "--rot2prog", "rot2prog", status, "^W[\\x00-\\x09]{4}\\x0a[\\x00-\\x09]{4}\\x0a $", 12},
    };
    return all;
}

// One chunk of what a tracker of the protocol might send, near misses and junk.
std::string serial_chunk(Serial kind, Garbage &gen) {
    if (gen.chance(12)) return gen.junk();
    // 4000 to 9999 copies of one printable character: a command that grows without ever reaching
    // an end.
    if (gen.chance(3)) return std::string(4000 + gen.pick(6000), static_cast<char>(' ' + gen.pick(90)));
    std::string out;
    for (int n = 1 + (gen.chance(15) ? gen.pick(30) : gen.pick(3)); n > 0; --n) {
        switch (kind) {
        case Serial::Gs232B:
        case Serial::Gs232A: {
            static const char *const heads[] = {"C", "C2", "W", "M", "S", "A", "E", "R", "L", "U", "D", "B",
                                                "O", "O2", "F", "F2", "X1", "X4", "H", "N", "T", "Z", "P36",
                                                "P45", "c2", "w", "C3", "", "W W"};
            static const char *const ends[] = {"\r", "\r", "\r", "\n", "\r\n", "", " \r"};
            const char *h = gen.one_of(heads);
            out += h;
            // A W takes two numbers, and one time in five the space between them is missing, so
            // their digits run together. The other heads mostly go without arguments, and
            // sometimes get one they shouldn't have.
            if (h[0] == 'W' || h[0] == 'w') out += gen.number() + (gen.chance(80) ? " " : "") + gen.number();
            else if (h[0] == 'M' || gen.chance(10)) out += gen.number();
            out += gen.one_of(ends);
            break;
        }
        case Serial::Easycomm: {
            static const char *const words[] = {"AZ", "EL", "SA", "SE", "VE", "ML", "MR", "MU", "MD", "AO",
                                                "LO", "IP", "GS", "GE", "UP", "DN", "az", "AZ EL", "EL AZ"};
            static const char *const gaps[] = {" ", " ", "  ", "\t", ""};
            static const char *const ends[] = {"\n", "\n", "\r", "\r\n", " ", ""};
            for (int w = 1 + gen.pick(3); w > 0; --w) {
                out += gen.one_of(words);
                if (gen.chance(60)) out += gen.number();
                out += gen.one_of(gaps);
            }
            out += gen.one_of(ends);
            break;
        }
        case Serial::Rot2prog:
            // One extra byte ahead of a frame moves the boundaries of what follows, so a reader
            // counting 13 bytes at a time has to find its step again.
            if (gen.chance(5)) out += static_cast<char>(gen.pick(256));  // out of step
            out += rot2prog_frame(gen, gen.chance(50));
            // Takes 1 to 12 bytes off the end. The frame just added has 13, so at least one byte
            // of it stays, and the next frame starts where the missing ones belonged.
            if (gen.chance(5)) out.resize(out.size() - 1 - static_cast<std::size_t>(gen.pick(12)));
            break;
        }
    }
    return out;
}

// O_NOCTTY keeps the terminal from becoming this process's controlling one, and O_CLOEXEC keeps
// simulators started later from inheriting it. Reads and writes on the descriptor never wait.
int open_raw(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        // Without raw mode the terminal layer would echo the bridge's answers back to it,
        // translate carriage returns and newlines, and hold input until a line is complete.
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

// One tracker program after another on a front end's pseudo-terminal:
// chunks written without waiting, what comes back read and thrown away,
// the port closed and opened again now and then.
void serial_attacker(const SerialFrontEnd &f, const std::string &path, std::uint64_t seed) {
    Garbage gen(seed);
    int fd = -1;
    std::string outbox;
    while (!g_stop) {
        const auto tick = Clock::now();
        if (fd < 0) {
            fd = open_raw(path);
            if (fd < 0) {
                std::this_thread::sleep_for(50ms);
                continue;
            }
        }
        char buf[4096];
        // Reads until nothing is left or an error comes; both end the loop, and neither closes the
        // port.
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) g.serial_bytes_in += n;
        if (outbox.empty() && gen.chance(30)) outbox = serial_chunk(f.kind, gen);
        if (!outbox.empty()) {
            // As on the TCP side, a random first part is written. If the write fails, the outbox
            // is kept and tried again on the next turn.
            const std::size_t size = 1 + static_cast<std::size_t>(gen.pick(static_cast<int>(outbox.size())));
            const ssize_t n = ::write(fd, outbox.data(), size);
            if (n > 0) {
                g.serial_bytes_out += n;
                outbox.erase(0, static_cast<std::size_t>(n));
            }
        }
        // About one turn in 200. The rest of a half-written command is thrown away with the
        // outbox, so the next opening begins behind an unfinished one, as when a tracker program
        // is ended midway.
        if (gen.chance(0.5)) {
            ::close(fd);
            fd = -1;
            outbox.clear();
            ++g.serial_reopens;
        }
        // One turn in ten goes on without a pause; the others last at least 5 ms.
        std::this_thread::sleep_until(tick + std::chrono::milliseconds(gen.chance(10) ? 0 : 5));
    }
    if (fd >= 0) ::close(fd);
}

// The query answered in whole within timeout_ms on the port, on a fresh
// opening of it; what was waiting is thrown away first.
bool serial_answers(const SerialFrontEnd &f, const std::string &path, int timeout_ms, std::string &got) {
    const int fd = open_raw(path);
    if (fd < 0) return false;
    char buf[512];
    // Answers to the attacker's last commands may still be waiting and could otherwise be taken
    // for the answer to this query.
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    bool ok = false;
    const std::regex answer(f.answer);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // Asked again now and then: a query can land behind the rest of an
    // attacker's half-sent command.
    auto ask_at = Clock::now();
    got.clear();
    while (!ok && Clock::now() < deadline) {
        if (Clock::now() >= ask_at) {
            got.clear();
            if (::write(fd, f.query.data(), f.query.size()) < 0) break;
            ask_at = Clock::now() + 500ms;
        }
        // A short wait, so that the deadline and the time for asking again are looked at about
        // every 50 ms even when nothing comes.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        // The two cases differ by one: for a fixed length, end is already one past the answer,
        // while for a line it is the position of the newline. That is why the code below adds 1 in
        // the second case only.
        const std::size_t end = f.answer_end ? (got.size() >= f.answer_end ? f.answer_end : std::string::npos)
                                             : got.find('\n');
        if (end == std::string::npos) continue;
        ok = std::regex_match(got.substr(0, f.answer_end ? end : end + 1), answer);
        // A complete answer of another form, such as the reply to a leftover command, is removed
        // so that the next one can be matched from its beginning.
        if (!ok) got.erase(0, f.answer_end ? end : end + 1);
    }
    ::close(fd);
    return ok;
}

// ---- the UDP front end --------------------------------------------------------------

int udp_socket() {
    // Binding to port 0 lets the kernel choose a port, so each socket looks like a different
    // sender and gets its own answers.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    return fd;
}

// The result of sendto is ignored: a datagram may get lost anyway, and udp_answers asks again when
// nothing comes back.
void send_to(int fd, int port, const std::string &datagram) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&a), sizeof a);
}

std::string heading_datagram(Garbage &gen) {
    // The shares are 10 % junk, 3 % oversized, 42 % PST documents, 30 % N1MMRotor documents and 15
    // % plain queries.
    const int kind = gen.pick(100);
    if (kind < 10) return gen.junk();
    // With 2100 to 5099 digits the datagram is well formed but far longer than any real heading.
    if (kind < 13) return "<PST><AZIMUTH>" + std::string(2100 + gen.pick(3000), '1') + "</AZIMUTH></PST>";
    if (kind < 55) {
        static const char *const tags[] = {"AZIMUTH", "ELEVATION", "STOP", "PARK", "azimuth", " AZIMUTH ", "TRACK", "QRA"};
        std::string d = gen.chance(10) ? "<?xml version=\"1.0\"?>" : "";
        d += gen.chance(95) ? "<PST>" : "<PST";
        // Counts down to 0 inclusive, so a document has 1 to 4 elements. They are drawn
        // independently, so the same tag can come twice or a stop can stand beside a heading.
        for (int n = gen.pick(4); n >= 0; --n) {
            if (gen.chance(15)) {
                d += gen.chance(50) ? "AZ?" : "EL?";
                continue;
            }
            const std::string tag = gen.one_of(tags);
            d += "<" + tag + ">" + (gen.chance(80) ? gen.number() : "1") + (gen.chance(95) ? "</" + tag + ">" : "");
        }
        if (gen.chance(95)) d += "</PST>";
        return d;
    }
    if (kind < 85) {
        std::string d = "<N1MMRotor>";
        if (gen.chance(20)) return d + "<stop>" + (gen.chance(50) ? "1" : "") + "</stop></N1MMRotor>";
        d += "<rotor>" + std::string(gen.chance(5) ? 300 : 4, 'y') + "</rotor><goazi>" + gen.number() + "</goazi>";
        if (gen.chance(50)) d += "<offset>" + gen.number() + "</offset>";
        return d + (gen.chance(90) ? "</N1MMRotor>" : "");
    }
    static const char *const queries[] = {"<PST>AZ?</PST>", "<PST>EL?</PST>", "AZ?", "EL?", "<PST>AZ?EL?</PST>"};
    return gen.one_of(queries);
}

// Datagrams of both formats, their near misses, junk and queries from a
// few senders, with bursts as fast as they go; answers read and counted.
void udp_attacker(int port, std::uint64_t seed) {
    Garbage gen(seed);
    std::vector<int> fds;
    for (int i = 0; i < 4; ++i) fds.push_back(udp_socket());
    while (!g_stop) {
        // One turn in 50 sends without a break for 200 to 1199 ms; the others send one datagram
        // and then wait out their 10 ms.
        const bool burst = gen.chance(2);
        const auto until = Clock::now() + std::chrono::milliseconds(burst ? 200 + gen.pick(1000) : 10);
        do {
            send_to(fds[static_cast<std::size_t>(gen.pick(4))], port, heading_datagram(gen));
            ++g.datagrams;
        } while (burst && !g_stop && Clock::now() < until);
        char buf[512];
        // Emptied only between turns, so during a burst answers queue on the sockets, and those
        // that overflow the receive buffer are not counted.
        for (int fd : fds)
            while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) ++g.datagram_answers;
        if (!burst) std::this_thread::sleep_until(until);
    }
    for (int fd : fds) close(fd);
}

// A position query answered within timeout_ms (asked again every 500 ms).
bool udp_answers(int port, int timeout_ms) {
    const int fd = udp_socket();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    bool ok = false;
    while (!ok && Clock::now() < deadline) {
        // Sent again on every pass, also after a datagram of another form. More than three bytes
        // are required below, so a bare AZ: without a value is no answer.
        send_to(fd, port, "<PST>AZ?</PST>");
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 500) <= 0) continue;
        char buf[256];
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        ok = n > 3 && std::string(buf, 3) == "AZ:";
    }
    close(fd);
    return ok;
}

// ---- the well-behaved client -------------------------------------------------------

// A tracker on one connection: p every 0.5 s, now and then a P inside the
// range; every reply must be whole and of the request's form.
class Tracker {
public:
    // Connects here and not in run(), so the connection exists as soon as the object does. It is a
    // blocking one, because the tracker waits for its replies anyway.
    explicit Tracker(int port) : port_(port), fd_(connect_to(port, false)) {}
    ~Tracker() {
        if (fd_ >= 0) close(fd_);
    }

    // Meant for one thread: the connection belongs to it and only wrong_ is guarded for others. A
    // failure never ends the loop; it is counted, and the next turn connects again.
    void run(std::uint64_t seed, const std::atomic<bool> &stop) {
        std::mt19937_64 rng(seed);
        // Two lines with two decimals each, such as 123.40 and 45.60. The whole reply has to
        // match, so extra bytes or a missing line count as wrong.
        static const std::regex position("^-?[0-9]+\\.[0-9]{2}\n-?[0-9]+\\.[0-9]{2}\n$");
        static const std::regex status("^RPRT -?[0-9]+\n$");
        while (!stop) {
            const auto t0 = Clock::now();
            std::string request = "p\n";
            // One request in ten is a P, with azimuth 0 to 359 and elevation 0 to 89.
            if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) {
                request = "P " + std::to_string(std::uniform_int_distribution<int>(0, 359)(rng)) + " " +
                          std::to_string(std::uniform_int_distribution<int>(0, 89)(rng)) + "\n";
            }
            const bool get = request == "p\n";
            if (fd_ < 0) {
                fd_ = connect_to(port_, false);
                answered_here_ = false;
            }
            std::string reply;
            const int got = fd_ < 0 ? -1 : ask(request, get, reply);
            ++g.polls;
            const long took = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
            if (got > 0) {
                answered_here_ = true;
                g.last_answer_ms = since_start_ms();
                // Compare and store are two steps, which is enough because only this thread writes
                // the value.
                if (took > g.slowest_ms) g.slowest_ms = took;
                // An answer that took over 5 s counts as a failure as well as under its own kind
                // below, so polls is not the sum of the other counters.
                if (took > 5000) ++g.failed;
                if (get && std::regex_match(reply, position)) {
                    ++g.positions;
                } else if (std::regex_match(reply, status)) {
                    ++g.errors;
                } else {
                    ++g.wrong;
                    std::lock_guard<std::mutex> lock(mutex_);
                    // Only the first wrong reply is kept, as the one most likely to show the
                    // cause.
                    if (wrong_.empty()) wrong_ = request + " -> " + reply;
                }
            } else {
                ++g.failed;
                // Closed on it: a place it held, or a connection refused.
                if (got == 0) ++(answered_here_ ? g.dropped : g.refused);
                // Closed after a timeout too: a reply that came late on the same connection would
                // be taken for the answer to the next request, and all later ones would be off by
                // one.
                if (fd_ >= 0) close(fd_);
                fd_ = -1;
            }
            // Measured from the start of the turn, so answering time doesn't stretch the interval;
            // after a reply slower than 0.5 s the next request goes out at once.
            std::this_thread::sleep_until(t0 + 500ms);
        }
    }
    std::string first_wrong() {
        std::lock_guard<std::mutex> lock(mutex_);
        return wrong_;
    }

private:
    // 1 with the whole reply, 0 when the bridge closed the connection, -1
    // when nothing whole came in 30 s.
    int ask(const std::string &request, bool get, std::string &reply) {
        if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return 0;
        const auto deadline = Clock::now() + 30s;
        while (Clock::now() < deadline) {
            // An RPRT line is complete by itself even where a position was asked for, so it is
            // tested first; otherwise a p needs two lines and a P one.
            const auto lines = std::count(reply.begin(), reply.end(), '\n');
            if (lines >= 1 && reply.rfind("RPRT", 0) == 0) return 1;
            if (lines >= (get ? 2 : 1)) return 1;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            // A receive error is reported like a close, so a reset by the bridge also counts as
            // the connection being lost.
            if (n <= 0) return 0;
            reply.append(buf, static_cast<std::size_t>(n));
        }
        return -1;
    }

    int port_;
    int fd_;
    bool answered_here_ = false;  // this connection has had an answer
    std::mutex mutex_;
    std::string wrong_;
};

// ---- the controller's faults -------------------------------------------------------

const std::vector<std::vector<std::string>> kFaultSets = {
    {},
    {},
    {"--delay", "3"},
    {"--delay", "40"},
    {"--split", "5"},
    {"--drop-after", "50"},
    {"--drop-after", "3"},
    {"--corrupt"},
    {"--wrong-echo"},
    {"--header-only"},
    {"--silent"},
    {"--status", "5"},
    {"--idle-timeout", "1"},
    {"--delay", "10", "--drop-after", "20"},
};

std::string joined(const std::vector<std::string> &words) {
    std::string s;
    for (const auto &w : words) s += (s.empty() ? "" : " ") + w;
    return s.empty() ? "none" : s;
}

// Counts each place where one of the marks occurs. Both the bridge's log and the collected logs of
// the simulators go through it.
std::size_t findings_in(const std::string &log) {
    std::size_t n = 0;
    for (const char *mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                             "WARNING: ThreadSanitizer"})
        for (auto at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++n;
    return n;
}

// One past the highest descriptor the process has open.
std::size_t descriptors_end(pid_t pid) {
    // With descriptors 0 to 17 and 40 open the result is 41. As a descriptor limit that number
    // forbids anything above 40, while the gap from 18 to 39 can still be filled.
    std::size_t end = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        end = std::max<std::size_t>(end, std::stoul(it->path().filename().string()) + 1);
    return end;
}

bool set_soft_nofile(pid_t pid, rlim_t soft) {
    rlimit now{};
    if (prlimit(pid, RLIMIT_NOFILE, nullptr, &now) != 0) return false;
    // The soft limit is capped at the hard one, and the hard one is left as it is; lowering it too
    // could make it impossible to raise the limit again. Descriptors already open stay open.
    rlimit want{std::min(soft, now.rlim_max), now.rlim_max};
    return prlimit(pid, RLIMIT_NOFILE, &want, nullptr) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    long seconds = 60;
    // Random unless --seed is given. It is printed at the start and at the end, so that the
    // choices of a failed run can be made again.
    std::uint64_t seed = static_cast<std::uint64_t>(std::random_device{}());
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--seconds") {
            seconds = std::atol(argv[i + 1]);
        } else if (opt == "--seed") {
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--seed N]\n", argv[0]);
            return 2;
        }
    }
    // Writing to a peer that has gone then returns an error the callers handle, instead of ending
    // the whole run.
    std::signal(SIGPIPE, SIG_IGN);
    // Drives the schedule of faults in main. The threads get the same seed plus a distinct offset
    // each, so no two of them draw the same sequence.
    std::mt19937_64 rng(seed);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    std::printf("bridge fuzz: %ld s, seed %llu\n", seconds, static_cast<unsigned long long>(seed));
    std::fflush(stdout);

    std::vector<std::string> problems;
    // Each simulator is replaced on restart and its output would go with it, so the text is
    // gathered here for the search for sanitizer findings at the end.
    std::string sim_logs;
    auto sim = std::make_unique<support::SimProcess>(std::vector<std::string>{"--tcp", "127.0.0.1:0"});
    // Port 0 was asked for, so this is the port the system chose. It stays the same for the whole
    // run: the bridge is given it once and must find each later simulator there.
    const int sim_port = sim->tcp_port();
    if (sim_port <= 0) {
        std::fprintf(stderr, "bridge fuzz: rotorsim did not start\n");
        return 1;
    }
    // Ends the simulator, saves its log and starts a new one on the same port with the given
    // faults. A start can fail, for example while the port is still taken, so it is tried up to 50
    // times, 100 ms apart, before false is returned.
    const auto restart_sim = [&](const std::vector<std::string> &faults, int sig) {
        sim->stop(sig);
        sim_logs += sim->error_text();
        std::vector<std::string> args = {"--tcp", "127.0.0.1:" + std::to_string(sim_port)};
        args.insert(args.end(), faults.begin(), faults.end());
        for (int attempt = 0; attempt < 50; ++attempt) {
            sim = std::make_unique<support::SimProcess>(args);
            if (sim->started()) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };

    // Holds the identifier file and the links to the pseudo-terminals. It is declared before the
    // bridge and so is destroyed after it.
    support::TempDir dir;
    std::vector<std::string> serve = {ROTORCTL_EXE, "serve", "--listen", "127.0.0.1:0", "--id-file",
                                      dir.path("app-id"), "--tcp", "127.0.0.1:" + std::to_string(sim_port)};
    std::vector<std::string> links;
    for (const SerialFrontEnd &f : serial_front_ends()) {
        links.push_back(dir.path(f.name));
        serve.insert(serve.end(), {f.option, links.back()});
    }
    serve.insert(serve.end(), {"--udp", "127.0.0.1:0"});
    support::ChildProcess bridge(serve);
    std::string line, udp_line, id_line;
    // The run begins only once all four lines have come: both ports have to be read from the first
    // two, the identifier is needed for the logout check, and the bridge must have its controller
    // before the crowd starts.
    if (!bridge.wait_line(false, "^listening on 127\\.0\\.0\\.1:[0-9]+$", &line) ||
        !bridge.wait_line(false, "^udp on 127\\.0\\.0\\.1:[0-9]+$", &udp_line) ||
        !bridge.wait_line(true, "identifier [0-9A-F]{8},[0-9A-F]{8}", &id_line) ||
        !bridge.wait_line(true, "connected to")) {
        std::fprintf(stderr, "bridge fuzz: the bridge did not start: %s\n", bridge.err_text().c_str());
        return 1;
    }
    const int port = std::atoi(line.substr(line.rfind(':') + 1).c_str());
    const int udp_port = std::atoi(udp_line.substr(udp_line.rfind(':') + 1).c_str());
    std::smatch id_match;
    std::regex_search(id_line, id_match, std::regex("[0-9A-F]{8},[0-9A-F]{8}"));
    // Compared with the owner the simulator reports at the end, to see whether the bridge has
    // logged on to it and has let go of it again.
    const std::string app_id = id_match[0];

    std::atomic<bool> tracker_stop{false};
    Tracker tracker(port);
    // The thread uses tracker and tracker_stop by reference, so it must be joined before they go
    // out of scope; both branches at the end do that.
    std::thread tracking([&] { tracker.run(seed + 1, tracker_stop); });
    std::this_thread::sleep_for(300ms);  // the tracker's place taken before the crowd comes
    std::vector<std::thread> crowd;
    for (int i = 0; i < 4; ++i) crowd.emplace_back(attacker, port, seed + 10 + static_cast<unsigned>(i));
    crowd.emplace_back(flooder, port, seed + 20);
    for (std::size_t i = 0; i < serial_front_ends().size(); ++i)
        crowd.emplace_back(serial_attacker, std::cref(serial_front_ends()[i]), links[i], seed + 30 + i);
    crowd.emplace_back(udp_attacker, udp_port, seed + 40);

    long restarts = 0, controller_resets = 0, limit_phases = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    // Each kind of disturbance has its own timer with random gaps, so restarts, resets and low
    // limits overlap in changing ways.
    auto next_restart = Clock::now() + std::chrono::seconds(5 + pick(10));
    auto next_reset = Clock::now() + std::chrono::seconds(2 + pick(4));
    auto next_limit = Clock::now() + std::chrono::seconds(3 + pick(5));
    bool limited = false;
    auto next_report = Clock::now() + 60s;
    std::vector<std::string> faults_used = {"none"};
    while (Clock::now() < end) {
        std::this_thread::sleep_for(100ms);
        bridge.err_text();  // keeps its pipe drained
        sim->error_text();
        // Leaving the loop here still goes through the shared ending below, so the threads are
        // joined and the figures and the log are printed.
        if (!bridge.alive()) {
            problems.push_back("the bridge ended by itself, exit status " +
                               std::to_string(bridge.finish(1000).exit_status));
            break;
        }
        if (since_start_ms() - g.last_answer_ms > 30000) {
            problems.push_back("the well-behaved client got no answer for 30 s");
            break;
        }
        const auto now = Clock::now();
        if (now >= next_restart) {
            // The list has two empty sets among its fourteen, so about one restart in seven brings
            // a controller without faults.
            const auto &faults = kFaultSets[static_cast<std::size_t>(pick(static_cast<int>(kFaultSets.size())))];
            // Half the restarts kill the simulator outright, the others let it end on SIGTERM, so
            // the bridge sees its link go in both ways.
            if (!restart_sim(faults, pick(2) ? SIGKILL : SIGTERM)) {
                problems.push_back("rotorsim did not start again");
                break;
            }
            ++restarts;
            faults_used.push_back(joined(faults));
            next_restart = now + std::chrono::seconds(5 + pick(15));
        }
        if (now >= next_reset) {
            kill(sim->pid(), SIGUSR1);
            ++controller_resets;
            next_reset = now + std::chrono::milliseconds(1000 + pick(5000));
        }
        if (now >= next_limit) {
            // Lowered to just above its highest descriptor, so it runs out,
            // or raised back. (Below what it holds, it would shed clients,
            // the tracker perhaps among them: a test shows that case.)
            limited = !limited;
            if (limited) ++limit_phases;
            // Between 0 and 3 above the end: with 37 as the highest open descriptor the limit
            // becomes 38 to 41. It has to be measured anew each time, as the bridge's highest
            // descriptor changes with the crowd.
            const rlim_t low = static_cast<rlim_t>(descriptors_end(bridge.pid()) + static_cast<std::size_t>(pick(4)));
            set_soft_nofile(bridge.pid(), limited ? low : 1024);
            // Low phases last 2 to 6 s and normal ones 5 to 14 s, so the bridge has time to
            // recover before the next.
            next_limit = now + std::chrono::seconds(limited ? 2 + pick(5) : 5 + pick(10));
        }
        if (now >= next_report) {
            std::printf("bridge fuzz: %ld s: %ld connections, tracker %ld/%ld answered\n",
                        since_start_ms() / 1000, g.connections.load(), g.polls - g.failed, g.polls.load());
            std::fflush(stdout);
            next_report = now + 60s;
        }
    }

    // The end: the crowd gone, the limit back, a controller without faults;
    // the tracker must get positions again, then SIGTERM must log out.
    g_stop = true;
    // Joined before the front ends are checked: an attacker still writing to a pseudo-terminal
    // could mix its bytes with the query or read the answer away.
    for (auto &t : crowd) t.join();
    set_soft_nofile(bridge.pid(), 1024);
    long stop_ms = -1;
    int exit_status = -1;
    std::vector<std::string> end_faults;
    std::string owner;
    if (bridge.alive()) {
        restart_sim({}, SIGTERM);
        // Taken after the restart, so a position counted earlier can't satisfy the wait; the count
        // has to grow from here.
        const long positions = g.positions;
        const auto t0 = Clock::now();
        while (g.positions == positions && Clock::now() - t0 < 15s) std::this_thread::sleep_for(100ms);
        if (g.positions == positions) problems.push_back("no position within 15 s of the crowd leaving");
        tracker_stop = true;
        tracking.join();
        for (std::size_t i = 0; i < serial_front_ends().size(); ++i) {
            std::string got;
            if (!serial_answers(serial_front_ends()[i], links[i], 10000, got))
                problems.push_back(std::string(serial_front_ends()[i].name) + " gave no answer to its query (last: " +
                                   std::to_string(got.size()) + " bytes)");
        }
        if (!udp_answers(udp_port, 10000)) problems.push_back("udp gave no answer to AZ?");
        // The end on a controller that may spoil its replies, once it has
        // taken the bridge's logon: it carries out what it reads, so the
        // logout must free it all the same.
        end_faults = kFaultSets[static_cast<std::size_t>(pick(static_cast<int>(kFaultSets.size())))];
        restart_sim(end_faults, SIGTERM);
        // Waits up to 10 s for the new simulator to name the bridge as owner. A SIGTERM sent
        // earlier could hit the bridge while still reconnecting, and the logout would go untested.
        for (int i = 0; i < 100 && sim->state()["owner"] != app_id; ++i) std::this_thread::sleep_for(100ms);
        // Remembered for the message below: if the logon was never seen, a controller still held
        // at the end may have another explanation.
        const bool taken = sim->state()["owner"] == app_id;
        const auto t1 = Clock::now();
        kill(bridge.pid(), SIGTERM);
        exit_status = bridge.finish(10000).exit_status;
        stop_ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t1).count());
        if (exit_status != 0) problems.push_back("exit status " + std::to_string(exit_status) + " after SIGTERM");
        // A spoiling controller costs a logout asked twice, each up to the
        // library's one-second wait, and the attempt under way.
        if (stop_ms > (end_faults.empty() ? 3000 : 5000))
            problems.push_back("SIGTERM took " + std::to_string(stop_ms) + " ms");
        // The logout can still be on its way when the bridge has exited, so up to 3 s are allowed.
        // The assignment inside the condition leaves the last owner seen for the message and the
        // summary.
        for (int i = 0; i < 30 && (owner = sim->state()["owner"]) != "none"; ++i) std::this_thread::sleep_for(100ms);
        if (owner != "none")
            problems.push_back("the controller [" + joined(end_faults) + "] is still held by " + owner +
                               (taken ? "" : " (its logon was not seen taken)"));
    } else {
        // The bridge is gone, so there is nothing to check, but the thread must still be joined:
        // destroying a joinable std::thread ends the program.
        tracker_stop = true;
        tracking.join();
    }
    sim->stop(SIGTERM);
    sim_logs += sim->error_text();
    const std::string &log = bridge.err_text();
    const std::size_t findings = findings_in(log) + findings_in(sim_logs);
    if (findings) problems.push_back(std::to_string(findings) + " sanitizer findings");
    // A single drop fails the run, whereas refused connections only count towards the failed
    // polls: the tracker must keep a place it holds, but may have to try again for a new one.
    if (g.dropped) problems.push_back("the well-behaved client was dropped " + std::to_string(g.dropped) + " times");
    if (g.wrong) problems.push_back("wrong replies to the well-behaved client, first: " + tracker.first_wrong());
    // A 60 s run makes about 120 polls: 8 failures give 120, which is not more than 120, and pass;
    // 9 give 135 and fail. Some failures are expected, as slow answers count too.
    if (g.failed * 15 > g.polls) problems.push_back("more than one poll in fifteen failed");
    std::size_t log_lines = static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));

    std::printf("bridge fuzz: %ld s, seed %llu\n", since_start_ms() / 1000, static_cast<unsigned long long>(seed));
    std::printf("  connections: %ld (%ld in floods), %ld closed by the bridge, %ld never reading\n",
                g.connections.load(), g.flood.load(), g.closed_by_bridge.load(), g.never_read.load());
    std::printf("  sent: %ld lines, %ld bytes; received %ld bytes; %ld half-closes, %ld resets\n",
                g.lines.load(), g.bytes_out.load(), g.bytes_in.load(), g.half_closes.load(), g.resets.load());
    std::printf("  controller: %ld restarts, %ld resets, %ld low descriptor limits; faults:", restarts,
                controller_resets, limit_phases);
    for (const auto &f : faults_used) std::printf(" [%s]", f.c_str());
    std::printf("\n  well-behaved client: %ld requests, %ld positions, %ld RPRT replies, %ld failed, "
                "%ld wrong, dropped %ld times, refused %ld times, slowest %ld ms\n",
                g.polls.load(), g.positions.load(), g.errors.load(), g.failed.load(), g.wrong.load(),
                g.dropped.load(), g.refused.load(), g.slowest_ms.load());
    std::printf("  serial front ends: %ld bytes sent, %ld received, %ld reopenings; udp: %ld datagrams, %ld answers\n",
                g.serial_bytes_out.load(), g.serial_bytes_in.load(), g.serial_reopens.load(), g.datagrams.load(),
                g.datagram_answers.load());
    // If the bridge had already ended by itself, the time and the exit status are still -1 here
    // and the owner is empty; its real status is then in the list of problems.
    std::printf("  bridge: %zu log lines, SIGTERM to exit %ld ms (controller [%s]), exit status %d, "
                "controller owner after: %s\n",
                log_lines, stop_ms, joined(end_faults).c_str(), exit_status, owner.c_str());
    std::printf("  sanitizer findings: %zu\n", findings);
    if (!problems.empty()) {
        for (const auto &p : problems) std::printf("bridge fuzz: FAILED: %s\n", p.c_str());
        // Only the tail of the log is shown, since the reason for a failure usually stands near
        // its end.
        std::printf("bridge log (last 3000 bytes):\n%s\n", log.substr(log.size() > 3000 ? log.size() - 3000 : 0).c_str());
        return 1;
    }
    std::printf("bridge fuzz: held\n");
    return 0;
}
