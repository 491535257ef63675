// --wait: following the moved rotors until they reach the target.
#ifndef ROTORCTL_WAIT_H
#define ROTORCTL_WAIT_H

#include "commands.h"

namespace rotorctl {

// Polls the angles of the moved rotors until they are within the tolerance,
// have come no nearer the target for 2.5 s (0.1 degree or more is getting
// nearer; a jittery sensor's readings are not), or the user presses Ctrl-C
// (stop-all is then sent). both:
// set-angles moved rotor 0 and rotor 1, else set-angle moved inv.rotor.
int wait_for_target(const Context &x, bool both);

}  // namespace rotorctl

#endif
