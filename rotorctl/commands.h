// The one-shot commands: open the link, run one command, print the outcome.
#ifndef ROTORCTL_COMMANDS_H
#define ROTORCTL_COMMANDS_H

#include "cli.h"

namespace rotorctl {

// Runs a parsed invocation other than serve and help; returns the exit status.
int run_command(const Invocation &inv);

// Entry of the program: parses the arguments and runs them.
int rotorctl_main(int argc, char **argv);

}  // namespace rotorctl

#endif
