// rotorctl serve: the rotctld-protocol bridge between tracking programs and
// the controller.
#ifndef ROTORCTL_BRIDGE_H
#define ROTORCTL_BRIDGE_H

#include "cli.h"

namespace rotorctl {

// Listens, keeps the controller link (reconnecting in the background) and
// serves clients until SIGINT or SIGTERM; returns the exit status.
int run_bridge(const Invocation &inv);

}  // namespace rotorctl

#endif
