// The serve loop: polls the stop pipe, the listener, every client, the
// front ends' own descriptors and the station port's wake-up; then gathers
// one request of each client that has one (each client's session frames
// and parses it), the front ends' and the other threads' requests, has the
// station serve them as one turn and hands the replies back. It knows no
// protocol.
#ifndef ROTORCTL_SERVE_LOOP_H
#define ROTORCTL_SERVE_LOOP_H

#include "client_set.h"
#include "sockets.h"
#include "station_core.h"
#include "station_port.h"
#include "turn.h"

#include <memory>
#include <vector>

namespace rotorctl {

// What a front end may do in the loop.
struct Serving {
    ClientSet &clients;  // add_port() for a port's client
    Turn &turn;          // requests of its own (a datagram's), answered when the turn is served
};

// A front end beside the listener's: a port (a pseudo-terminal or serial
// device, as a client of the set), a UDP socket, anything with descriptors
// to poll.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // Once, before the first turn.
    virtual void start(Serving &serving) { (void)serving; }
    // The descriptors it wants polled before each turn (events set).
    virtual void descriptors(std::vector<pollfd> &fds) { (void)fds; }
    // What poll said of one of them, before the turn is gathered.
    virtual void ready(const pollfd &fd, Serving &serving) {
        (void)fd;
        (void)serving;
    }
};

struct ServeSetup {
    sysio::Socket listener = sysio::kNoSocket;
    SessionMaker make_session;   // the listener's clients'
    const char *frontend = "";   // the listener's protocol, for log lines
    sysio::Socket stop_fd = sysio::kNoSocket;  // readable: stop
    std::vector<std::unique_ptr<FrontEnd>> front_ends;
};

// Serves until the stop pipe becomes readable; it is looked at between
// exchanges, so a stop waits for one exchange at most. The port is closed
// at the end (its waiting callers get RPRT -6).
void serve(ServeSetup &setup, Station &station, StationQueue &port);

}  // namespace rotorctl

#endif
