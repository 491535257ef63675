// rotorctl serve: the rotctld-protocol bridge between tracking programs and
// the controller.
#ifndef ROTORCTL_BRIDGE_H
#define ROTORCTL_BRIDGE_H

#include "cli.h"
#include "link_calls.h"

namespace rotorctl {

// Listens, keeps the controller link (reconnecting in the background) and
// serves clients until SIGINT, SIGTERM, SIGHUP or SIGQUIT (SIGINT and
// SIGTERM on Windows); returns the exit status.
int run_bridge(const Invocation &inv, Rotorlink &link);

}  // namespace rotorctl

#endif
