// The satellite commands: passes over a station and where a satellite, the
// Sun or the Moon is in its sky, from element files. They need no link.
#ifndef ROTORCTL_ORBIT_COMMANDS_H
#define ROTORCTL_ORBIT_COMMANDS_H

#include <string>

namespace rotorctl {

struct Context;

// The commands' handlers; 2 for what the command line lacks, 3 for element
// files that cannot be used.
int run_passes(const Context &x);
int run_look(const Context &x);

// Their paragraph of --help, before their options.
std::string orbit_help_text();

}  // namespace rotorctl

#endif
