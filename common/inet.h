// inet_ntop, ntohs and the socket address records, from wherever the
// platform keeps them.
#ifndef ROTOR_COMMON_INET_H
#define ROTOR_COMMON_INET_H

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#endif
