// Runs rotorsim as a child process for the tests, and talks raw bytes to
// it over TCP or its pseudo-terminal.
#ifndef ROTORSIM_TEST_SIM_PROCESS_H
#define ROTORSIM_TEST_SIM_PROCESS_H

#include <sys/types.h>

#include <csignal>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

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

// rotorsim started with the given arguments (plus --state-file in a
// scratch directory); stopped with SIGTERM at destruction.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> args, std::size_t start_lines = 1);
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    bool started() const { return lines_.size() >= wanted_; }
    const std::vector<std::string> &lines() const { return lines_; }
    int tcp_port() const;          // from the "HOST:PORT" line
    std::string pty_path() const;  // the line that starts with '/'
    std::string state_path() const { return state_path_; }
    // The state file as key/value pairs (empty when it cannot be read).
    std::map<std::string, std::string> state() const;
    bool alive() const;
    pid_t pid() const { return pid_; }
    // The signal (SIGTERM), then the exit status (or -1 when it had to be killed).
    int stop(int sig = SIGTERM);
    std::string error_text() const;  // everything it wrote to stderr

private:
    TempDir dir_;
    std::string state_path_;
    std::size_t wanted_;
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::vector<std::string> lines_;
    mutable int exit_status_ = -2;
};

struct RunResult {
    int exit_status = -1;
    std::string out, err;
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

// Request builder: header with the frame words, code and length, the
// payload at byte 8, the checksum in the last byte.
Bytes request(std::uint16_t code, std::size_t length, const Bytes &payload = {}, std::uint16_t fw1 = 1,
              std::uint16_t fw2 = 1);
std::uint8_t xor_all(const Bytes &bytes);
std::uint16_t u16_at(const Bytes &b, std::size_t at);
float f32_at(const Bytes &b, std::size_t at);
Bytes f32_bytes(float v);
Bytes hex_bytes(const std::string &hex);
std::string hex_text(const Bytes &b);

}  // namespace simtest

#endif
