// The satellite commands: passes over a station and where a satellite, the
// Sun or the Moon is in its sky, from element files. They need no link and
// read their own options.
#ifndef ROTORCTL_ORBIT_COMMANDS_H
#define ROTORCTL_ORBIT_COMMANDS_H

#include <optional>
#include <string>
#include <vector>

namespace rotorctl {

// Runs passes or look when the command line names one (the words after the
// program's name); nothing when it names another command.
std::optional<int> run_orbit_command(const std::vector<std::string> &args);

// Their paragraph of --help.
std::string orbit_help_text();

}  // namespace rotorctl

#endif
