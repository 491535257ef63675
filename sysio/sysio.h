// The system plumbing the tools share: endpoint texts, listening and
// datagram sockets, the signal pipe and the other signal handling, replacing
// a small file in one step and the error text of a failing call. POSIX and
// Windows; the header itself includes no socket header on Windows, so
// windows.h stays out of the tools.
#ifndef SYSIO_H
#define SYSIO_H

#ifdef _WIN32
struct sockaddr_storage;
#else
#include <sys/socket.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <signal.h>

namespace sysio {

// A socket: a descriptor on POSIX, a SOCKET (an unsigned handle) on Windows.
#ifdef _WIN32
using Socket = std::uintptr_t;
inline constexpr Socket kNoSocket = ~Socket{0};  // INVALID_SOCKET
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
#endif

// close() or closesocket(); kNoSocket is left alone.
void close_socket(Socket s);

// "bind: Address already in use": the call's name and the text of err.
std::string call_error(const char *call, int err = errno);

// The seconds the environment value name gives (a decimal number, more than
// 0 and at most an hour) in place of fallback, else fallback: the tests
// shorten waits that are there only for the clock.
std::chrono::milliseconds wait_from_environment(const char *name, std::chrono::milliseconds fallback);

#ifndef _WIN32
// Replaces the file at path with text in one step: a fresh temporary file
// beside it (O_EXCL, mode 0600, so nothing planted there is written
// through), renamed over it. With durable, the data and then the rename are
// synced (fsync of the file, then of its folder), so a power cut leaves the
// old file or the new one, whole. On failure returns false with why naming
// the call ("write: No space left on device"); the temporary file is gone.
bool replace_file(const std::string &path, std::string_view text, bool durable, std::string &why);

// The folder a path names its file in ("." for a bare name, "/" at the root).
std::string folder_of(const std::string &path);

// mkdir -p, each folder it makes private (0700); why names the call that failed.
bool make_private_folders(const std::string &folder, std::string &why);
#else
// mkdir -p (C:\a\b); each folder it makes takes its parent's access list,
// which under the user's own folders keeps others out. why names the call
// that failed.
bool make_folders(const std::string &folder, std::string &why);
#endif

// ---- endpoints ----------------------------------------------------------------

struct Endpoint {
    std::string host;  // a name, an IPv4 address or an IPv6 address (no brackets)
    std::uint16_t port = 0;
};

// What a text may leave out, as the tool decides.
struct EndpointDefaults {
    std::string host;                   // for PORT alone
    std::optional<std::uint16_t> port;  // for HOST or [V6ADDR] alone; none: a port is required
};

// Reads an endpoint text. The forms:
//   PORT            decimal digits only: the default host
//   HOST:PORT       HOST a name or an IPv4 address
//   [V6ADDR]:PORT   an IPv6 address, always in brackets
//   HOST, [V6ADDR]  the default port, when the tool has one
// PORT is 0 to 65535 (0: let the system pick); the tool refuses 0 itself
// where it makes no sense. A text with two or more colons outside brackets
// is refused with a message asking for brackets: "::1:4600" may mean the
// address ::1 on port 4600 or the address ::1:4600, and no guess is safe.
// On failure returns nothing, with a one-line reason in error.
std::optional<Endpoint> parse_endpoint(std::string_view text, const EndpointDefaults &defaults,
                                       std::string &error);

// Why a host name does not resolve, in the resolver's words; empty when it
// resolves (or when the resolver cannot be asked: Winsock does not start).
std::string resolve_failure(const std::string &host);

// "127.0.0.1:4533", "[::1]:4601": an IPv6 address goes in brackets.
std::string endpoint_text(const Endpoint &endpoint);
// The numeric address and port of a socket address, in the same form.
std::string address_text(const sockaddr_storage &address);
// The port of a socket address, in host order.
std::uint16_t port_of(const sockaddr_storage &address);

// ---- listening sockets --------------------------------------------------------

struct ListenOptions {
    int backlog = 16;
    bool nonblocking = true;  // the listening socket itself; close-on-exec always
};

struct Listener {
    Socket fd = kNoSocket;   // the caller owns and closes it (close_socket)
    std::uint16_t port = 0;  // the bound port, the one picked for port 0
    std::string address;     // the bound address as endpoint text
};

// Resolves the endpoint (passive, numeric port) and listens on the first
// address it can bind, with SO_REUSEADDR (on Windows SO_EXCLUSIVEADDRUSE:
// there SO_REUSEADDR would let another program bind the same port). Winsock
// is started on the first call. On failure returns nothing, with
// error naming the call that failed: "cannot resolve HOST: <gai_strerror>"
// or "cannot listen on HOST:PORT: bind: <strerror>" (socket, bind, listen).
std::optional<Listener> open_listener(const Endpoint &at, const ListenOptions &options, std::string &error);

// ---- datagram sockets ---------------------------------------------------------

struct DatagramSocket {
    Socket fd = kNoSocket;   // the caller owns and closes it (close_socket)
    std::uint16_t port = 0;  // the bound port, the one picked for port 0
    std::string address;     // the bound address as endpoint text
};

// Resolves the endpoint (passive, numeric port) and binds a UDP socket,
// non-blocking and not inherited, on the first address it can. No address
// reuse: a port another program holds is an error, not a share that would
// split the datagrams between the two. Winsock is started on the first
// call. On failure returns nothing, with error as open_listener gives it
// ("cannot listen on HOST:PORT: bind: <text>").
std::optional<DatagramSocket> open_datagram_socket(const Endpoint &at, std::string &error);

// One waiting datagram into `into` (at most size bytes; truncated tells a
// longer one, whose rest is lost) and its sender. -1 when none waits; the
// errors a datagram socket may report for an earlier send (an ICMP
// "port unreachable") read as none either.
long receive_datagram(Socket s, char *into, std::size_t size, sockaddr_storage &from, bool &truncated);
// Sends one datagram without blocking; false when it was not sent.
bool send_datagram(Socket s, const char *data, std::size_t size, const sockaddr_storage &to);
// The address with another port (IPv4 or IPv6).
void set_port(sockaddr_storage &address, std::uint16_t port);

// ---- signals ------------------------------------------------------------------

// Turns the given signals into bytes on a non-blocking pipe, so a poll loop
// sees them as input on fd(). One instance at a time in a process: the
// handlers write to the pipe of the instance that installed them.
// On Windows the pipe is a connected pair of loopback sockets (WSAPoll and
// select take sockets only), written by a console control handler: SIGINT
// stands for Ctrl-C and Ctrl-Break, SIGTERM for the console closing, the
// user logging off and the system shutting down.
class SignalPipe {
public:
    SignalPipe() = default;
    ~SignalPipe();  // puts the previous handlers back and closes the pipe
    SignalPipe(const SignalPipe &) = delete;
    SignalPipe &operator=(const SignalPipe &) = delete;

