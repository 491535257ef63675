// Child processes for the tests: a scratch directory, any program with its
// output gathered line by line, rotorsim started for a test and stopped at
// its end, and raw clients for the simulator's TCP port and pty.
#ifndef TESTS_SUPPORT_PROCESS_H
#define TESTS_SUPPORT_PROCESS_H

#include "support/bytes.h"

#include <sys/types.h>

#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace support {

// Upper bound on any single wait for a child; a guard against hangs, not a
// measurement.
constexpr int kGuardMs = 20000;

// A scratch directory removed with its contents at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

struct RunResult {
    int exit_status = -1;  // 128 + signal when killed by one; -1 when it had to be killed
    std::string out, err;
};

// A program (found on PATH unless the name has a slash) with stdin from
// /dev/null and stdout and stderr read through pipes; killed at
// destruction if still running.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string> &argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return pid_; }
    // Reads stdout or stderr until a line matching the pattern (a regex
    // searched for in the line) has come; each line is taken once.
    bool wait_line(bool from_err, const std::string &pattern, std::string *line = nullptr, int timeout_ms = kGuardMs);
    // Everything it wrote to stderr so far.
    const std::string &err_text();
    bool alive();
    // Sends the signal and waits for the exit (SIGKILL after 5 s).
    int stop(int sig = SIGTERM);
    // Collects the rest of the output and the exit status; killed after
    // timeout_ms.
    RunResult finish(int timeout_ms = kGuardMs);

private:
    bool pump(bool from_err, int timeout_ms);  // one read; false at end of file or time-out
    int reap(int timeout_ms);

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    int exit_status_ = -2;  // -2: not reaped yet
    std::string out_buf_, err_buf_;
    std::size_t out_scanned_ = 0, err_scanned_ = 0;
};

// Runs a program to its end and collects its output.
RunResult run(const std::vector<std::string> &argv, int timeout_ms = kGuardMs);

const char *rotorsim_path();

// rotorsim started with the given arguments (plus --state-file in a
// scratch directory), waiting for its first start_lines lines; stopped
// with SIGTERM at destruction.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> args, std::size_t start_lines = 1);
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    bool started() const { return lines_.size() >= wanted_; }
    const std::vector<std::string> &lines() const { return lines_; }
    int tcp_port() const;          // from the "HOST:PORT" line
    std::string pty_path() const;  // the line that starts with '/'
    std::string state_path() const { return state_path_; }
    // The state file as key/value pairs (empty when it cannot be read).
    std::map<std::string, std::string> state() const;
    bool alive() { return proc_.alive(); }
    pid_t pid() const { return proc_.pid(); }
    // The signal (SIGTERM), then the exit status (or -1 when it had to be killed).
    int stop(int sig = SIGTERM) { return proc_.stop(sig); }
    std::string error_text() { return proc_.err_text(); }  // everything it wrote to stderr
    ChildProcess &process() { return proc_; }

private:
    TempDir dir_;
    std::string state_path_;
    std::size_t wanted_;
    ChildProcess proc_;
    std::vector<std::string> lines_;
};

// Runs rotorsim to its end (killed after timeout_ms) and collects output.
RunResult run_sim(const std::vector<std::string> &args, int timeout_ms = 5000);

// A raw TCP client on 127.0.0.1.
class TcpClient {
public:
    explicit TcpClient(int port);
    ~TcpClient();
    TcpClient(const TcpClient &) = delete;
    TcpClient &operator=(const TcpClient &) = delete;
    bool connected() const { return fd_ >= 0; }
    bool send(const Bytes &bytes);
    // Up to count bytes, gathering until they are all there or timeout_ms
    // passed since the call.
    Bytes receive(std::size_t count, int timeout_ms = 2000);
    // One whole reply by its length word, or what arrived in time.
    Bytes receive_reply(int timeout_ms = 2000);
    // True when the peer closed the connection within timeout_ms.
    bool closed_by_peer(int timeout_ms = 2000);
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Reads and writes a pty slave, raw, as a serial client would.
class PtyClient {
public:
    explicit PtyClient(const std::string &path);
    ~PtyClient();
    PtyClient(const PtyClient &) = delete;
    PtyClient &operator=(const PtyClient &) = delete;
    bool opened() const { return fd_ >= 0; }
    bool send(const Bytes &bytes);
    Bytes receive_reply(int timeout_ms = 2000);

private:
    int fd_ = -1;
};

// Gathers up to count bytes from fd until timeout_ms passed.
Bytes read_some(int fd, std::size_t count, int timeout_ms);

}  // namespace support

#endif
