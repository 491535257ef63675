#include "sysio.h"

#include <fcntl.h>
#include <unistd.h>

namespace sysio {

namespace {

volatile sig_atomic_t g_write_fd = -1;

extern "C" void on_signal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    // The pipe is non-blocking; when it is full a wake-up is already pending.
    [[maybe_unused]] const ssize_t n = write(g_write_fd, &byte, 1);
    errno = saved;
}

// A non-blocking pipe that no child inherits.
bool open_pipe(Socket &read_end, Socket &write_end, std::string &error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "cannot make a pipe: " + call_error("pipe2");
        return false;
    }
    read_end = fds[0];
    write_end = fds[1];
    return true;
}

}  // namespace

const std::vector<int> &ending_signals() {
    static const std::vector<int> signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    return signals;
}

SignalPipe::~SignalPipe() { uninstall(); }

bool SignalPipe::install(const std::vector<int> &signals, std::string &error) {
    if (read_fd_ >= 0 || g_write_fd >= 0) {
        error = "signal handlers are already installed";
        return false;
    }
    if (!open_pipe(read_fd_, write_fd_, error)) return false;
    g_write_fd = write_fd_;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : signals) {
        struct sigaction old {};
        if (sigaction(sig, &sa, &old) != 0) {
            error = "cannot handle signal " + std::to_string(sig) + ": " + call_error("sigaction");
            uninstall();
            return false;
        }
        previous_.emplace_back(sig, old);
    }
    return true;
}

int SignalPipe::drain() {
    int last = 0;
    unsigned char buf[64];
    ssize_t n;
    while (read_fd_ >= 0 && (n = read(read_fd_, buf, sizeof buf)) > 0) last = buf[n - 1];
    return last;
}

void SignalPipe::uninstall() {
    for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) sigaction(it->first, &it->second, nullptr);
    previous_.clear();
    if (write_fd_ >= 0 && g_write_fd == write_fd_) g_write_fd = -1;
    for (int *fd : {&read_fd_, &write_fd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

WakePipe::~WakePipe() {
    for (Socket fd : {read_fd_, write_fd_})
        if (fd >= 0) ::close(fd);
}

bool WakePipe::open(std::string &error) { return open_pipe(read_fd_, write_fd_, error); }

void WakePipe::wake() {
    const unsigned char byte = 1;
    [[maybe_unused]] const ssize_t n = write(write_fd_, &byte, 1);
}

void WakePipe::drain() {
    unsigned char buf[64];
    while (read_fd_ >= 0 && read(read_fd_, buf, sizeof buf) > 0) {
    }
}

}  // namespace sysio

namespace sysio {

namespace {

volatile sig_atomic_t g_interrupted = 0;

extern "C" void on_interrupt(int) { g_interrupted = 1; }

}  // namespace

void catch_interrupts() {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool interrupt_seen() { return g_interrupted != 0; }

void ignore_broken_pipes() { signal(SIGPIPE, SIG_IGN); }

}  // namespace sysio
