// The bridge's listening socket, the HOST:PORT endpoints of the command line
// and the self-pipe that turns SIGINT and SIGTERM into something poll sees.
#ifndef ROTORCTL_LISTEN_H
#define ROTORCTL_LISTEN_H

#include <string>

namespace rotorctl {

// "HOST[:PORT]" and "[V6]:PORT"; the port is left as given when absent.
bool split_host_port(const std::string &text, std::string &host, int &port);

// A non-blocking listening TCP socket on host:port (port 0: a free one), its
// address as "HOST:PORT" or "[V6]:PORT" in bound; -1 on failure, errno set.
int open_listener(const std::string &host, int port, std::string &bound);

// Routes SIGINT and SIGTERM into a pipe and ignores SIGPIPE; returns the
// pipe's read end, readable once a signal came, or -1 with errno set.
int open_stop_pipe();

}  // namespace rotorctl

#endif
