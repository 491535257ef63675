// inet_ntop, ntohs and the socket address records, from wherever the
// platform keeps them.
#ifndef SYSIO_INET_H
#define SYSIO_INET_H

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#endif

#include "sysio.h"

#include <string>

namespace sysio {

// The resolver's text for a failed getaddrinfo (its result rc).
std::string resolver_text(int rc);

// The local addresses to bind for `at`, for sockets of socktype
// (SOCK_STREAM, SOCK_DGRAM); freed with freeaddrinfo. Nothing, with error
// "cannot resolve HOST: <reason>", when the host does not resolve.
addrinfo *passive_addresses(const Endpoint &at, int socktype, std::string &error);

}  // namespace sysio

#endif
