/*
 * Forks and execs the simulator, reads its start-up lines from a pipe, and keeps its stderr and
 * state file in a scratch directory. A test takes the TCP port or pty path from those lines, opens
 * a client on it, and exchanges raw messages that carry their total length in bytes 6 and 7. Timed
 * waits work from one steady-clock deadline, so partial reads share a single time budget. A
 * collected child status is stored in exit_status_, where -2 means not collected yet.
 */
#include "sim_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace simtest {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever"; a passed deadline becomes
// one non-blocking check.
int ms_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

pid_t spawn(const std::vector<std::string> &args, int out_fd, int err_fd) {
    std::vector<char *> argv;
    std::string exe = ROTORSIM_EXE;
    argv.push_back(exe.data());
    // execv wants writable char pointers, so argv points into these copies; copy and exe must not
    // change before the fork.
    std::vector<std::string> copy = args;
    for (std::string &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on the new descriptor, so 1 and 2 survive execv while the
        // callers' O_CLOEXEC originals close.
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and stdio buffers inherited from the test process; 127 is
        // the shell's status for a command that could not be run.
        _exit(127);
    }
    return pid;
}

// Waits for pid up to timeout_ms; kills it after that. Exit status, or -1.
int reap(pid_t pid, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // Death by signal maps to 128 plus its number, so SIGTERM (15) reads as 143.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0) return -1;
        if (Clock::now() >= deadline) {
            // SIGKILL cannot be caught, so the blocking waitpid can collect the child and leave no
            // zombie.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

// mkdtemp fills in the X's in place, so tmpl holds the real name afterwards. On failure dir_ stays
// empty and the destructor removes nothing.
TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "rotorsim-test-XXXXXX").string();
    if (mkdtemp(tmpl.data())) dir_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

// dir_ is declared first, so it exists before state_path_ is built from it and is removed only
// after the destructor has stopped the child. Reading ends at start_lines lines, at 5 seconds, or
// when the child closes its stdout; started() tells which by the line count.
SimProcess::SimProcess(std::vector<std::string> args, std::size_t start_lines)
    : state_path_(dir_.path("state")), wanted_(start_lines) {
    args.push_back("--state-file");
    args.push_back(state_path_);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    const int err = open(dir_.path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = spawn(args, out[1], err);
    // With the parent's write end closed, read sees end of file as soon as the child dies, instead
    // of waiting out the deadline.
    close(out[1]);
    close(err);
    out_fd_ = out[0];
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::string line;
    while (lines_.size() < wanted_) {
        pollfd p{out_fd_, POLLIN, 0};
        if (poll(&p, 1, ms_left(deadline)) <= 0) break;
        // Single-byte reads stop right after the last wanted newline. A line cut short by end of
        // file or the deadline is not stored.
        char c;
        if (read(out_fd_, &c, 1) != 1) break;
        if (c == '\n') {
            lines_.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
}

// The child is stopped while the pipe's read end is still open, so its last writes to stdout do
// not raise SIGPIPE.
SimProcess::~SimProcess() {
    stop();
    if (out_fd_ >= 0) close(out_fd_);
}

// Signals only while the status is uncollected, since a reaped pid may belong to another process
// by then. Later calls return the stored status.
int SimProcess::stop(int sig) {
    if (pid_ > 0 && exit_status_ == -2) {
        kill(pid_, sig);
        exit_status_ = reap(pid_, 5000);
    }
    return exit_status_;
}

bool SimProcess::alive() const {
    if (pid_ <= 0 || exit_status_ != -2) return false;
    int status;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        // This probe reaps an ended child, so the status must be saved here; a later stop() could
        // no longer get it from waitpid.
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return r == 0;
}

int SimProcess::tcp_port() const {
    for (const std::string &l : lines_)
        if (!l.empty() && l[0] != '/') return std::atoi(l.substr(l.rfind(':') + 1).c_str());
    return -1;
}

std::string SimProcess::pty_path() const {
    for (const std::string &l : lines_)
        if (!l.empty() && l[0] == '/') return l;
    return "";
}

// Reads the file anew on each call and splits at the first '=': "a=b=c" gives key "a", value
// "b=c". Lines without '=' are dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> SimProcess::state() const {
    std::map<std::string, std::string> kv;
    std::istringstream in(slurp(state_path_));
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

std::string SimProcess::error_text() const { return slurp(dir_.path("stderr")); }

// Output goes to files, not pipes, so a talkative child cannot block on a full pipe while reap()
// waits for it.
RunResult run_sim(const std::vector<std::string> &args, int timeout_ms) {
    TempDir dir;
    RunResult r;
    const int out = open(dir.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(dir.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = spawn(args, out, err);
    close(out);
    close(err);
    r.exit_status = reap(pid, timeout_ms);
    r.out = slurp(dir.path("out"));
    r.err = slurp(dir.path("err"));
    return r;
}

Bytes read_some(int fd, std::size_t count, int timeout_ms) {
    Bytes got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms_left(deadline)) <= 0) break;
        std::uint8_t buf[1024];
        // Never asks for more than is still wanted, so bytes of a following message stay queued: a
        // count of 1500 allows at most 1024, then the rest.
        const ssize_t n = read(fd, buf, std::min(sizeof buf, count - got.size()));
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

namespace {

// Reads the 8-byte header, then the remainder by its length word: 25 means 17 more bytes. Both
// reads share one deadline, and a short result means time ran out or the stream ended.
Bytes reply_from(int fd, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    Bytes head = read_some(fd, 8, timeout_ms);
    if (head.size() < 8) return head;
    const std::size_t length = u16_at(head, 6);
    if (length > 8) {
        Bytes rest = read_some(fd, length - 8, ms_left(deadline));
        head.insert(head.end(), rest.begin(), rest.end());
    }
    return head;
}

bool write_all(int fd, const Bytes &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into a false return instead of a SIGPIPE that would end the tests.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

TcpClient::TcpClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    const int one = 1;
    // Without Nagle's delay, small or deliberately split sends go out at once.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TcpClient::~TcpClient() {
    if (fd_ >= 0) close(fd_);
}

bool TcpClient::send(const Bytes &bytes) { return fd_ >= 0 && write_all(fd_, bytes); }
Bytes TcpClient::receive(std::size_t count, int timeout_ms) { return read_some(fd_, count, timeout_ms); }
Bytes TcpClient::receive_reply(int timeout_ms) { return reply_from(fd_, timeout_ms); }

// Discards data that arrives before the close, so take expected replies first. A read error such
// as a reset also counts as closed.
bool TcpClient::closed_by_peer(int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms_left(deadline)) <= 0) return false;
        std::uint8_t buf[256];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return true;
    }
}

PtyClient::PtyClient(const std::string &path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return;
    termios t{};
    tcgetattr(fd_, &t);
    // Raw mode turns off echo, line buffering and newline translation, which would corrupt binary
    // messages.
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
}

PtyClient::~PtyClient() {
    if (fd_ >= 0) close(fd_);
}

bool PtyClient::send(const Bytes &bytes) {
    // Drops unread input, so a late reply to an earlier request is not taken for the answer to
    // this one.
    tcflush(fd_, TCIOFLUSH);
    return fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

Bytes PtyClient::receive_reply(int timeout_ms) { return reply_from(fd_, timeout_ms); }

// length must be at least 9 to keep the checksum out of the header. Payload that does not fit is
// cut: length 19 leaves room for 10 bytes, at 8 to 17.
Bytes request(std::uint16_t code, std::size_t length, const Bytes &payload, std::uint16_t fw1, std::uint16_t fw2) {
    Bytes r(length, 0);
    r[0] = static_cast<std::uint8_t>(fw1);
    r[1] = static_cast<std::uint8_t>(fw1 >> 8);
    r[2] = static_cast<std::uint8_t>(fw2);
    r[3] = static_cast<std::uint8_t>(fw2 >> 8);
    r[4] = static_cast<std::uint8_t>(code);
    r[5] = static_cast<std::uint8_t>(code >> 8);
    r[6] = static_cast<std::uint8_t>(length);
    r[7] = static_cast<std::uint8_t>(length >> 8);
    for (std::size_t i = 0; i < payload.size() && 8 + i < length - 1; ++i) r[8 + i] = payload[i];
    r[length - 1] = 0;
    // Storing the XOR of the other bytes makes the whole message XOR to 0.
    r[length - 1] = xor_all(r);
    return r;
}

std::uint8_t xor_all(const Bytes &bytes) {
    std::uint8_t x = 0;
    for (std::uint8_t b : bytes) x = static_cast<std::uint8_t>(x ^ b);
    return x;
}

// Low byte first: 34 12 gives 0x1234. An offset past the end throws std::out_of_range.
std::uint16_t u16_at(const Bytes &b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

float f32_at(const Bytes &b, std::size_t at) {
    std::uint32_t bits = 0;
    // Starts at the highest byte, so the result does not depend on host byte order: 00 00 80 3F
    // gives 0x3F800000, which is 1.0.
    for (int i = 3; i >= 0; --i) bits = bits << 8 | b.at(at + static_cast<std::size_t>(i));
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

Bytes f32_bytes(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

// Filters out non-hex characters before pairing, so separators may stand anywhere; an odd last
// digit is dropped.
Bytes hex_bytes(const std::string &hex) {
    Bytes b;
    std::string digits;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return b;
}

std::string hex_text(const Bytes &b) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t x : b) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

}  // namespace simtest
