/*
 * Starts programs under test, gathers what they print and turns their end into one integer, and
 * gives tests small clients to exchange binary messages with them. Output comes through two pipes
 * into per-stream buffers that are only appended to, so a test can wait for a line first and still
 * get the whole text later. An exit status of -2 marks a child that has not been reaped; the
 * callers of the reaping code check for it first, because a reaped pid may no longer be signalled
 * or waited for. The simulator wrapper adds a private directory with a state file, and waits are
 * bounded by deadlines on a steady clock.
 */
#include "support/process.h"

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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as an endless wait; a deadline 20 ms in
// the past gives 0, which only looks and returns.
int ms_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Follows the shell: exit code 3 gives 3, and death by SIGKILL (9) gives 128 + 9 = 137.
int status_of(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

TempDir::TempDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable string, and dir_ is set
    // only once the directory exists.
    std::string tmpl = (std::filesystem::temp_directory_path() / "rotor-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) dir_ = tmpl;
}

TempDir::~TempDir() {
    // With an error_code, file system errors do not throw, which inside a destructor would end the
    // program.
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

ChildProcess::ChildProcess(const std::vector<std::string> &argv) {
    int out[2], err[2];
    // Close-on-exec keeps the pipe ends themselves out of the new program; the copies dup2 makes
    // on 1 and 2 do not inherit the flag and survive.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    // execvp needs a null-terminated pointer array. The pointers borrow the strings of argv, which
    // stay alive until the exec.
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    // If the exec fails the child leaves with 127, as a shell does, through _exit so that it does
    // not run the parent's exit handlers or flush its copied buffers.
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The write ends are closed in the parent by now; while one stayed open here, a read would
    // never see the end of the child's output.
    out_ = out[0];
    err_ = err[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && exit_status_ == -2) {
        ::kill(pid_, SIGKILL);
        reap(kGuardMs);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

// Moves at most one chunk of 4096 bytes into the buffer. False covers time-out, error and end of
// stream alike.
bool ChildProcess::pump(bool from_err, int timeout_ms) {
    const int fd = from_err ? err_ : out_;
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char tmp[4096];
    const ssize_t n = ::read(fd, tmp, sizeof tmp);
    if (n <= 0) return false;
    (from_err ? err_buf_ : out_buf_).append(tmp, static_cast<std::size_t>(n));
    return true;
}

// Tests complete lines only, and the scan position outlives the call, so a line passed over is not
// offered again. With "a\nready 5\nx" and the pattern "ready" the position goes 0, 2, 10, and "x"
// waits for its newline.
bool ChildProcess::wait_line(bool from_err, const std::string &pattern, std::string *line, int timeout_ms) {
    std::string &buf = from_err ? err_buf_ : out_buf_;
    std::size_t &scanned = from_err ? err_scanned_ : out_scanned_;
    const std::regex re(pattern);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::size_t nl;
        while ((nl = buf.find('\n', scanned)) != std::string::npos) {
            const std::string l = buf.substr(scanned, nl - scanned);
            scanned = nl + 1;
            if (std::regex_search(l, re)) {
                if (line) *line = l;
                return true;
            }
        }
        const int left = ms_left(deadline);
        if (left <= 0 || !pump(from_err, left)) return false;
    }
}

const std::string &ChildProcess::err_text() {
    while (pump(true, 0)) {
    }
    return err_buf_;
}

// waitpid has no time-out, hence the 5 ms polling. A child killed at the deadline is still waited
// for, so no zombie stays, and yields -1 rather than 137.
int ChildProcess::reap(int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) return exit_status_ = status_of(status);
        if (r < 0) return exit_status_ = -1;
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            return exit_status_ = -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Also reaps: a child found dead has its status stored here, since waitpid hands it out only once.
bool ChildProcess::alive() {
    if (pid_ <= 0 || exit_status_ != -2) return false;
    int status;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        exit_status_ = status_of(status);
        return false;
    }
    return r == 0;
}

int ChildProcess::stop(int sig) {
    if (pid_ > 0 && exit_status_ == -2) {
        ::kill(pid_, sig);
        reap(5000);
    }
    return exit_status_;
}

RunResult ChildProcess::finish(int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // Both pipes at once, so a child that fills one is not stuck.
    bool out_open = out_ >= 0, err_open = err_ >= 0;
    while ((out_open || err_open) && ms_left(deadline) > 0) {
        // poll skips entries with a negative descriptor, so a finished stream drops out while the
        // other goes on.
        pollfd p[2] = {{out_open ? out_ : -1, POLLIN, 0}, {err_open ? err_ : -1, POLLIN, 0}};
        if (::poll(p, 2, ms_left(deadline)) <= 0) break;
        // Any event counts, because a hang-up without data arrives as POLLHUP; pump then reads 0
        // bytes and the stream is done.
        if (p[0].revents && !pump(false, 0)) out_open = false;
        if (p[1].revents && !pump(true, 0)) err_open = false;
    }
    RunResult r;
    // Even with no time left, reap asks once before it kills, so a child that has already ended
    // keeps its real status.
    r.exit_status = exit_status_ != -2 ? exit_status_ : reap(ms_left(deadline));
    r.out = out_buf_;
    r.err = err_buf_;
    return r;
}

RunResult run(const std::vector<std::string> &argv, int timeout_ms) { return ChildProcess(argv).finish(timeout_ms); }

const char *rotorsim_path() { return ROTORSIM_EXE; }

namespace {

std::vector<std::string> sim_argv(std::vector<std::string> args, const std::string &state_path) {
    args.insert(args.begin(), rotorsim_path());
    args.push_back("--state-file");
    args.push_back(state_path);
    return args;
}

}  // namespace

// state_path_ needs dir_, and proc_ needs state_path_; the order of the members in the class, not
// of this list, decides which is built first. After five seconds lines_ may hold fewer than
// start_lines.
SimProcess::SimProcess(std::vector<std::string> args, std::size_t start_lines)
    : state_path_(dir_.path("state")), wanted_(start_lines), proc_(sim_argv(std::move(args), state_path_)) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::string line;
    while (lines_.size() < wanted_ && proc_.wait_line(false, "", &line, ms_left(deadline))) lines_.push_back(line);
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

std::map<std::string, std::string> SimProcess::state() const {
    std::map<std::string, std::string> kv;
    std::ifstream in(state_path_);
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first equals sign, so "a=b=c" stores "b=c" under "a"; a repeated key keeps
        // its last value.
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

RunResult run_sim(const std::vector<std::string> &args, int timeout_ms) {
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), rotorsim_path());
    return run(argv, timeout_ms);
}

Bytes read_some(int fd, std::size_t count, int timeout_ms) {
    Bytes got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms_left(deadline)) <= 0) break;
        std::uint8_t buf[1024];
        // Never asks for more than is missing, so bytes of a following message stay in the
        // descriptor. A short result tells the caller of a time-out, end or error.
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - got.size()));
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

