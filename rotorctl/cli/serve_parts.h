// serve's parts beyond the rotctld bridge: the web console (--http and its
// options; serve_console.cpp) and the position log (--log), made here from
// the command line and handed to the bridge, on every platform.
#ifndef ROTORCTL_SERVE_PARTS_H
#define ROTORCTL_SERVE_PARTS_H

#include "bridge.h"
#include "cli.h"

#include <memory>
#include <string>

namespace rotorctl {

namespace web {
class WebFrontEnd;
}
namespace track {
class Tracker;
}

// A --preset value, NAME=AZ,EL; on failure a one-line reason.
bool check_preset(const std::string &text, std::string &why);

// The web console the invocation asks for, if any, made into console and
// added to parts, showing the built-in tracker's passes when there is one;
// the exit status (a line on stderr says why it is not 0).
int add_web_console(const Invocation &inv, BridgeParts &parts, std::unique_ptr<web::WebFrontEnd> &console,
                    track::Tracker *tracker = nullptr);

// Runs the bridge with the web console and the log the invocation asks for;
// the exit status.
int serve_with_parts(const BridgeOptions &options, const Invocation &inv, Rotorlink &link);

}  // namespace rotorctl

#endif
