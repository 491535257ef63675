// rotorctl serve: the bridge between tracking programs and the controller:
// the rotctld listener, and the serial and UDP front ends beside it.
#ifndef ROTORCTL_BRIDGE_H
#define ROTORCTL_BRIDGE_H

#include "front_end_options.h"
#include "link_calls.h"
#include "pointing.h"
#include "rotor_common.h"

#include <optional>
#include <string>
#include <vector>

namespace rotorctl {

// What serve is given on the command line.
struct BridgeOptions {
    LinkSpec link;
    std::optional<azel_app_id> app_id;  // none: the identifier file's
    rotorcommon::Endpoint listen;
    double park[2] = {0, 0};
    std::string id_file;  // where the identifier is kept; empty: the default place
    PointingOptions pointing;  // offsets, deadband, flip
    std::vector<FrontEndOption> front_ends;  // beside the rotctld listener, in the order given
};

// Listens, keeps the controller link (reconnecting in the background) and
// serves clients until SIGINT, SIGTERM, SIGHUP or SIGQUIT (SIGINT and
// SIGTERM on Windows); returns the exit status.
int run_bridge(const BridgeOptions &options, Rotorlink &link);

}  // namespace rotorctl

#endif
