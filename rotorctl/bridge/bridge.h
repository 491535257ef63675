// rotorctl serve: the bridge between tracking programs and the controller:
// the rotctld listener, and the serial and UDP front ends beside it.
#ifndef ROTORCTL_BRIDGE_H
#define ROTORCTL_BRIDGE_H

#include "front_end_options.h"
#include "link_calls.h"
#include "pointing.h"
#include "sysio.h"
#include "station.h"

#include <optional>
#include <string>
#include <vector>

namespace rotorctl {

// What serve is given on the command line.
struct BridgeOptions {
    LinkSpec link;
    std::optional<azel_app_id> app_id;  // none: the identifier file's
    sysio::Endpoint listen;
    double park[2] = {0, 0};
    std::string id_file;  // where the identifier is kept; empty: the default place
    PointingOptions pointing;  // offsets, deadband, flip
    std::vector<FrontEndOption> front_ends;  // beside the rotctld listener, in the order given
    double park_idle = 0;  // seconds without a target before the station parks; 0: never
    double control_hold = 0;  // seconds the last setter keeps control; 0: anyone steers
};

// A front end on threads of its own (the web console), reaching the
// station through its port; made by the command line, which knows it.
class ThreadedFrontEnd {
public:
    virtual ~ThreadedFrontEnd() = default;
    // Once the port is open, before the first turn: 0, or the exit status
    // of the failure with its one-line reason in why (the bridge then ends).
    virtual int start(StationPort &port, std::string &why) = 0;
    // Printed on stdout on a line of its own, after the listening line and
    // the other front ends' lines.
    virtual std::string address() const = 0;
    // Once the serve loop has ended: the port then answers every call at
    // once (RPRT -6), so nothing waits on it.
    virtual void stop() = 0;
};

// What the command line adds to the bridge beyond its options.
struct BridgeParts {
    std::vector<ThreadedFrontEnd *> threaded_front_ends;
    std::vector<StationObserver *> observers;  // told every target, stop and reading (--log)
};

// Listens, keeps the controller link (reconnecting in the background) and
// serves clients until SIGINT, SIGTERM, SIGHUP or SIGQUIT (SIGINT and
// SIGTERM on Windows); returns the exit status.
int run_bridge(const BridgeOptions &options, Rotorlink &link, const BridgeParts &parts = {});

}  // namespace rotorctl

#endif
