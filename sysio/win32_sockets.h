// Winsock for the shared plumbing on Windows: started once, and the text of
// a failing socket or system call.
#ifndef SYSIO_WIN32_SOCKETS_H
#define SYSIO_WIN32_SOCKETS_H

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

namespace sysio {

// Starts Winsock 2.2 on the first call; it stays up until the process ends.
// false, with the reason in error, when it cannot be started.
bool start_winsock(std::string &error);

// "CreateFile: <the system's text> (5)" for a Windows error code.
std::string system_error(const char *call, unsigned long err = ::GetLastError());
// The same for a Winsock error: "bind: <the system's text> (10048)".
inline std::string socket_error(const char *call, int err = ::WSAGetLastError()) {
    return system_error(call, static_cast<unsigned long>(err));
}

// A TCP socket child processes do not inherit, blocking or not.
SOCKET stream_socket(int family, int protocol, bool nonblocking);

// A connected pair of loopback sockets, both non-blocking and not
// inherited; false, with the reason in error, when it cannot be made.
bool socket_pair(SOCKET (&pair)[2], std::string &error);

}  // namespace sysio

#endif
