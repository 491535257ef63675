// A serial rotator protocol served on its port (front_ends.h opens it):
// the port is one client of the serve loop, whose session frames and
// parses the requests, one per turn as any client's, and whose output
// buffer holds the replies the port does not take at once. It is never
// dropped to make room nor for replies left unread (no tracker has the
// pseudo-terminal open, or nobody listens on the line), and is closed only
// when it fails (a USB adapter unplugged).
#ifndef ROTORCTL_FRONTENDS_PORT_FRONT_END_H
#define ROTORCTL_FRONTENDS_PORT_FRONT_END_H

#include "client_set.h"
#include "serial_port.h"
#include "serve_loop.h"

#include <memory>
#include <string>

namespace rotorctl {

class PortFrontEnd final : public FrontEnd {
public:
    // name: the protocol's, path: the port as given, both for log lines;
    // the port is open.
    PortFrontEnd(const char *name, const std::string &path, std::unique_ptr<SerialPort> port,
                 SessionMaker make_session);
    void start(Serving &serving) override;

private:
    const char *name_;
    std::string path_;
    std::unique_ptr<SerialPort> port_;
    SessionMaker make_session_;
};

}  // namespace rotorctl

#endif
