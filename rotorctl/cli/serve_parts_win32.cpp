// The Windows build has neither the web console nor the position log: the
// command line refuses their options.
#include "serve_parts.h"

namespace rotorctl {

bool check_preset(const std::string &, std::string &why) {
    why = "not part of the Windows build";
    return false;
}

int serve_with_parts(const BridgeOptions &options, const Invocation &, Rotorlink &link) {
    return run_bridge(options, link);
}

}  // namespace rotorctl
