// What --wait needs of the console: Ctrl-C as a flag it polls, and whether
// a progress line redrawn in place shows.
#ifndef ROTORCTL_CONSOLE_H
#define ROTORCTL_CONSOLE_H

#include "sysio.h"

namespace rotorctl {

// From now on Ctrl-C (and SIGTERM, or the console closing) only sets a flag.
using rotorcommon::catch_interrupts;
using rotorcommon::interrupt_seen;

// stdout is a terminal that takes "\r" and the erase-to-end-of-line escape.
bool progress_line_fits();

}  // namespace rotorctl

#endif
