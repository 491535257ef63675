// serve's parts beyond the bridge's own front ends: the web console (--http
// and its options) and the position log (--log), made here from the
// command line and handed to the bridge. The Windows build has the log but
// no web console yet (serve_parts_win32.cpp).
#ifndef ROTORCTL_SERVE_PARTS_H
#define ROTORCTL_SERVE_PARTS_H

#include "bridge.h"
#include "cli.h"

#include <memory>
#include <string>

namespace rotorctl {

// A --preset value, NAME=AZ,EL; on failure a one-line reason.
bool check_preset(const std::string &text, std::string &why);

// The web console --http asks for (none without it): kExitOk, or the exit
// status with its reason printed.
int make_web_console(const Invocation &inv, std::unique_ptr<ThreadedFrontEnd> &console);

// Runs the bridge with the web console and the log the invocation asks for;
// the exit status.
int serve_with_parts(const BridgeOptions &options, const Invocation &inv, Rotorlink &link);

}  // namespace rotorctl

#endif
