// serve's parts beyond the rotctld bridge: the web console (--http and its
// options) and the position log (--log), made here from the command line
// and handed to the bridge. Neither is in the Windows build.
#ifndef ROTORCTL_SERVE_PARTS_H
#define ROTORCTL_SERVE_PARTS_H

#include "bridge.h"
#include "cli.h"

#include <string>

namespace rotorctl {

// A --preset value, NAME=AZ,EL; on failure a one-line reason.
bool check_preset(const std::string &text, std::string &why);

// Runs the bridge with the web console and the log the invocation asks for;
// the exit status.
int serve_with_parts(const BridgeOptions &options, const Invocation &inv, Rotorlink &link);

}  // namespace rotorctl

#endif
