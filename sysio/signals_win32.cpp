#include "sysio.h"
#include "win32_sockets.h"

#include <atomic>

namespace sysio {

namespace {

std::atomic<SOCKET> g_write{INVALID_SOCKET};
std::atomic<bool> g_sigint{false}, g_sigterm{false};
std::atomic<bool> g_stop_requested{false}, g_interrupted{false}, g_ignore_logoff{false};

void send_stop_byte() {
    const SOCKET s = g_write.load();
    const char byte = static_cast<char>(SIGTERM);
    if (s != INVALID_SOCKET) ::send(s, &byte, 1, 0);
}

// The system ends the process once the handler of a closing console (or a
// log-off, a shutdown) returns; waiting here gives the loop time to stop.
constexpr DWORD kCloseGraceMs = 4000;

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_LOGOFF_EVENT && g_ignore_logoff.load()) return TRUE;  // handled: nothing to do
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    if (!(interrupt ? g_sigint.load() : g_sigterm.load())) return FALSE;
    const SOCKET s = g_write.load();
    if (s == INVALID_SOCKET) return FALSE;
    const char byte = static_cast<char>(interrupt ? SIGINT : SIGTERM);
    // Non-blocking; when the pair is full a wake-up is already pending.
    ::send(s, &byte, 1, 0);
    if (!interrupt) ::Sleep(kCloseGraceMs);
    return TRUE;
}

bool same_address(const sockaddr_in &a, const sockaddr_in &b) {
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

}  // namespace

// The listener lives only until its one connection is taken, and the
// connection taken must be our own: another program may connect to the
// port meanwhile.
bool socket_pair(SOCKET (&pair)[2], std::string &error) {
    const SOCKET listener = stream_socket(AF_INET, IPPROTO_TCP, false);
    pair[0] = pair[1] = INVALID_SOCKET;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof at;
    const char *call = nullptr;
    if (listener == INVALID_SOCKET)
        call = "socket";
    else if (::bind(listener, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0)
        call = "bind";
    else if (::listen(listener, 1) != 0)
        call = "listen";
    else if (::getsockname(listener, reinterpret_cast<sockaddr *>(&at), &len) != 0)
        call = "getsockname";
    else if ((pair[1] = stream_socket(AF_INET, IPPROTO_TCP, false)) == INVALID_SOCKET)
        call = "socket";
    else if (::connect(pair[1], reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0)
        call = "connect";
    sockaddr_in mine{}, peer{};
    int mine_len = sizeof mine;
    if (!call && ::getsockname(pair[1], reinterpret_cast<sockaddr *>(&mine), &mine_len) != 0) call = "getsockname";
    while (!call) {
        int peer_len = sizeof peer;
        pair[0] = ::accept(listener, reinterpret_cast<sockaddr *>(&peer), &peer_len);
        if (pair[0] == INVALID_SOCKET)
            call = "accept";
        else if (same_address(peer, mine))
            break;
        else
            ::closesocket(pair[0]);
    }
    u_long on = 1;
    for (SOCKET s : pair)
        if (!call && ::ioctlsocket(s, FIONBIO, &on) != 0) call = "ioctlsocket";
    if (call) error = "cannot make a socket pair: " + socket_error(call);
    if (listener != INVALID_SOCKET) ::closesocket(listener);
    if (call)
        for (SOCKET &s : pair) {
            if (s != INVALID_SOCKET) ::closesocket(s);
            s = INVALID_SOCKET;
        }
    return !call;
}

// The console's close, log-off and shutdown arrive as SIGTERM.
const std::vector<int> &ending_signals() {
    static const std::vector<int> signals{SIGINT, SIGTERM};
    return signals;
}

SignalPipe::~SignalPipe() { uninstall(); }

bool SignalPipe::install(const std::vector<int> &signals, std::string &error) {
    if (read_fd_ != kNoSocket || g_write.load() != INVALID_SOCKET) {
        error = "signal handlers are already installed";
        return false;
    }
    for (int sig : signals) {
        if (sig != SIGINT && sig != SIGTERM) {
            error = "cannot handle signal " + std::to_string(sig) + ": Windows has only SIGINT and SIGTERM";
            return false;
        }
    }
    if (!start_winsock(error)) return false;
    SOCKET pair[2];
    if (!socket_pair(pair, error)) return false;
    read_fd_ = pair[0];
    write_fd_ = pair[1];
    for (int sig : signals) (sig == SIGINT ? g_sigint : g_sigterm).store(true);
    g_write.store(pair[1]);
    // A stop asked for while the program was still starting.
    if (g_stop_requested.load()) send_stop_byte();
    if (!::SetConsoleCtrlHandler(on_console_event, TRUE)) {
        error = "cannot handle Ctrl-C: SetConsoleCtrlHandler failed (" + std::to_string(::GetLastError()) + ")";
        uninstall();
        return false;
    }
    handler_installed_ = true;
    return true;
}

int SignalPipe::drain() {
    int last = 0;
    char buf[64];
    int n;
    while (read_fd_ != kNoSocket && (n = ::recv(read_fd_, buf, sizeof buf, 0)) > 0)
        last = static_cast<unsigned char>(buf[n - 1]);
    return last;
}

void SignalPipe::uninstall() {
    if (handler_installed_) ::SetConsoleCtrlHandler(on_console_event, FALSE);
    handler_installed_ = false;
    if (write_fd_ != kNoSocket && g_write.load() == write_fd_) {
        g_write.store(INVALID_SOCKET);
        g_sigint.store(false);
        g_sigterm.store(false);
    }
    for (Socket *s : {&read_fd_, &write_fd_}) {
        close_socket(*s);
        *s = kNoSocket;
    }
}

WakePipe::~WakePipe() {
    close_socket(read_fd_);
    close_socket(write_fd_);
}

bool WakePipe::open(std::string &error) {
    if (!start_winsock(error)) return false;
    SOCKET pair[2];
    if (!socket_pair(pair, error)) return false;
    read_fd_ = pair[0];
    write_fd_ = pair[1];
    return true;
}

void WakePipe::wake() {
    const char byte = 1;
    ::send(write_fd_, &byte, 1, 0);
}

void WakePipe::drain() {
    char buf[64];
    while (read_fd_ != kNoSocket && ::recv(read_fd_, buf, sizeof buf, 0) > 0) {
    }
}

}  // namespace sysio

namespace sysio {

namespace {

// Runs on a thread the system starts for the event. Returning from a close,
// log-off or shutdown event ends the process, so those wait for the loop to
// see the flag.
BOOL WINAPI on_interrupt_event(DWORD event) {
    g_interrupted.store(true);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) ::Sleep(kCloseGraceMs);
    return TRUE;
}

}  // namespace

void catch_interrupts() { ::SetConsoleCtrlHandler(on_interrupt_event, TRUE); }

bool interrupt_seen() { return g_interrupted.load(); }

void ignore_logoff() { g_ignore_logoff.store(true); }

void request_stop() {
    g_stop_requested.store(true);
    g_interrupted.store(true);
    send_stop_byte();
}

void ignore_broken_pipes() {}

}  // namespace sysio
