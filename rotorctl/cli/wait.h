// --wait: following the moved rotors until they reach the target.
#ifndef ROTORCTL_WAIT_H
#define ROTORCTL_WAIT_H

#include "commands.h"

namespace rotorctl {

// Polls the angles of the moved rotors until they are within the tolerance,
// stop moving, or the user presses Ctrl-C (stop-all is then sent). both:
// set-angles moved rotor 0 and rotor 1, else set-angle moved inv.rotor.
int wait_for_target(const Context &x, bool both);

}  // namespace rotorctl

#endif
