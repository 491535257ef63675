// A serial rotator protocol served on its port (front_ends.h opens it):
// the port is one client of the serve loop, whose session frames and
// parses the requests, one per turn as any client's. It is never dropped
// to make room, and is closed only when it fails (a USB adapter
// unplugged). Replies the port does not take at once wait here; past
// 64 KB unread (no tracker has the pseudo-terminal open, or nobody listens
// on the line) further replies are thrown away whole, as a serial line
// would lose them, and the port stays up.
#ifndef ROTORCTL_FRONTENDS_PORT_FRONT_END_H
#define ROTORCTL_FRONTENDS_PORT_FRONT_END_H

#include "client_set.h"
#include "serial_port.h"
#include "serve_loop.h"

#include <memory>
#include <string>
#include <vector>

namespace rotorctl {

// Replies a port may leave unread before new ones are thrown away.
constexpr std::size_t kMaxPortUnread = 64 * 1024;

class PortFrontEnd final : public FrontEnd {
public:
    // name: the protocol's, path: the port as given, both for log lines;
    // the port is open.
    PortFrontEnd(const char *name, const std::string &path, std::unique_ptr<SerialPort> port,
                 SessionMaker make_session);
    void start(Serving &serving) override;
    void descriptors(std::vector<pollfd> &fds) override;
    void ready(const pollfd &fd, Serving &serving) override;

    struct Line;  // the port and its waiting replies, shared with its client

private:
    std::shared_ptr<Line> line_;
    SessionMaker make_session_;
};

}  // namespace rotorctl

#endif
