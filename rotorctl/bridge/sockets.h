// The socket calls of the serve loop, the same on POSIX and on Winsock:
// poll, accept, send and receive without blocking, and the errors that only
// mean "not now".
#ifndef ROTORCTL_SOCKETS_H
#define ROTORCTL_SOCKETS_H

#include "sysio.h"

#ifdef _WIN32
#include <winsock2.h>  // pollfd and POLLIN..., for WSAPoll
#else
#include <poll.h>
#endif

#include <cstddef>
#include <string>

namespace rotorctl {

// poll() or WSAPoll(): the number of ready entries, -1 on failure.
int poll_sockets(pollfd *fds, std::size_t count, int timeout_ms);
// The last failure was an interrupted wait (EINTR), worth retrying.
bool call_interrupted();

// A waiting connection, non-blocking and not inherited by child processes;
// kNoSocket when there is none or it failed.
sysio::Socket accept_client(sysio::Socket listener);
// After a failed accept: the process is out of descriptors (EMFILE,
// ENFILE), so the connection stays queued until one is freed.
bool out_of_descriptors();
// After a failed accept: worth trying again at once (an interrupted call,
// a connection the peer gave up while it waited).
bool accept_again();
// A descriptor held in reserve, given up to refuse a connection when out
// of descriptors; -1 where the system has no such limit (Windows).
int spare_descriptor();
void release_spare(int spare);
// The peer's address as endpoint text, "a client" when it is unknown.
std::string peer_text(sysio::Socket s);
// What send() or recv() returned: bytes moved, 0 for end of file (recv),
// -1 on failure. Neither ever blocks or raises SIGPIPE.
long send_some(sysio::Socket s, const char *data, std::size_t size);
long recv_some(sysio::Socket s, char *into, std::size_t size);
// The last failure only means "not now": the socket would block, or the
// call was interrupted.
bool would_block();

// How many entries poll takes at most: the descriptor limit (POSIX), which
// someone may lower below what is open; no limit on Windows.
std::size_t poll_entries_allowed();
// "poll: <the last socket error's text>", for a log line.
std::string socket_error(const char *call);

}  // namespace rotorctl

#endif