    // Makes the pipe and installs the handlers. On failure returns false
    // with a one-line reason; nothing stays installed.
    bool install(const std::vector<int> &signals, std::string &error);
    // The read end: readable once a signal came.
    Socket fd() const { return read_fd_; }
    // Reads what is pending; the last signal that came, 0 when none did.
    int drain();

private:
    void uninstall();

    Socket read_fd_ = kNoSocket;
    Socket write_fd_ = kNoSocket;
#ifdef _WIN32
    bool handler_installed_ = false;
#else
    std::vector<std::pair<int, struct sigaction>> previous_;
#endif
};

// The signals that ask a process to end, for a SignalPipe: SIGINT and
// SIGTERM, and on POSIX SIGHUP and SIGQUIT too.
const std::vector<int> &ending_signals();

// A wake-up another thread gives a poll loop: wake() puts a byte on a
// non-blocking pipe (on Windows a connected pair of loopback sockets) whose
// read end the loop polls, drain() takes the bytes.
class WakePipe {
public:
    WakePipe() = default;
    ~WakePipe();
    WakePipe(const WakePipe &) = delete;
    WakePipe &operator=(const WakePipe &) = delete;

    // On failure false with a one-line reason.
    bool open(std::string &error);
    Socket fd() const { return read_fd_; }
    // Any thread; never blocks (when the pipe is full a wake-up is pending).
    void wake();
    void drain();

private:
    Socket read_fd_ = kNoSocket;
    Socket write_fd_ = kNoSocket;
};

// From now on SIGINT and SIGTERM (on Windows Ctrl-C, Ctrl-Break and the
// console closing, the user logging off, the system shutting down) only set
// a flag, for a loop that asks interrupt_seen() between its steps. A
// closing console is held up to 4 s, so the loop can still act.
void catch_interrupts();
bool interrupt_seen();

#ifdef _WIN32
// What the console closing does, asked for by the program itself (a
// service's stop request from the service control manager): SIGTERM on the
// signal pipe, now or as soon as one is installed, and the interrupt flag.
// Any thread.
void request_stop();
// For a service, which hears of every user's logging off: from now on that
// is no stop (the service control manager asks for stops, and shutdowns).
void ignore_logoff();
#endif

// A write to a socket or pipe whose reader is gone fails (EPIPE) instead of
// ending the process. Nothing to do on Windows.
void ignore_broken_pipes();

}  // namespace sysio

#endif