namespace {

Bytes reply_from(int fd, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    Bytes head = read_some(fd, 8, timeout_ms);
    if (head.size() < 8) return head;
    // The word at byte 6 counts the whole message, header included: 16 means 8 more bytes, read
    // within what is left of the same deadline.
    const std::size_t length = u16_at(head, 6);
    if (length > 8) {
        Bytes rest = read_some(fd, length - 8, ms_left(deadline));
        head.insert(head.end(), rest.begin(), rest.end());
    }
    return head;
}

bool send_all(int fd, const Bytes &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
        // kill the test program.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

TcpClient::TcpClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TcpClient::~TcpClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool TcpClient::send(const Bytes &bytes) { return fd_ >= 0 && send_all(fd_, bytes); }
Bytes TcpClient::receive(std::size_t count, int timeout_ms) { return read_some(fd_, count, timeout_ms); }
Bytes TcpClient::receive_reply(int timeout_ms) { return reply_from(fd_, timeout_ms); }

bool TcpClient::closed_by_peer(int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms_left(deadline)) <= 0) return false;
        std::uint8_t buf[256];
        // Data still under way is read and thrown away; only end of stream or a read error counts
        // as closed.
        if (::read(fd_, buf, sizeof buf) <= 0) return true;
    }
}

PtyClient::PtyClient(const std::string &path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return;
    // Raw mode turns off echo, line editing and newline translation, which would alter binary
    // messages.
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd_, TCSANOW, &t);
}

PtyClient::~PtyClient() {
    if (fd_ >= 0) ::close(fd_);
}

// Drops unread input and unsent output first, so a leftover reply is not taken for the answer to
// this message. A partial write counts as failure.
bool PtyClient::send(const Bytes &bytes) {
    ::tcflush(fd_, TCIOFLUSH);
    return fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

Bytes PtyClient::receive_reply(int timeout_ms) { return reply_from(fd_, timeout_ms); }

}  // namespace support
